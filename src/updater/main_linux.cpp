// The updater executable.
#include <string>
#include <vector>

#include "packed/packed_tree.h"
#include "updater/run.h"

int main(int argc, char** argv) {
  return qm::updater::Run(std::vector<std::string>(argv + 1, argv + argc), qm::packed::Assets());
}
