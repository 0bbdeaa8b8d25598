// A helper program of the Windows tests (beside the test executable),
// started with its arguments, read until its first line and killed at the
// end of the test unless it has ended by itself.
#pragma once

#include <string>
#include <vector>

#include "base/win32.h"
#include "win_fixture.h"

namespace qm::platform {

class HelperProcess {
 public:
  HelperProcess(const std::string& program, const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &inherit, 0)) return;
    win::UniqueHandle read_end(r), write_end(w);
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = write_end.get();
    const std::wstring exe = win::WidenLossy(ExeDir() + "\\" + program);
    std::wstring line = L"\"" + exe + L"\"";
    for (const auto& a : args) line += L" \"" + win::WidenLossy(a) + L"\"";
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0x08000000, nullptr, nullptr, &si, &pi)) {
      return;
    }
    process_.reset(pi.hProcess);
    ::CloseHandle(pi.hThread);
    write_end.reset();
    char buf[256];
    DWORD got = 0;
    if (::ReadFile(read_end.get(), buf, sizeof buf, &got, nullptr)) said_ = std::string(buf, got);
  }
  ~HelperProcess() { kill(); }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  const std::string& said() const { return said_; }
  void kill() {
    if (!process_) return;
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), INFINITE);
    process_.reset();
  }

 private:
  win::UniqueHandle process_;
  std::string said_;
};

}  // namespace qm::platform
