// TUnBase: adds the exclusion list and its event to the driver.
#pragma once

#include "engine/custom_dclass.h"

namespace nq::engine {

class TUnBase : public TCustomDClass {
 public:
  StringList ExcludeSpec;
  TOnExcludeFile OnExcludeFile;

 protected:
  TUnBase() = default;
};

}  // namespace nq::engine
