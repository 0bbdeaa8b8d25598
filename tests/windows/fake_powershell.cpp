// A stand-in for powershell.exe, placed under a test's SystemRoot. What it
// does comes from the environment the test gives it:
//   QM_FAKE_ARGS    file that receives the arguments, each ended by a NUL,
//                   written after all output (so its presence says so)
//   QM_FAKE_OUTPUT  file whose bytes are printed on standard output
//   QM_FAKE_ERROR   text printed on standard error after the output
//   QM_FAKE_SLEEP   milliseconds to wait before exiting
//   QM_FAKE_EXIT    the exit status
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The captured bytes exactly, without the C runtime's line-end translation.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  if (auto path = env(L"QM_FAKE_OUTPUT"); !path.empty()) {
    if (FILE* f = ::_wfopen(path.c_str(), L"rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, n, stdout);
      std::fclose(f);
    }
  }
  std::fflush(stdout);
  if (auto text = env(L"QM_FAKE_ERROR"); !text.empty()) {
    std::fputs(utf8(text).c_str(), stderr);
    std::fflush(stderr);
  }
  if (auto path = env(L"QM_FAKE_ARGS"); !path.empty()) {
    if (FILE* f = ::_wfopen(path.c_str(), L"wb")) {
      for (int i = 1; i < argc; ++i) {
        const std::string a = utf8(argv[i]);
        std::fwrite(a.data(), 1, a.size() + 1, f);
      }
      std::fclose(f);
    }
  }
  if (auto ms = env(L"QM_FAKE_SLEEP"); !ms.empty()) ::Sleep(static_cast<DWORD>(std::wcstoul(ms.c_str(), nullptr, 10)));
  const std::wstring code = env(L"QM_FAKE_EXIT");
  return code.empty() ? 0 : static_cast<int>(std::wcstol(code.c_str(), nullptr, 10));
}
