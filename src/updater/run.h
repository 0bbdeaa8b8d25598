// The whole updater after the process has started: the command line, the
// start-up sequence, the window and its main loop. Returns the exit status;
// a failure on the way ends the process through fatal instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/asset_tree.h"
#include "shell/window.h"
#include "wizard/service.h"

namespace qm::updater {

// Where test builds of the updater reach in; the executable passes none.
struct Seams {
  // Changes the wizard's options just before the wizard is built.
  std::function<void(wizard::Options&)> options;
  // Called once the window exists, just before its main loop runs.
  std::function<void(wizard::Service&, shell::Window&)> window;
};

// argv0 is the program as it was called (its name is the usage text's);
// args are the arguments after it; assets is the packed asset tree (tests
// pass a variant of it).
int Run(std::string_view argv0, const std::vector<std::string>& args, const AssetTree& assets, const Seams& seams = {});

}  // namespace qm::updater
