#include "archive/read_extra.h"

#include "archive/le_read.h"

namespace nq::archive {
namespace {

constexpr std::uint32_t kUseZip64 = 0xFFFFFFFF;

// Reads the values of a Zip64 block in their fixed order, each present only when its 32-bit
// field asks for it.
void ReadZip64Block(std::span<const std::uint8_t> data, HeaderKind kind, SizeFields& fields,
                    ExtraHighParts& high) {
  std::size_t at = 0;
  auto take = [&](std::uint32_t& field, std::uint16_t& highPart) {
    if (field != kUseZip64) return true;
    if (!FitsIn(data, at, 8)) return false;
    field = Le32(data, at);
    highPart = Le16(data, at + 4);  // the top 16 bits of the 64-bit value are not kept
    at += 8;
    return true;
  };
  if (!take(fields.UnpackedSize, high.Unpacked)) return;
  if (!take(fields.PackedSize, high.Packed)) return;
  if (kind == HeaderKind::Central) take(fields.LocalHeaderOffset, high.Offset);
}

void ReadHighPartsBlock(std::span<const std::uint8_t> data, HeaderKind kind,
                        ExtraHighParts& high) {
  if (FitsIn(data, 0, 2)) high.Packed = Le16(data, 0);
  if (FitsIn(data, 2, 2)) high.Unpacked = Le16(data, 2);
  if (kind == HeaderKind::Central && FitsIn(data, 4, 2)) high.Offset = Le16(data, 4);
}

}  // namespace

ExtraHighParts ReadExtra(std::span<const std::uint8_t> extra, HeaderKind kind,
                         SizeFields& fields) {
  ExtraHighParts high;
  std::size_t at = 0;
  while (FitsIn(extra, at, 4)) {
    const std::uint16_t tag = Le16(extra, at);
    const std::uint16_t size = Le16(extra, at + 2);
    if (!FitsIn(extra, at + 4, size)) break;
    const auto data = extra.subspan(at + 4, size);
    if (tag == kExtraZip64) {
      ReadZip64Block(data, kind, fields, high);
    } else if (tag == kExtraHighParts) {
      ReadHighPartsBlock(data, kind, high);
    }
    at += 4u + size;
  }
  return high;
}

}  // namespace nq::archive
