// updater.exe with a card listing that takes six seconds, so that a test can
// end the window while an action runs. The listing creates "listing" in the
// folder QM_TEST_MARKS when it starts and "listed" when it ends.
#include "base/win32.h"

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "packed/packed_tree.h"
#include "updater/run.h"
#include "updater/slow_listing.h"

int main() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  const std::string program = argv != nullptr && count > 0 ? qm::win::Narrow(argv[0]) : "";
  for (int i = 1; argv != nullptr && i < count; ++i) args.push_back(qm::win::Narrow(argv[i]));
  ::LocalFree(argv);
  qm::updater::Seams seams;
  seams.options = [](qm::wizard::Options& o) {
    o.Storage = std::make_shared<qm::testing::SlowListing>(o.Storage, qm::win::Getenv(L"QM_TEST_MARKS"));
  };
  return qm::updater::Run(program, args, qm::packed::Assets(), seams);
}
