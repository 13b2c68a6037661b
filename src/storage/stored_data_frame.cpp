/*
 * Wraps a container in the framed StoredData property and takes it out again. FrameStoredData
 * writes the name length, the name, the binary type byte and a 32-bit length before copying the
 * container in. UnframeStoredData checks the same header bytes and points container into the
 * caller's data rather than copying it.
 */
#include "storage/stored_data_frame.h"

#include <algorithm>
#include <string_view>

#include "storage/little_endian.h"

namespace nq::storage {
namespace {

constexpr std::string_view kPropertyName = "StoredData";
constexpr std::uint8_t kBinaryValue = 0x0A;
// One length byte, ten name characters, one type byte and a four-byte length: 16 bytes in all.
constexpr std::size_t kHeaderSize = 1 + kPropertyName.size() + 1 + 4;

}  // namespace

std::vector<std::uint8_t> FrameStoredData(std::span<const std::uint8_t> container) {
  std::vector<std::uint8_t> out(kHeaderSize + container.size());
  out[0] = static_cast<std::uint8_t>(kPropertyName.size());
  std::copy(kPropertyName.begin(), kPropertyName.end(), out.begin() + 1);
  out[1 + kPropertyName.size()] = kBinaryValue;
  PutLe32(out.data() + kHeaderSize - 4, static_cast<std::uint32_t>(container.size()));
  std::copy(container.begin(), container.end(), out.begin() + kHeaderSize);
  return out;
}

FrameKind UnframeStoredData(std::span<const std::uint8_t> data,
                            std::span<const std::uint8_t>& container) {
  container = {};
  if (data.size() < kHeaderSize || data[0] != kPropertyName.size() ||
      !std::equal(kPropertyName.begin(), kPropertyName.end(), data.begin() + 1) ||
      data[1 + kPropertyName.size()] != kBinaryValue) {
    return FrameKind::NotFramed;
  }
  const std::uint32_t length = GetLe32(data.data() + kHeaderSize - 4);
  // The header check above guarantees data holds kHeaderSize bytes, so the subtraction cannot
  // underflow; bytes beyond the declared length are ignored.
  if (length > data.size() - kHeaderSize) return FrameKind::Damaged;
  container = data.subspan(kHeaderSize, length);
  return FrameKind::Framed;
}

}  // namespace nq::storage
