/*
 * Edits and reads Windows profile (INI) text in single passes. Lines splits the text, and
 * IsSection and IsKey recognise headers and key=value lines, folding ASCII case. SetProfileEntry
 * either replaces a key in place or inserts it at the end of its section, and appends a new
 * section when none matches. GetProfileEntry returns the first matching value. WriteProfileEntry
 * reads the file if there is one, runs its text through SetProfileEntry and writes the whole
 * result back.
 */
#include "installer/sim/profile_file.h"

#include <vector>

#include "os/os.h"

namespace nq::installer::sim {
namespace {

// Only ASCII a–z are raised, so names with other letters still compare case-sensitively.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Splits on '\n' and drops one trailing '\r' per line. A final newline adds no empty line:
// "a\r\nb\r\n" gives {"a", "b"}, and empty text gives no lines.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

bool IsSection(std::string_view line, std::string& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  name = Fold(Trim(line.substr(1, line.size() - 2)));
  return true;
}

// The text before the first '=' is trimmed and folded, so " Key = v " matches "KEY" and yields
// "v".
bool IsKey(std::string_view line, std::string_view key, std::string* value = nullptr) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  if (Fold(Trim(line.substr(0, eq))) != Fold(key)) return false;
  if (value != nullptr) *value = std::string(Trim(line.substr(eq + 1)));
  return true;
}

}  // namespace

std::string SetProfileEntry(std::string_view text, std::string_view section,
                            std::string_view key, std::string_view value) {
  std::vector<std::string> lines = Lines(text);
  const std::string wanted = Fold(section);
  const std::string entry = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  // Points just past the wanted header or its last non-blank line, so a new key lands below the
  // existing entries but above trailing blank lines.
  std::size_t insertAt = lines.size();
  bool found = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (IsSection(lines[i], name)) {
      // Only the first section with the wanted name is edited, because the next header ends the
      // scan.
      if (inSection) break;
      inSection = name == wanted;
      if (inSection) insertAt = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (IsKey(lines[i], key)) {
      lines[i] = entry;
      found = true;
      break;
    }
    if (!Trim(lines[i]).empty()) insertAt = i + 1;
  }
  if (!found) {
    // No matching header was seen, so the header and the entry are appended. If the section is the
    // file's last one, inSection stays true and the entry is inserted instead.
    if (insertAt == lines.size() && !inSection) {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    }
  }
  std::string out;
  // Every line, the last included, ends in CRLF whatever the input used.
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::optional<std::string> GetProfileEntry(std::string_view text, std::string_view section,
                                           std::string_view key) {
  const std::string wanted = Fold(section);
  bool inSection = false;
  for (const std::string& line : Lines(text)) {
    std::string name;
    if (IsSection(line, name)) {
      inSection = name == wanted;
      continue;
    }
    std::string value;
    // The scan keeps going after the section ends, so a later section with the same name is also
    // searched. The first match wins.
    if (inSection && IsKey(line, key, &value)) return value;
  }
  return std::nullopt;
}

bool WriteProfileEntry(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value) {
  // A missing or unreadable file counts as empty text, so the write creates it holding only the
  // new section and key.
  if (os::DirectoryExists(file)) return false;
  std::vector<std::uint8_t> bytes;
  std::string text;
  if (os::FileExists(file) && os::ReadWholeFile(file, bytes)) text.assign(bytes.begin(), bytes.end());
  const std::string updated = SetProfileEntry(text, section, key, value);
  return os::WriteWholeFile(file, updated.data(), updated.size());
}

}  // namespace nq::installer::sim
