// updater.exe's resources as the system reads them: the version strings
// of Properties > Details and Task Manager, the manifest the loader
// applies, and the icon that Explorer, the task bar and the page's window
// show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/win32.h"
#include "core/version.h"
#include "shell/program_icon.h"
#include "win_fixture.h"

namespace qm::platform {
namespace {

// Built beside this test's folder (build-win/src/updater/).
std::string UpdaterExe() { return ExeDir() + "\\..\\..\\src\\updater\\updater.exe"; }

// The program's version information block, empty when it has none.
std::vector<char> VersionBlock() {
  const std::wstring exe = win::WidenLossy(UpdaterExe());
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !::GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) block.clear();
  return block;
}

std::string VersionString(std::vector<char>& block, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return "(none)";
  return win::Narrow(static_cast<const wchar_t*>(value));
}

TEST(UpdaterResources, TheVersionInformationIsTheBuildIdentity) {
  auto block = VersionBlock();
  ASSERT_FALSE(block.empty()) << UpdaterExe() << " has no version information";
  const std::string version(kToolVersion), product(kProductName);
  const struct {
    const wchar_t* name;
    std::string value;
  } strings[] = {
      {L"ProductName", product},
      {L"FileDescription", product},
      {L"CompanyName", "Quellmark"},
      {L"FileVersion", version},
      {L"ProductVersion", version + " (" + std::string(kBuildDate) + ")"},
      {L"OriginalFilename", "updater.exe"},
      {L"InternalName", "updater"},
  };
  for (const auto& s : strings) EXPECT_EQ(VersionString(block, s.name), s.value) << win::Narrow(s.name);

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, version);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// The program's module loaded for its resources only; freed when dropped.
struct ResourceModule {
  HMODULE module = ::LoadLibraryExW(win::WidenLossy(UpdaterExe()).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~ResourceModule() {
    if (module != nullptr) ::FreeLibrary(module);
  }
  ResourceModule() = default;
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  std::string bytes(const wchar_t* name, const wchar_t* type) const {
    HRSRC found = ::FindResourceW(module, name, type);
    HGLOBAL loaded = found != nullptr ? ::LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    return data != nullptr ? std::string(static_cast<const char*>(data), ::SizeofResource(module, found)) : "";
  }
};

TEST(UpdaterResources, TheManifestAsksForWhatTheProgramNeeds) {
  const ResourceModule exe;
  ASSERT_NE(exe.module, nullptr) << UpdaterExe();
  // 1: the process's own manifest; 24: the manifest type.
  const std::string manifest = exe.bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_FALSE(manifest.empty()) << "no manifest";
  const std::string wanted[] = {
      "assemblyIdentity type=\"win32\" name=\"Quellmark.FirmwareUpdater\" version=\"" + std::string(kToolVersion) +
          ".0\"",
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
      ">PerMonitorV2, PerMonitor</dpiAwareness>",
      ">true/pm</dpiAware>",
      ">true</longPathAware>",
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10 and 11
      "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
      "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
      "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
  };
  for (const auto& w : wanted) EXPECT_NE(manifest.find(w), std::string::npos) << w << " in:\n" << manifest;
}

// The icon group lists every size drawn from the SVG, and the file the
// page gets is the icon made at build time.
TEST(UpdaterResources, TheIconHasEverySizeAndThePageGetsItsFile) {
  const ResourceModule exe;
  ASSERT_NE(exe.module, nullptr) << UpdaterExe();
  // 14: an icon group: a 6-byte head whose last word is the count, then
  // 14 bytes per image whose first byte is its width (0 for 256).
  const std::string group = exe.bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
  ASSERT_GE(group.size(), 6u);
  const unsigned count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
  ASSERT_EQ(group.size(), 6 + 14 * count);
  std::vector<int> widths;
  for (unsigned i = 0; i < count; ++i) {
    const int width = static_cast<unsigned char>(group[6 + 14 * i]);
    widths.push_back(width == 0 ? 256 : width);
  }
  EXPECT_EQ(widths, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));

  const std::string file = exe.bytes(L"ICONFILE", MAKEINTRESOURCEW(10));
  EXPECT_EQ(file, ReadFile(ExeDir() + "\\..\\..\\generated\\windows\\updater.ico"));
  // A test program carries no icon, and so serves none.
  EXPECT_TRUE(shell::ProgramIconFile().empty());
}

}  // namespace
}  // namespace qm::platform
