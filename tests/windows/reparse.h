// A reparse point for a test: a link to a folder, made by whatever the
// system at hand allows, and removed again (the link itself, never what it
// leads to) before the test's folder is cleaned up.
//
// 1. A directory symbolic link (CreateSymbolicLinkW; without privilege
//    where developer mode allows it).
// 2. A junction (FSCTL_SET_REPARSE_POINT with a mount-point buffer).
// 3. Under Wine, which answers the first with success but makes nothing and
//    refuses the second: a host symbolic link, made and removed by the
//    host's ln and rm. Wine reports it as a reparse point of a folder, but
//    cannot remove it itself, and the C++ library's remove_all never ends
//    on it.
// Each is accepted only once the system reports FILE_ATTRIBUTE_REPARSE_POINT
// for the link.
//
// Also a host's FIFO (Wine only), another entry that is no plain file.
#pragma once

// clang-format off
#include "win_fixture.h"  // windows.h first: winioctl.h builds on it
#include <winioctl.h>
// clang-format on

#include <cstring>
#include <string>
#include <vector>

namespace qm::platform {

inline bool IsReparsePoint(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(win::WidenLossy(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

inline bool Exists(const std::string& path) {
  return ::GetFileAttributesW(win::WidenLossy(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The host's name of `path` under Wine; empty elsewhere.
inline std::string UnixName(const std::string& path) {
  using Get = char*(__cdecl*)(const wchar_t*);
  // Through void(*)(), the generic function pointer type, to the real one.
  const auto get = reinterpret_cast<Get>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (get == nullptr) return {};
  char* name = get(win::WidenLossy(path).c_str());
  if (name == nullptr) return {};
  std::string out = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

// Runs a host program. Wine reports it done before its work shows, so
// callers wait for the effect itself, for a bounded time.
inline bool RunHost(const wchar_t* exe, std::wstring line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  ::WaitForSingleObject(process.get(), 10000);
  return true;
}

class FolderLink {
 public:
  FolderLink(std::string link, const std::string& target) : link_(std::move(link)) {
    if (symbolicLink(target)) {
      how_ = "symbolic link";
    } else if (junction(target)) {
      how_ = "junction";
    } else if (hostLink(target)) {
      how_ = "host symbolic link (Wine)";
      host_ = true;
    }
  }
  ~FolderLink() {
    if (how_.empty()) return;
    if (!host_) {
      ::RemoveDirectoryW(win::WidenLossy(link_).c_str());
    } else if (const std::string at = UnixName(link_); !at.empty()) {
      RunHost(L"Z:\\bin\\rm", L"/bin/rm -f \"" + win::WidenLossy(at) + L"\"");
      for (int i = 0; i < 500 && Exists(link_); ++i) ::Sleep(20);
    }
  }
  FolderLink(const FolderLink&) = delete;
  FolderLink& operator=(const FolderLink&) = delete;

  // How the link was made; empty when the system allows no way.
  const std::string& how() const { return how_; }

 private:
  bool symbolicLink(const std::string& target) const {
    constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    ::CreateSymbolicLinkW(win::WidenLossy(link_).c_str(), win::WidenLossy(target).c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged);
    return IsReparsePoint(link_);
  }

  bool junction(const std::string& target) const {
    if (!::CreateDirectoryW(win::WidenLossy(link_).c_str(), nullptr)) return false;
    win::UniqueHandle h(::CreateFileW(win::WidenLossy(link_).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // REPARSE_DATA_BUFFER for a mount point: substitute name "\??\<target>"
    // and an empty print name, each followed by a NUL.
    const std::wstring name = L"\\??\\" + win::WidenLossy(target);
    const auto name_bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    const auto path_bytes = static_cast<USHORT>(name_bytes + 2 * sizeof(wchar_t));
    std::vector<unsigned char> buf(8 + 8 + path_bytes, 0);
    auto put16 = [&](std::size_t at, USHORT v) { std::memcpy(&buf[at], &v, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(&buf[0], &tag, 4);
    put16(4, static_cast<USHORT>(8 + path_bytes));                 // data length
    put16(8, 0);                                                   // substitute name offset
    put16(10, name_bytes);                                         // substitute name length
    put16(12, static_cast<USHORT>(name_bytes + sizeof(wchar_t)));  // print name offset
    put16(14, 0);                                                  // print name length
    std::memcpy(&buf[16], name.data(), name_bytes);
    DWORD got = 0;
    const bool made = h && ::DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buf.data(),
                                             static_cast<DWORD>(buf.size()), nullptr, 0, &got, nullptr);
    h.reset();
    if (made && IsReparsePoint(link_)) return true;
    ::RemoveDirectoryW(win::WidenLossy(link_).c_str());
    return false;
  }

  bool hostLink(const std::string& target) const {
    // The link does not exist yet: name its folder, then append its name.
    const std::filesystem::path at(win::WidenLossy(link_));
    const std::string folder = UnixName(at.parent_path().string());
    const std::string to = UnixName(target);
    if (folder.empty() || to.empty()) return false;
    if (!RunHost(L"Z:\\bin\\ln", L"/bin/ln -s \"" + win::WidenLossy(to) + L"\" \"" + win::WidenLossy(folder) + L"/" +
                                     at.filename().wstring() + L"\"")) {
      return false;
    }
    for (int i = 0; i < 500 && !IsReparsePoint(link_); ++i) ::Sleep(20);
    return IsReparsePoint(link_);
  }

  std::string link_;
  std::string how_;
  bool host_ = false;
};

// A FIFO made by the host's mkfifo at `path`, under Wine only (Windows
// itself has none in a folder): a name that the system opens but that is
// no file. Removed again by the host's rm.
class HostFifo {
 public:
  explicit HostFifo(std::string path) : path_(std::move(path)) {
    const std::filesystem::path at(win::WidenLossy(path_));
    const std::string folder = UnixName(at.parent_path().string());
    if (folder.empty()) return;
    unix_ = folder + "/" + at.filename().string();
    RunHost(L"Z:\\bin\\mkfifo", L"/bin/mkfifo \"" + win::WidenLossy(unix_) + L"\"");
    for (int i = 0; i < 500 && !listed(); ++i) ::Sleep(20);
    made_ = listed();
  }
  ~HostFifo() {
    if (unix_.empty()) return;
    RunHost(L"Z:\\bin\\rm", L"/bin/rm -f \"" + win::WidenLossy(unix_) + L"\"");
    for (int i = 0; i < 500 && listed(); ++i) ::Sleep(20);
  }
  HostFifo(const HostFifo&) = delete;
  HostFifo& operator=(const HostFifo&) = delete;

  bool made() const { return made_; }
  // Opens the FIFO for writing from the host, which lets a reader waiting
  // on it go on.
  void release() const { RunHost(L"Z:\\bin\\sh", L"/bin/sh -c \"exec 3<>'" + win::WidenLossy(unix_) + L"'\""); }

 private:
  // Wine lists a FIFO but answers no attributes for it by name.
  bool listed() const {
    WIN32_FIND_DATAW found{};
    HANDLE h = ::FindFirstFileW(win::WidenLossy(path_).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::FindClose(h);
    return true;
  }

  std::string path_;
  std::string unix_;
  bool made_ = false;
};

}  // namespace qm::platform
