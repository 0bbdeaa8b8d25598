// Finding the browser through "App Paths" in the real registry, and starting
// it: the stand-in browser records how it was started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/win32.h"
#include "platform/app_browser.h"
#include "result_assert.h"
#include "shell/browser.h"
#include "webviewcheck/webviewcheck.h"
#include "win_fixture.h"

namespace qm::shell {
namespace {

using platform::EnvOverride;
using platform::ExeDir;
using platform::FindBrowser;
using platform::kAppPathsKey;
using platform::kBrowserPrograms;
using platform::ReadFile;
using platform::SystemBrowserLookup;
using platform::WinTestDir;
using platform::WriteFile;

// Joins kAppPathsKey and the program's file name, then widens the result for the wide registry
// calls. Both add and clear build their key here, so they always address the same entry.
std::wstring AppPathsKey(std::string_view program) {
  return win::WidenLossy(std::string(kAppPathsKey) + std::string(program));
}

// The tests own the browsers' App Paths entries of the throwaway prefix:
// none before a test, none after it.
class AppPaths : public ::testing::Test {
 protected:
  // Clearing before each test, and not only after it, keeps entries left behind by an aborted
  // earlier run from deciding what FindBrowser returns.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }

  // Deletes each browser program's key in both hives. The result of RegDeleteKeyW is ignored, so a
  // key that is already absent is no error here.
  static void clear() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (std::string_view program : kBrowserPrograms) ::RegDeleteKeyW(hive, AppPathsKey(program).c_str());
    }
  }
  // Writes path as the default value of the program's key, which is what the nullptr value name
  // selects. The size is in bytes and includes the terminating null: a 4-character path gives (4 +
  // 1) * 2 = 10. The type can be REG_EXPAND_SZ for a path that holds %VARIABLE%.
  static void add(HKEY hive, std::string_view program, const std::string& path, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(hive, AppPathsKey(program).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const std::wstring value = win::WidenLossy(path);
    ::RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  // Creates a small file in the test's folder and returns its path. A registered browser must
  // exist as a file, or the lookup passes it over.
  std::string program(const std::string& name) {
    const std::string path = dir_ / name;
    WriteFile(path, "MZ");
    return path;
  }

  // The test's own folder. Its operator/ joins a name into a path string.
  WinTestDir dir_;
};

TEST_F(AppPaths, TheUsersEdgeWinsOverTheMachines) {
  const std::string user = program("user-msedge.exe"), machine = program("msedge.exe");
  // The machine's entry is added first, so that the user's entry winning does not depend on the
  // order of writing.
  add(HKEY_LOCAL_MACHINE, "msedge.exe", machine);
  add(HKEY_CURRENT_USER, "msedge.exe", user);
  EXPECT_EQ(FindBrowser(SystemBrowserLookup()), user);
}

TEST_F(AppPaths, ChromeWhenThereIsNoEdge) {
  const std::string chrome = program("chrome.exe");
  // The registered value is wrapped in quotes, and FindBrowser must give back the path without
  // them.
  add(HKEY_LOCAL_MACHINE, "chrome.exe", "\"" + chrome + "\"");
  EXPECT_EQ(FindBrowser(SystemBrowserLookup()), chrome);
}

TEST_F(AppPaths, ARegisteredBrowserWhoseFileIsGoneIsPassedOver) {
  const std::string machine = program("msedge.exe");
  // The user's entry names a file that does not exist, so the lookup falls through to the
  // machine's hive.
  add(HKEY_CURRENT_USER, "msedge.exe", dir_ / "gone\\msedge.exe");
  add(HKEY_LOCAL_MACHINE, "msedge.exe", machine);
  EXPECT_EQ(FindBrowser(SystemBrowserLookup()), machine);
  // A folder is no program either.
  add(HKEY_LOCAL_MACHINE, "msedge.exe", dir_.path());
  // Once the machine's entry names a folder, neither hive holds a usable program, and the answer
  // is nullopt.
  EXPECT_EQ(FindBrowser(SystemBrowserLookup()), std::nullopt);
}

TEST_F(AppPaths, APathWithTheEnvironmentInItIsExpanded) {
  const std::string edge = program("msedge.exe");
  EnvOverride env;
  env.set(L"QM_TEST_BROWSER_DIR", dir_.path());
  // REG_EXPAND_SZ marks the value for expansion. The variable is set for this process only,
  // through EnvOverride, and must expand to the test folder.
  add(HKEY_CURRENT_USER, "msedge.exe", "%QM_TEST_BROWSER_DIR%\\msedge.exe", REG_EXPAND_SZ);
  EXPECT_EQ(FindBrowser(SystemBrowserLookup()), edge);
}

TEST_F(AppPaths, NoneRegisteredLeavesItToTheDefaultBrowser) {
  EXPECT_EQ(FindBrowser(SystemBrowserLookup()), std::nullopt);
}

// The start-up check asks for what the window needs: a browser it can start
// in application mode. A WebView2 runtime alone does not do; Edge alone does.
TEST_F(AppPaths, TheStartUpCheckAsksForTheWindowsBrowser) {
  // Writes a client key with a "pv" version value under EdgeUpdate. As the message on the check
  // below says, installed() must not count this entry when no browser is registered.
  const std::wstring runtime = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, runtime.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring version = L"120.0.2210.91";
  ::RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  EXPECT_FALSE(webviewcheck::installed()) << "a WebView2 runtime and no browser";
  ::RegDeleteKeyW(HKEY_CURRENT_USER, runtime.c_str());

  add(HKEY_CURRENT_USER, "msedge.exe", program("msedge.exe"));
  EXPECT_TRUE(webviewcheck::installed()) << "Edge, and no WebView2 runtime";
  // Removes the user's Edge entry, so that the last check finds Chrome alone, in the machine's
  // hive.
  clear();
  add(HKEY_LOCAL_MACHINE, "chrome.exe", program("chrome.exe"));
  EXPECT_TRUE(webviewcheck::installed()) << "Chrome";
}

// The stand-in's record: the whole command line, then each argument.
std::vector<std::string> RecordedArguments(const std::string& record) {
  // Keeps only lines that end in '\n', so a half-written last line is dropped. The first line, the
  // whole command line, is then removed, so index 0 is the program's path. For example,
  // "cmd\nexe\n--app=x\n" gives {"exe", "--app=x"}.
  std::vector<std::string> lines;
  const std::string text = ReadFile(record);
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

// The started program writes its record on its own time. This polls at most 400 times, 50 ms apart
// (about 20 s), and checks once more after the loop, so a file that appears on the last wait still
// counts.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 400 && !std::filesystem::exists(std::filesystem::u8path(path)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::filesystem::exists(std::filesystem::u8path(path));
}

class Launch : public AppPaths {
 protected:
  // The recording program is expected next to the test executable.
  std::string standIn() const { return ExeDir() + "\\stand_in_browser.exe"; }
  std::string record() const { return dir_ / "record.txt"; }
};

// Ends the stand-in on every way out of a test and waits for it: the test's
// folder, which holds the signal, goes next.
class EndsBrowser {
 public:
  // Does not own the process. Declared after the handle that owns it, it is destroyed first, so
  // browser_ is still alive in the destructor.
  EndsBrowser(std::string record, BrowserProcess* browser) : record_(std::move(record)), browser_(browser) {}
  EndsBrowser(const EndsBrowser&) = delete;
  EndsBrowser& operator=(const EndsBrowser&) = delete;
  // A null browser means nothing was started. Otherwise it creates record_ + ".end" as the signal
  // to quit and waits up to 200 × 50 ms = 10 s for the process to end.
  ~EndsBrowser() {
    if (browser_ == nullptr) return;
    WriteFile(record_ + ".end", "");
    for (int i = 0; i < 200 && !browser_->HasEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(browser_->HasEnded());
  }

 private:
  std::string record_;
  BrowserProcess* browser_;
};

TEST_F(Launch, TheBrowserGetsTheAddressAndItsOwnProfileAsArgumentsExactly) {
  EnvOverride env;
  env.set(L"QM_STAND_IN_RECORD", record());
  // The address carries a 64-character code fragment, so the exact comparison below covers a long
  // argument.
  const std::string address = "http://127.0.0.1:49152/#code=" + std::string(64, 'c');
  // A user name with a blank and letters beyond ASCII, as profiles have.
  const std::string profile = dir_.path() + "\\Zo\xC3\xAB \xE5\xBC\xA0\\QuellmarkFirmwareUpdater\\browser";
  auto browser = StartBrowser(standIn(), address, profile);
  ASSERT_OK(browser);
  EndsBrowser ends(record(), browser->get());
  ASSERT_TRUE(WaitFor(record()));
  // The expected list is the program's path followed by BrowserArguments. This matches the record
  // once its command-line line is dropped.
  std::vector<std::string> expected = {standIn()};
  for (auto& arg : BrowserArguments(address, profile)) expected.push_back(arg);
  EXPECT_EQ(RecordedArguments(record()), expected);

  // The program waits for the ".end" file, so it must still be running at this point.
  EXPECT_FALSE((*browser)->HasEnded());
}

TEST_F(Launch, TheRegisteredBrowserOpensThePage) {
  EnvOverride env;
  env.set(L"QM_STAND_IN_RECORD", record());
  add(HKEY_CURRENT_USER, "msedge.exe", standIn());
  const std::string address = "http://127.0.0.1:49153/#code=" + std::string(64, 'd');
  // OpenPageWindow must find the recording program through the user's msedge.exe entry.
  auto opened = OpenPageWindow(address, dir_ / "profile");
  ASSERT_OK(opened);
  EXPECT_EQ(opened->browser, standIn());
  ASSERT_NE(opened->process, nullptr);
  EndsBrowser ends(record(), opened->process.get());
  ASSERT_TRUE(WaitFor(record()));
  const auto args = RecordedArguments(record());
  ASSERT_GE(args.size(), 2u);
  // args[0] is the program's path, so the page address is the first argument.
  EXPECT_EQ(args[1], "--app=" + address);
}

TEST_F(Launch, AProgramThatCannotStartIsNamedButTheAddressIsNot) {
  const std::string missing = dir_ / "no-browser.exe";
  // The address holds the fragment "5ec2e7". The error must name the missing program, but it must
  // never carry that fragment.
  auto browser = StartBrowser(missing, "http://127.0.0.1:1/#code=5ec2e7", dir_.path());
  ASSERT_FALSE(browser);
  EXPECT_NE(browser.error().text().find(missing), std::string::npos) << browser.error().text();
  EXPECT_EQ(browser.error().text().find("5ec2e7"), std::string::npos) << browser.error().text();
}

}  // namespace
}  // namespace qm::shell
