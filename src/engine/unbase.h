// TUnBase: adds the exclusion list and its event to the driver.
#pragma once

#include <functional>
#include <string>

#include "engine/custom_dclass.h"

namespace nq::engine {

class TUnBase : public TCustomDClass {
 public:
  StringList ExcludeSpec;
  TOnExcludeFile OnExcludeFile;
  // When assigned, decides alone which entries are selected (the stored name, "\" as
  // separators): FileSpec, ExcludeSpec and RecurseDirs are then not consulted. For hosts whose
  // users expect another tool's matching rules.
  std::function<bool(const std::string& storedName)> EntryFilter;

  // The selection of one stored name: EntryFilter when assigned, else the masks.
  bool Selects(const std::string& storedName) {
    if (EntryFilter) return EntryFilter(storedName);
    return IsInFileSpec(storedName, FileSpec, ExcludeSpec, RecurseDirs, [this](const std::string& name) {
      if (OnExcludeFile) OnExcludeFile(Self(), name);
    });
  }

 protected:
  TUnBase() = default;
};

}  // namespace nq::engine
