// The Windows storage with a stand-in PowerShell under a test SystemRoot.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/removable_storage.h"
#include "platform/run_program.h"
#include "platform/win_volume.h"
#include "result_assert.h"
#include "win_fixture.h"

namespace qm::platform {
namespace {

using namespace std::chrono_literals;

// A SystemRoot whose PowerShell prints what the test asks for.
class FakeSystem {
 public:
  FakeSystem() {
    const std::string ps = PowerShellPath(dir_.path());
    std::filesystem::create_directories(std::filesystem::path(ps).parent_path());
    std::filesystem::copy_file(ExeDir() + "\\fake_powershell.exe", ps);
    env_.set(L"SystemRoot", dir_.path());
    env_.set(L"QM_FAKE_ARGS", dir_ / "args");
    env_.set(L"QM_FAKE_OUTPUT", dir_ / "output");
    prints("[]");
  }
  void prints(const std::string& text, int status = 0, const std::string& error = "") {
    WriteFile(dir_ / "output", text);
    env_.set(L"QM_FAKE_EXIT", std::to_string(status));
    env_.set(L"QM_FAKE_ERROR", error.empty() ? std::nullopt : std::optional<std::string>(error));
  }
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    const std::string all = ReadFile(dir_ / "args");
    for (std::size_t start = 0; start < all.size();) {
      const std::size_t end = all.find('\0', start);
      out.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  EnvOverride& env() { return env_; }
  const WinTestDir& dir() const { return dir_; }

 private:
  WinTestDir dir_;
  EnvOverride env_;
};

// A volume object as the script prints it; "C:\" and "Z:\" exist under
// Wine, "Q:\" does not.
std::string volume(const std::string& letter, const std::string& id, int disk, const std::string& fs = "FAT32") {
  return R"({"Path":")" + letter + R"(:\\","Label":"KV270","FS":")" + fs + R"(","ID":")" + id +
         R"(","Size":63860375552,"Free":63000000000,"Unit":32768,"External":true,"ReadOnly":false,"Disk":)" +
         std::to_string(disk) + "}";
}

TEST(WindowsStorage, RunsThePowerShellOfSystemRootWithTheExactArguments) {
  FakeSystem sys;
  auto list = RemovableStorage().List(Context::Background());
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(sys.args(), PowerShellArgs());  // the script survives the command line's quoting
}

TEST(WindowsStorage, ListsVolumesThatAnswerTheFreeSpaceQuery) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> paths;
    std::vector<std::string> parents;
  } cases[] = {
      {"one volume", "[" + volume("C", "d1:p1:v1", 1) + "]", {"C:\\"}, {"1"}},
      {"two partitions of one disk",
       "[" + volume("C", "d3:p1:v1", 3) + "," + volume("Z", "d3:p2:v2", 3, "exFAT") + "]",
       {"C:\\", "Z:\\"},
       {"3", "3"}},
      {"a missing drive is left out, the others stay",
       "[" + volume("Q", "d1:p1:v1", 1) + "," + volume("C", "d2:p1:v1", 2) + "]",
       {"C:\\"},
       {"2"}},
      {"lower-case keys, unknown keys, nulls",
       R"([{"path":"Z:\\","label":null,"fs":"FAT32","id":"d7::","size":null,"unit":4096,"external":true,"readonly":null,"disk":7,"BusType":"USB"}])",
       {"Z:\\"},
       {"7"}},
  };
  for (const auto& c : cases) {
    FakeSystem sys;
    sys.prints(c.output);
    auto list = RemovableStorage().List(Context::Background());
    ASSERT_OK(list) << c.name;
    std::vector<std::string> paths, parents;
    for (const auto& t : *list) {
      paths.push_back(t.Path);
      parents.push_back(t.Parent);
      EXPECT_EQ(t.Device, t.Path.substr(0, 2)) << c.name;
      EXPECT_TRUE(t.External) << c.name;
    }
    EXPECT_EQ(paths, c.paths) << c.name;
    EXPECT_EQ(parents, c.parents) << c.name;
  }
}

