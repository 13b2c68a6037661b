/*
 * Text-only helpers over Windows-form paths that return new strings and never touch the disk.
 * Callers combine them: FolderWithTail and NamePart split a path at its last "\", and
 * AppendDirTail joins the parts again.
 */
#include "engine/path_parts.h"

namespace nq::engine {

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string AppendDirTail(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

std::string ExtractDirPart(std::string_view s) {
  // A three-character name containing a colon, such as "C:\" or "C:x", is returned whole.
  if (s.size() == 3 && s.find(':') != std::string_view::npos) return std::string(s);
  // n counts characters (1-based position of the last separator), as the rule is stated.
  std::size_t pos = s.find_last_of("/:\\");
  std::size_t n = pos == std::string_view::npos ? 0 : pos + 1;
  if (n > 0 && (s[n - 1] == '\\' || s[n - 1] == '/')) {
    // A drive root's "\" stays: "C:\x" gives "C:\".
    if (n != 3 || s[1] != ':') n -= 1;
  }
  return std::string(s.substr(0, n));
}

std::string FolderWithTail(std::string_view s) {
  std::size_t pos = s.find_last_of('\\');
  // pos + 1 keeps the separator, so "a\b" gives "a\".
  return pos == std::string_view::npos ? std::string() : std::string(s.substr(0, pos + 1));
}

std::string NamePart(std::string_view s) {
  std::size_t pos = s.find_last_of('\\');
  return pos == std::string_view::npos ? std::string(s) : std::string(s.substr(pos + 1));
}

}  // namespace nq::engine
