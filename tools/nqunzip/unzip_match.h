// Names matched the way Info-ZIP unzip matches them: a pattern without wildcards is one path
// exactly; "*" any run of characters, "?" one character, "[...]" one of a set ("a-z" ranges,
// "[!...]" or "[^...]" for the others), "\" makes the next character plain. Wildcards cross
// "/" unless wildStopsAtSlash (-W), where "**" still does. Case counts unless caseInsensitive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nq::tools {

bool UnzipMatch(std::string_view pattern, std::string_view name, bool caseInsensitive,
                bool wildStopsAtSlash);

// The file specs and exclusions of one command line, with which of them matched something.
class EntrySelection {
 public:
  EntrySelection(std::vector<std::string> specs, std::vector<std::string> excludes,
                 bool caseInsensitive, bool wildStopsAtSlash);
  // name: the stored name with "/" separators.
  bool Selects(const std::string& name);
  // Specs (and exclusions) that matched no entry so far.
  std::vector<std::string> UnmatchedSpecs() const;
  std::vector<std::string> UnmatchedExcludes() const;

 private:
  std::vector<std::string> specs_, excludes_;
  std::vector<char> specHit_, excludeHit_;
  bool caseInsensitive_, wildStopsAtSlash_;
};

}  // namespace nq::tools
