// The simulated registry: keys with string (and other, kept verbatim) values, loaded from and
// saved to a text file in the regedit 5.00 format. Key and value names compare
// case-insensitively (ASCII), as the real registry's do.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nq::installer::sim {

class SimRegistry {
 public:
  // Keys are full paths: "HKEY_LOCAL_MACHINE\Software\...".
  bool Load(const std::string& nativeFile);  // a missing file is an empty registry
  bool Save(const std::string& nativeFile) const;
  std::string Text() const;                   // the file's content
  bool Parse(std::string_view text);

  bool KeyExists(std::string_view key) const;
  void CreateKey(std::string_view key);       // with every missing parent
  std::optional<std::string> GetString(std::string_view key, std::string_view name) const;
  void SetString(std::string_view key, std::string_view name, std::string_view value);
  bool HasValue(std::string_view key, std::string_view name) const;
  // REG_DWORD values, kept as "dword:0000000a".
  void SetDword(std::string_view key, std::string_view name, std::uint32_t value);
  std::optional<std::uint32_t> GetDword(std::string_view key, std::string_view name) const;
  bool DeleteValue(std::string_view key, std::string_view name);
  // A key without subkeys; false when it is missing or has subkeys.
  bool DeleteKey(std::string_view key);

 private:
  struct Value {
    std::string name;  // "" = the default value
    std::string data;  // as written after "=": "\"text\"", "dword:00000001", ...
  };
  struct KeyData {
    std::string path;
    std::vector<Value> values;
  };
  static std::string Fold(std::string_view s);
  static std::string Normalize(std::string_view key);
  KeyData* Find(std::string_view key);
  const KeyData* Find(std::string_view key) const;

  std::map<std::string, KeyData> keys_;
};

// "a\b" -> "\"a\\\\b\"" and back.
std::string QuoteRegString(std::string_view s);
std::optional<std::string> UnquoteRegString(std::string_view data);

}  // namespace nq::installer::sim
