// A stand-in for powershell.exe, placed under a test's SystemRoot. What it
// does comes from the environment the test gives it:
//   QM_FAKE_ARGS    file that receives the arguments, each ended by a NUL,
//                   written after all output (so its presence says so)
//   QM_FAKE_OUTPUT  file whose bytes are printed on standard output
//   QM_FAKE_ERROR   text printed on standard error after the output
//   QM_FAKE_SLEEP   milliseconds to wait before exiting
//   QM_FAKE_EXIT    the exit status
//   QM_FAKE_RUNS    file to which every run adds one line, first thing
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/win32.h"

namespace {

using qm::win::Getenv;

// A path from the environment, for the C runtime's wide calls.
std::wstring pathFrom(const wchar_t* name) { return qm::win::WidenLossy(Getenv(name)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The captured bytes exactly, without the C runtime's line-end translation.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  if (auto path = pathFrom(L"QM_FAKE_RUNS"); !path.empty()) {
    if (FILE* f = ::_wfopen(path.c_str(), L"ab")) {
      std::fputs("run\n", f);
      std::fclose(f);
    }
  }
  if (auto path = pathFrom(L"QM_FAKE_OUTPUT"); !path.empty()) {
    if (FILE* f = ::_wfopen(path.c_str(), L"rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, n, stdout);
      std::fclose(f);
    }
  }
  std::fflush(stdout);
  if (auto text = Getenv(L"QM_FAKE_ERROR"); !text.empty()) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  if (auto path = pathFrom(L"QM_FAKE_ARGS"); !path.empty()) {
    if (FILE* f = ::_wfopen(path.c_str(), L"wb")) {
      for (int i = 1; i < argc; ++i) {
        const std::string a = qm::win::Narrow(argv[i]);
        std::fwrite(a.data(), 1, a.size() + 1, f);
      }
      std::fclose(f);
    }
  }
  if (auto ms = Getenv(L"QM_FAKE_SLEEP"); !ms.empty())
    ::Sleep(static_cast<DWORD>(std::strtoul(ms.c_str(), nullptr, 10)));
  const std::string code = Getenv(L"QM_FAKE_EXIT");
  return code.empty() ? 0 : static_cast<int>(std::strtol(code.c_str(), nullptr, 10));
}
