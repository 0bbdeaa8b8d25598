// The updater executable on Windows, a GUI program. Its arguments come from
// the UTF-16 command line, as UTF-8 like everywhere else in the updater.
#include "base/win32.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "packed/packed_tree.h"
#include "updater/run.h"

int main() {
  // What reaches a redirected stream is the same text as on Linux: no
  // carriage returns added. A stream that leads nowhere is left alone.
  for (FILE* stream : {stdout, stderr}) {
    if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
  }
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  const std::string program = argv != nullptr && count > 0 ? qm::win::Narrow(argv[0]) : "";
  for (int i = 1; argv != nullptr && i < count; ++i) args.push_back(qm::win::Narrow(argv[i]));
  ::LocalFree(argv);
  return qm::updater::Run(program, args, qm::packed::Assets());
}
