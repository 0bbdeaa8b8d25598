/*
 * The user's temporary folder: TMPDIR when set and not empty, otherwise /tmp.
 */
#include <cstdlib>

#include "simulator/camera.h"

namespace qm::simulator {

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace qm::simulator
