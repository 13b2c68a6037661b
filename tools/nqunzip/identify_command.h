// `nqunzip --identify FILE...`: one tab-separated line per file with the archive kind and
// where its data starts, as identification sees it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace nq::tools {

// Prints "path<TAB>kind<TAB>DataOffset<TAB>{HeadFlag}<TAB>StartOffset" per file. Returns 0
// when every file could be opened, 1 otherwise.
int RunIdentify(const std::vector<std::string>& files, std::ostream& out, std::ostream& err);

}  // namespace nq::tools
