// The "StoredData" binary property as it stands in form data: the name as a one-byte length
// and ten characters, the value-type byte 0x0A (binary), a 32-bit little-endian length, then the
// container bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nq::storage {

std::vector<std::uint8_t> FrameStoredData(std::span<const std::uint8_t> container);

enum class FrameKind { NotFramed, Framed, Damaged };

// When data begins with the framed property, container is set to its value; Damaged when the
// declared length runs past the data. NotFramed leaves container empty.
FrameKind UnframeStoredData(std::span<const std::uint8_t> data,
                            std::span<const std::uint8_t>& container);

}  // namespace nq::storage
