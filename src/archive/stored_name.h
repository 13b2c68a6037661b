// Stored names: kept whole (up to the 65,535 bytes a header can give) and ended at their first
// zero byte. A name is never cut to a length: two long names that differ at the end must not
// meet in one file, and a deep path must not land at a shorter depth. Whether the system can
// hold a long name is decided when its file is created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nq::archive {

// The raw name bytes as the engine keeps them (no code-page translation).
std::string StoredName(std::span<const std::uint8_t> nameBytes);

}  // namespace nq::archive
