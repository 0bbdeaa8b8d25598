// The process runner on Windows: CreateProcessW hidden and without a
// console window, one pipe for both streams, and a job object so that a
// kill at the limit or on cancellation takes everything the program started.
#include <algorithm>
#include <vector>

#include "base/command_line_quote.h"
#include "base/scope_exit.h"
#include "base/win32.h"
#include "platform/run_program.h"

namespace qm::platform {
namespace {

using win::UniqueHandle;

constexpr DWORD kPollMs = 10;
constexpr DWORD kNoWindow = 0x08000000;  // CREATE_NO_WINDOW

Error failure(const std::string& output, const std::string& reason) {
  return Error::fault(FaultCode::access, output + ": " + reason);
}

// The handles the child may inherit, and nothing else of this process.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    ok_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) != 0;
    if (ok_) {
      ok_ = ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                        handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    }
  }
  ~HandleList() {
    if (list_ != nullptr && !buffer_.empty()) ::DeleteProcThreadAttributeList(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

// Owns the started process: on every way out it is killed (with its job)
// unless it has already ended.
class Child {
 public:
  Child(UniqueHandle process, UniqueHandle job) : process_(std::move(process)), job_(std::move(job)) {}
  ~Child() { kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  HANDLE process() const { return process_.get(); }
  void kill() {
    if (job_) ::TerminateJobObject(job_.get(), 1);
    if (process_ && ::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_.get(), 1);
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
  }

 private:
  UniqueHandle process_;
  UniqueHandle job_;
};

// Reads what the pipe holds now. False at end of file.
bool drain(HANDLE pipe, std::string& out) {
  while (true) {
    DWORD avail = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false;
    if (avail == 0) return true;
    char buf[65536];
    DWORD got = 0;
    if (!::ReadFile(pipe, buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr)) return false;
    out.append(buf, got);
    if (out.size() > kRunOutputLimit) return true;
  }
}

}  // namespace

Result<std::string> Run(const Context& ctx, const std::string& exe, const std::vector<std::string>& args,
                        Context::Clock::duration limit) {
  auto [run_ctx, cancel] = Context::WithTimeout(ctx, limit);
  ScopeExit cancel_on_exit([&cancel] { cancel(); });
  if (auto e = run_ctx.err()) return fail(failure("", e->text()));

  auto wexe = win::Widen(exe, "start");
  if (!wexe) return fail(failure("", wexe.error().text()));
  auto joined = JoinCommandLine(exe, args);
  if (!joined) return fail(failure("", joined.error().text()));
  auto wline = win::Widen(*joined, "start");
  if (!wline) return fail(failure("", wline.error().text()));
  std::wstring line = std::move(*wline);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &inherit, 1 << 16))
    return fail(failure("", win::SystemError(::GetLastError(), "pipe").text()));
  UniqueHandle read_end(r), write_end(w);
  ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  UniqueHandle input(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!input) return fail(failure("", win::SystemError(::GetLastError(), "open", "NUL").text()));

  HandleList inherited({write_end.get(), input.get()});
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = input.get();
  si.StartupInfo.hStdOutput = write_end.get();
  si.StartupInfo.hStdError = write_end.get();
  DWORD flags = kNoWindow | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  if (inherited.ok()) {
    si.lpAttributeList = inherited.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);
  }

  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(wexe->c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si.StartupInfo,
                        &pi)) {
    return fail(failure("", win::SystemError(::GetLastError(), "start", exe).text()));
  }
  UniqueHandle thread(pi.hThread);
  if (job && !::AssignProcessToJobObject(job.get(), pi.hProcess)) job.reset();  // the process alone is killed then
  Child child(UniqueHandle(pi.hProcess), std::move(job));
  ::ResumeThread(thread.get());
  write_end.reset();  // only the child writes now, so its end brings end of file
  input.reset();

  std::string output;
  bool open = true;
  while (true) {
    if (auto e = run_ctx.err()) {
      child.kill();
      if (open) drain(read_end.get(), output);  // what it printed before the kill
      return fail(failure(output, e->text()));
    }
    const std::size_t before = output.size();
    if (open) {
      open = drain(read_end.get(), output);
      if (output.size() > kRunOutputLimit) {
        child.kill();
        return fail(failure(output, "output exceeds " + std::to_string(kRunOutputLimit) + " bytes"));
      }
    }
    // The program may have ended while something it started still holds
    // the pipe; take what is there and stop waiting for the end of file.
    const DWORD wait = output.size() != before ? 0 : kPollMs;
    if (::WaitForSingleObject(child.process(), wait) == WAIT_OBJECT_0) {
      if (open) drain(read_end.get(), output);
      break;
    }
  }
  DWORD code = 0;
  ::GetExitCodeProcess(child.process(), &code);
  child.kill();  // anything it left behind
  if (code != 0) return fail(failure(output, "exit status " + std::to_string(code)));
  return output;
}

}  // namespace qm::platform
