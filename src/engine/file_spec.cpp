#include "engine/file_spec.h"

#include "engine/internal_mask.h"
#include "engine/path_parts.h"

namespace nq::engine {

bool IsInFileSpec(std::string_view storedName, StringList& fileSpec, const StringList& excludeSpec,
                  bool recurseDirs, const std::function<void(const std::string&)>& onExclude) {
  if (storedName.empty()) return false;
  std::string work(storedName);
  const std::string nameDir = AppendDirTail(ExtractDirPart(storedName));
  for (std::string& mask : fileSpec) {
    if (mask.empty()) continue;
    // The exclusion test sees Work as the previous line left it.
    for (const std::string& exclude : excludeSpec) {
      if (MatchesMask(work, exclude)) {
        if (onExclude) onExclude(work);
        return false;
      }
    }
    if (SameTextAscii(mask, storedName)) return true;
    work = std::string(storedName);
    const std::string specDir = AppendDirTail(ExtractDirPart(mask));
    if (recurseDirs) {
      if (specDir.empty()) work = NamePart(work);
    } else if (!SameTextAscii(nameDir, specDir)) {
      continue;
    }
    if (MatchesMask(work, mask)) return true;
    // Second attempt: a name without an extension tried as "name." against "mask.". The
    // line keeps its "." for later entries only when that cannot change what it selects: a
    // "*" or "?" could match a "." that the dotted mask no longer lets through, so that
    // "dir\*" would stop selecting "dir\a.txt" once some other entry had been tested.
    if (work.find('.') == std::string::npos) work += '.';
    if (mask.find('.') == std::string::npos) {
      const std::string dotted = mask + '.';
      if (mask.find_first_of("*?") == std::string::npos) mask = dotted;
      if (MatchesMask(work, dotted)) return true;
    } else if (MatchesMask(work, mask)) {
      return true;
    }
  }
  return false;
}

}  // namespace nq::engine
