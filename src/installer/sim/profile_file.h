// Initialisation files in the Windows profile format: one key written into a section, every
// other section and key kept, the file created when missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nq::installer::sim {

// The edited text of an existing file (or of an empty one).
std::string SetProfileEntry(std::string_view text, std::string_view section,
                            std::string_view key, std::string_view value);
// The value of a key, nullopt when absent. Sections and keys compare case-insensitively.
std::optional<std::string> GetProfileEntry(std::string_view text, std::string_view section,
                                           std::string_view key);
// Writes a key into the file at the Windows path `file`; false when it cannot be written.
bool WriteProfileEntry(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value);

}  // namespace nq::installer::sim
