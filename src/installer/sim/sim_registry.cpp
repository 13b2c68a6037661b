/*
 * Keeps a simulated registry as an ordered map from upper-cased key paths, with trailing
 * backslashes stripped, to each key's stored path and its list of name/raw-data values. Parse
 * rebuilds the map from regedit 5.00 text: it joins continued lines, creates each bracketed key
 * with its parents and appends values under the current key. Text writes the map back in map order
 * with CRLF line ends. Every accessor reaches a key through Find, which applies the same
 * Normalize-then-Fold as the map's keys, and compares value names by folding both sides. String
 * values are stored quoted and escaped, so GetString and SetString go through QuoteRegString and
 * UnquoteRegString.
 */
#include "installer/sim/sim_registry.h"

#include <cstdio>

#include <fstream>
#include <sstream>

namespace nq::installer::sim {
namespace {

// Text emits this as the first line, and Parse skips any line equal to it.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Strips carriage returns, spaces and tabs from the end but only spaces and tabs from the front,
// so the "\r" that getline leaves on CRLF text is removed.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Reads a quoted string at the start of s; returns the characters consumed (0 on error).
std::size_t ReadQuoted(std::string_view s, std::string& out) {
  // Example: for the input "a\\b"=x it returns 6 with out = a\b, so s[6] is the '='.
  out.clear();
  if (s.empty() || s[0] != '"') return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    // A backslash takes the next character literally, so \" adds a quote without ending the
    // string. A backslash that is the last character is kept as an ordinary character.
    if (s[i] == '\\' && i + 1 < s.size()) {
      out.push_back(s[++i]);
    } else if (s[i] == '"') {
      return i + 1;
    } else {
      out.push_back(s[i]);
    }
  }
  // No closing quote was found.
  return 0;
}

}  // namespace

// Escapes only backslash and quote; every other character is copied as is. Example: a\b becomes
// "a\\b".
std::string QuoteRegString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Fails unless the whole data is exactly one quoted string, so dword data or text after the
// closing quote gives nullopt.
std::optional<std::string> UnquoteRegString(std::string_view data) {
  std::string out;
  const std::size_t used = ReadQuoted(data, out);
  if (used == 0 || used != data.size()) return std::nullopt;
  return out;
}

// Only ASCII a-z are changed, so names with other bytes compare those bytes exactly.
std::string SimRegistry::Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Removes only trailing backslashes, so "HKCU\Software\" and "HKCU\Software" share one entry;
// inner doubled backslashes are kept.
std::string SimRegistry::Normalize(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return std::string(key);
}

SimRegistry::KeyData* SimRegistry::Find(std::string_view key) {
  auto it = keys_.find(Fold(Normalize(key)));
  return it == keys_.end() ? nullptr : &it->second;
}

const SimRegistry::KeyData* SimRegistry::Find(std::string_view key) const {
  auto it = keys_.find(Fold(Normalize(key)));
  return it == keys_.end() ? nullptr : &it->second;
}

bool SimRegistry::KeyExists(std::string_view key) const { return Find(key) != nullptr; }

// Removes only the first value whose name matches; later duplicates added by Parse stay.
bool SimRegistry::DeleteValue(std::string_view key, std::string_view name) {
  KeyData* k = Find(key);
  if (k == nullptr) return false;
  for (auto it = k->values.begin(); it != k->values.end(); ++it) {
    if (Fold(it->name) == Fold(name)) {
      k->values.erase(it);
      return true;
    }
  }
  return false;
}

bool SimRegistry::DeleteKey(std::string_view key) {
  const std::string folded = Fold(Normalize(key));
  auto it = keys_.find(folded);
  if (it == keys_.end()) return false;
  // Refuses when any key starts with this path plus a backslash. For example, "A\B" is kept while
  // "A\B\C" exists, but "A\BC" does not block it.
  for (const auto& [other, data] : keys_) {
    if (other.size() > folded.size() && other.compare(0, folded.size(), folded) == 0 &&
        other[folded.size()] == '\\') {
      return false;
    }
  }
  keys_.erase(it);
  return true;
}

// Adds each prefix ending before a backslash, then the full path. For HKLM\Software\X these are
// HKLM, HKLM\Software and HKLM\Software\X. Existing keys keep their stored spelling, and empty
// prefixes from leading or doubled backslashes are skipped.
void SimRegistry::CreateKey(std::string_view key) {
  const std::string path = Normalize(key);
  std::size_t pos = 0;
  while (true) {
    pos = path.find('\\', pos);
    const std::string prefix = pos == std::string::npos ? path : path.substr(0, pos);
    if (!prefix.empty() && Find(prefix) == nullptr) keys_[Fold(prefix)] = KeyData{prefix, {}};
    if (pos == std::string::npos) break;
    ++pos;
  }
}

// Also nullopt when the value exists but its data is not a single quoted string.
std::optional<std::string> SimRegistry::GetString(std::string_view key,
                                                  std::string_view name) const {
  const KeyData* k = Find(key);
  if (k == nullptr) return std::nullopt;
  for (const Value& v : k->values) {
    if (Fold(v.name) == Fold(name)) return UnquoteRegString(v.data);
  }
  return std::nullopt;
}

