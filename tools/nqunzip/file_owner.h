// Giving an extracted file the owner the archive recorded (-X), where the system permits it.
#pragma once

#include <cstdint>
#include <string>

namespace nq::tools {

// False when the system has no such owners or refuses (a user who may not give files away).
bool SetFileOwner(const std::string& nativePath, std::uint32_t uid, std::uint32_t gid);

}  // namespace nq::tools
