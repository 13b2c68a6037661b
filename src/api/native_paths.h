// Paths the API receives and gives are UTF-8 on every system; std::filesystem takes them as
// such only through char8_t (on Windows a plain string would be read in the ANSI code page).
#pragma once

#include <filesystem>
#include <string>

namespace nq::api {

inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

// The engine's form of a path given in the system's own form (absolute, "\" separators).
std::string SystemPath(const std::string& native);

}  // namespace nq::api