bool SimRegistry::HasValue(std::string_view key, std::string_view name) const {
  const KeyData* k = Find(key);
  if (k == nullptr) return false;
  for (const Value& v : k->values) {
    if (Fold(v.name) == Fold(name)) return true;
  }
  return false;
}

// CreateKey runs first, so Find cannot return null below; a matching value keeps its stored name
// spelling.
void SimRegistry::SetString(std::string_view key, std::string_view name, std::string_view value) {
  CreateKey(key);
  KeyData* k = Find(key);
  for (Value& v : k->values) {
    if (Fold(v.name) == Fold(name)) {
      v.data = QuoteRegString(value);
      return;
    }
  }
  k->values.push_back(Value{std::string(name), QuoteRegString(value)});
}

void SimRegistry::SetDword(std::string_view key, std::string_view name, std::uint32_t value) {
  char data[20];
  // "dword:" plus eight hex digits and the terminator is 15 bytes. Example: 10 becomes
  // dword:0000000a.
  std::snprintf(data, sizeof data, "dword:%08x", value);
  CreateKey(key);
  KeyData* k = Find(key);
  for (Value& v : k->values) {
    if (Fold(v.name) == Fold(name)) {
      v.data = data;
      return;
    }
  }
  k->values.push_back(Value{std::string(name), data});
}

std::optional<std::uint32_t> SimRegistry::GetDword(std::string_view key,
                                                   std::string_view name) const {
  const KeyData* k = Find(key);
  if (k == nullptr) return std::nullopt;
  for (const Value& v : k->values) {
    // Skips values of other types; the text after "dword:" is read as base 16.
    if (Fold(v.name) == Fold(name) && v.data.rfind("dword:", 0) == 0) {
      return static_cast<std::uint32_t>(std::stoul(v.data.substr(6), nullptr, 16));
    }
  }
  return std::nullopt;
}

// Replaces all current keys and returns true even when lines are skipped.
bool SimRegistry::Parse(std::string_view text) {
  keys_.clear();
  KeyData* current = nullptr;
  std::string pending;  // a value line continued with a trailing "\"
  std::istringstream in{std::string(text)};
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line = Trim(raw);
    // Drops three bytes when a line starts with 0xEF, the first byte of a UTF-8 byte order mark.
    if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF) line.remove_prefix(3);
    // A value line ending in a backslash starts a continuation. Each following trimmed line is
    // appended until one no longer ends in a backslash. Section headers never start one.
    if (!pending.empty() || (!line.empty() && line.back() == '\\' && line.front() != '[')) {
      pending += std::string(line);
      if (!pending.empty() && pending.back() == '\\') {
        pending.pop_back();
        continue;
      }
      line = pending;
    }
    // Copies the line out because it may view pending, which is cleared on the next line.
    std::string joined(line);
    pending.clear();
    line = joined;
    if (line.empty() || line[0] == ';' || line == kHeader) continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string_view path = line.substr(1, line.size() - 2);
      // A "[-path]" section only makes the values that follow it ignored; the key itself is not
      // removed.
      if (!path.empty() && path[0] == '-') {
        current = nullptr;
        continue;
      }
      CreateKey(path);
      current = Find(path);
      continue;
    }
    // Values before any key, or under a "[-path]" section, are dropped.
    if (current == nullptr) continue;
    std::string name;
    std::size_t used = 0;
    // "@" names the default value, stored with an empty name.
    if (line[0] == '@') {
      used = 1;
    } else {
      used = ReadQuoted(line, name);
      if (used == 0) continue;
    }
    if (used >= line.size() || line[used] != '=') continue;
    // The data after "=" is kept verbatim, whatever type prefix it has.
    current->values.push_back(Value{name, std::string(line.substr(used + 1))});
  }
  return true;
}

std::string SimRegistry::Text() const {
  std::string out = std::string(kHeader) + "\r\n";
  // Keys come out in folded-path order, so parents precede their subkeys whatever the load order
  // was.
  for (const auto& [folded, key] : keys_) {
    out += "\r\n[" + key.path + "]\r\n";
    for (const Value& v : key.values) {
      out += (v.name.empty() ? std::string("@") : QuoteRegString(v.name)) + "=" + v.data + "\r\n";
    }
  }
  return out;
}

// A missing or unopenable file leaves an empty registry and counts as success.
bool SimRegistry::Load(const std::string& nativeFile) {
  std::ifstream in(nativeFile, std::ios::binary);
  if (!in) {
    keys_.clear();
    return true;
  }
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

bool SimRegistry::Save(const std::string& nativeFile) const {
  std::ofstream out(nativeFile, std::ios::binary | std::ios::trunc);
  out << Text();
  // Reports the stream state after the write, so an unopenable path gives false.
  return static_cast<bool>(out);
}

}  // namespace nq::installer::sim
