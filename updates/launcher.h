// The seam where the install hands over to the installer: a small header of
// its own, so that what starts programs does not read the install's types.
#pragma once

#include <string>

#include "base/result.h"

namespace nimbo::updates {

// Starts the installer program with its parameter text.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual Status launch(const std::string& program, const std::string& parameters) = 0;
};

}  // namespace nimbo::updates
