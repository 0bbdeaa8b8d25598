// Operations only the simulated camera offers: the user's physical acts
// (plugging in, restarting the camera) become calls. The wizard finds them
// on its storage with dynamic_cast.
#pragma once

#include <string>

#include "base/error.h"
#include "core/session.h"

namespace qm {

class Simulated {
 public:
  virtual ~Simulated() = default;
  virtual Status Connect() = 0;
  virtual Status Reset() = 0;
  virtual void Restore(const Session& s) = 0;
  virtual Status SimulateInstall(int pass) = 0;
  // Takes a photo of this camera model reporting `release` under a name no
  // photo on the card has; returns that name.
  virtual Result<std::string> TakePhoto(const std::string& release) = 0;
};

}  // namespace qm