TEST(WindowsStorage, AvailableIsTheCallersFreeSpace) {
  FakeSystem sys;
  sys.prints("[" + volume("C", "d1:p1:v1", 1) + "]");
  auto list = RemovableStorage().List(Context::Background());
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  const auto space = std::filesystem::space("C:\\");
  const auto a = (*list)[0].Available;
  // Not the volume's Free of the output, but what the system says now
  // (loosely: others write to the same disk meanwhile).
  EXPECT_NE(a, 63000000000u);
  EXPECT_LT(a > space.available ? a - space.available : space.available - a, 256u << 20);
}

// A label written in the OEM code page (a PowerShell that did not switch
// its pipe to UTF-8) keeps its letters.
TEST(WindowsStorage, ALabelInTheOemCodePageKeepsItsLetters) {
  FakeSystem sys;
  const std::string label = "K\x81\x84";  // "Küä" in code page 437, other letters in others
  std::string listed = volume("C", "d1:p1:v1", 1);
  listed.replace(listed.find("KV270"), 5, label);
  sys.prints("[" + listed + "]");
  auto list = RemovableStorage().List(Context::Background());
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  wchar_t wide[8] = {};
  const int n = ::MultiByteToWideChar(CP_OEMCP, 0, label.data(), static_cast<int>(label.size()), wide, 8);
  EXPECT_EQ(list->front().Label, win::Narrow(std::wstring_view(wide, static_cast<std::size_t>(n))));
  EXPECT_EQ(list->front().Label.find("\xef\xbf\xbd"), std::string::npos) << "a letter became U+FFFD";
  EXPECT_GT(list->front().Label.size(), label.size()) << "each letter beyond ASCII takes two bytes or more in UTF-8";
}

// Whenever Windows cannot say which volumes there are, List and Inspect
// fail with "listing", never "target": a busy PC is not a changed card.
TEST(WindowsStorage, FailuresOfTheEnumerationAreListingFaults) {
  RemovableStorage storage;
  {
    FakeSystem sys;
    sys.prints(R"({"Path":"C:\\"})");
    auto list = storage.List(Context::Background());
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().text(), "listing: json: cannot decode object into a volume list");
  }
  {
    FakeSystem sys;
    const std::string ps_error =
        "Get-Partition : Access to a CIM resource was not available to the client.\r\n"
        "    + CategoryInfo          : PermissionDenied: "
        "(MSFT_Partition:ROOT/Microsoft/...ndows/Storage/MSFT_Partition) [Get-Partition], CimException\r\n";
    sys.prints("", 1, ps_error);
    auto list = storage.List(Context::Background());
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().text(), "listing: " + ps_error + ": exit status 1");
    EXPECT_EQ(storage.Inspect(Context::Background(), "C:\\").error().text(), list.error().text());
  }
  {
    FakeSystem sys;
    sys.env().set(L"SystemRoot", std::nullopt);
    auto list = storage.List(Context::Background());
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().text(), "listing: SystemRoot unavailable");
  }
  {
    FakeSystem sys;
    WinTestDir empty;
    sys.env().set(L"SystemRoot", empty.path());
    auto list = storage.List(Context::Background());
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().code(), "listing");
    EXPECT_NE(list.error().text().find(": start " + PowerShellPath(empty.path()) + ": "), std::string::npos)
        << list.error().text();
  }
}

// A PowerShell still at work when the caller's time is up (as a cold PC's
// can be at its own 20 s limit) is killed, and the card lookup says so.
TEST(WindowsStorage, ASlowPowerShellIsAListingFaultNotAChangedCard) {
  FakeSystem sys;
  sys.prints("[" + volume("C", "d1:p1:v1", 1) + "]");
  sys.env().set(L"QM_FAKE_SLEEP", "60000");
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 1s);
  auto card = RemovableStorage().Inspect(ctx, "C:\\");
  cancel();
  ASSERT_FALSE(card.has_value());
  EXPECT_EQ(card.error().code(), "listing");
  EXPECT_TRUE(card.error().text().ends_with(": context deadline exceeded")) << card.error().text();
}

