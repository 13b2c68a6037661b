// Selection of entries by FileSpec minus ExcludeSpec.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nq::engine {

using StringList = std::vector<std::string>;

// Whether StoredName (backslashes as separators) is selected. A line of fileSpec without a
// "." that needs the second attempt keeps the "." appended to it. onExclude (may be empty)
// hears of every entry that an exclude mask rejects.
bool IsInFileSpec(std::string_view storedName, StringList& fileSpec, const StringList& excludeSpec,
                  bool recurseDirs, const std::function<void(const std::string&)>& onExclude);

}  // namespace nq::engine
