// The updater executable.
#include <string>
#include <vector>

#include "packed/packed_tree.h"
#include "updater/run.h"

// With argc zero there is no argv[0], so an empty program name is passed to Run.
int main(int argc, char** argv) {
  return qm::updater::Run(argc > 0 ? argv[0] : "", std::vector<std::string>(argv + 1, argv + argc),
                          qm::packed::Assets());
}