TEST(WindowsStorage, InspectIgnoresCaseAndEjectOnlyChecks) {
  FakeSystem sys;
  sys.prints("[" + volume("C", "d1:p1:v1", 1) + "]");
  RemovableStorage storage;
  const auto ctx = Context::Background();
  EXPECT_TRUE(storage.ManualEjectOnly());

  auto card = storage.Inspect(ctx, "c:\\");
  ASSERT_OK(card);
  EXPECT_EQ(card->Path, "C:\\");
  EXPECT_EQ(storage.Inspect(ctx, "Z:\\").error().text(), "target: not a mounted external USB card");

  const std::string manual = "manual_eject: Use Safely Remove Hardware, then confirm safe removal in the updater.";
  const std::string changed = "target: card changed before eject";
  EXPECT_EQ(storage.Eject(ctx, *card).error().text(), manual);
  EXPECT_EQ(storage.Eject(ctx, *card).error().text(), manual);  // nothing was released

  sys.prints("[" + volume("C", "d1:p1:OTHER", 1) + "]");  // another card under the same letter
  EXPECT_EQ(storage.Eject(ctx, *card).error().text(), changed);
  sys.prints("[]");  // unplugged
  EXPECT_EQ(storage.Eject(ctx, *card).error().text(), changed);
  sys.prints("", 1, "Get-Disk : failed");  // enumeration failed: its error is not passed on
  EXPECT_EQ(storage.Eject(ctx, *card).error().text(), changed);
}

// The runner on its own, with limits shorter than the storage's 20 s.
TEST(WindowsRun, KilledAtTheLimitOrOnCancellation) {
  FakeSystem sys;
  sys.prints("started\n");
  sys.env().set(L"QM_FAKE_SLEEP", "60000");
  const std::string ps = PowerShellPath(sys.dir().path());

  auto late = platform::Run(Context::Background(), ps, {}, 500ms);
  ASSERT_FALSE(late.has_value());
  // Under load Wine may not even have started the program by then.
  const std::string text = late.error().text();
  EXPECT_TRUE(text == "access: started\n: context deadline exceeded" || text == "access: : context deadline exceeded")
      << text;

  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto canceled = platform::Run(ctx, ps, {}, kRunLimit);
  ASSERT_FALSE(canceled.has_value());
  EXPECT_EQ(canceled.error().text(), "access: : context canceled");

  // Cancelled once it has printed: what it printed is kept.
  std::filesystem::remove(sys.dir() / "args");  // left by the first run
  auto [ctx2, cancel2] = Context::WithCancel(Context::Background());
  std::thread canceller([&, c = cancel2] {
    while (!std::filesystem::exists(sys.dir() / "args")) ::Sleep(10);
    c();
  });
  auto printed = platform::Run(ctx2, ps, {}, kRunLimit);
  canceller.join();
  ASSERT_FALSE(printed.has_value());
  EXPECT_EQ(printed.error().text(), "access: started\n: context canceled");
}

TEST(WindowsRun, BothStreamsAndArgumentsRoundTrip) {
  FakeSystem sys;
  sys.prints("out\n", 0, "err\n");
  const std::vector<std::string> args = {"a b", "", "tail\\", "q\"uote", "\\\\server\\share\\", "x\\\"y", "ünï"};
  auto out = platform::Run(Context::Background(), PowerShellPath(sys.dir().path()), args);
  ASSERT_OK(out);
  EXPECT_EQ(*out, "out\nerr\n");
  EXPECT_EQ(sys.args(), args);
}

}  // namespace
}  // namespace qm::platform
