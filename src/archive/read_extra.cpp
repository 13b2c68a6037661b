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

void ReadAesBlock(std::span<const std::uint8_t> data, ExtraDetails& details) {
  // Vendor version, the vendor "AE", strength, the real method.
  if (!FitsIn(data, 0, 7) || data[2] != 'A' || data[3] != 'E') return;
  details.HasAes = true;
  details.Aes.Version = Le16(data, 0);
  details.Aes.Strength = data[4];
  details.Aes.Method = Le16(data, 5);
}

void ReadUnicodePathBlock(std::span<const std::uint8_t> data, ExtraDetails& details) {
  // Version 1, the CRC-32 of the header's name, then the name in UTF-8.
  if (!FitsIn(data, 0, 5) || data[0] != 1) return;
  details.HasUnicodePath = true;
  details.UnicodePathCrc = Le32(data, 1);
  details.UnicodePath.assign(data.begin() + 5, data.end());
}

// 100-nanosecond steps since 1601-01-01 to seconds since 1970-01-01.
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr std::int64_t kFileTimeUnixEpochSeconds = 11'644'473'600;

void SetTime(ExtraDetails& details, int rank, std::int64_t seconds, std::uint32_t nanos) {
  if (rank <= details.ModTimeRank) return;  // a finer block has given it
  details.HasModTime = true;
  details.ModTime = seconds;
  details.ModTimeNanos = nanos;
  details.ModTimeRank = rank;
}

void ReadNtfsBlock(std::span<const std::uint8_t> data, ExtraDetails& details) {
  // Four reserved bytes, then attributes (tag, size, data); tag 1 holds the modification,
  // access and creation times.
  std::size_t at = 4;
  while (FitsIn(data, at, 4)) {
    const std::uint16_t tag = Le16(data, at);
    const std::uint16_t size = Le16(data, at + 2);
    if (!FitsIn(data, at + 4, size)) return;
    if (tag == 1 && size >= 8) {
      const std::uint64_t ticks = Le32(data, at + 4) | (std::uint64_t{Le32(data, at + 8)} << 32);
      if (ticks == 0 || ticks > static_cast<std::uint64_t>(INT64_MAX)) return;
      const auto t = static_cast<std::int64_t>(ticks);
      SetTime(details, 3, t / kFileTimeTicksPerSecond - kFileTimeUnixEpochSeconds,
              static_cast<std::uint32_t>(t % kFileTimeTicksPerSecond) * 100u);
      return;
    }
    at += 4u + size;
  }
}

void ReadTimestampBlock(std::span<const std::uint8_t> data, ExtraDetails& details) {
  // A flags byte; bit 0: the modification time follows as 32-bit Unix seconds, read unsigned
  // so that a time after 2038 stays after 2038.
  if (!FitsIn(data, 0, 5) || !(data[0] & 1)) return;
  SetTime(details, 2, static_cast<std::int64_t>(Le32(data, 1)), 0);
}

void ReadInfoZipUnixBlock(std::span<const std::uint8_t> data, ExtraDetails& details) {
  // Access time, then modification time (32-bit Unix seconds each); owner ids may follow.
  if (!FitsIn(data, 0, 8)) return;
  SetTime(details, 1, static_cast<std::int64_t>(Le32(data, 4)), 0);
}

constexpr std::uint16_t kExtraUnixOwner = 0x7875;     // version 1, then sized UID and GID
constexpr std::uint16_t kExtraUnixOwnerOld = 0x7855;  // 16-bit UID and GID (local header only)

void ReadUnixOwnerBlock(std::span<const std::uint8_t> data, ExtraDetails& details) {
  if (!FitsIn(data, 0, 2) || data[0] != 1) return;
  auto sized = [&](std::size_t at, std::uint32_t& value) -> std::size_t {
    if (!FitsIn(data, at, 1)) return 0;
    const std::size_t size = data[at];
    if (size == 0 || size > 4 || !FitsIn(data, at + 1, size)) return 0;
    value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{data[at + 1 + i]} << (8 * i);
    return at + 1 + size;
  };
  std::uint32_t uid = 0, gid = 0;
  const std::size_t next = sized(1, uid);
  if (next == 0 || sized(next, gid) == 0) return;
  details.HasOwner = true;
  details.Uid = uid;
  details.Gid = gid;
}

void ReadOldUnixOwnerBlock(std::span<const std::uint8_t> data, ExtraDetails& details) {
  if (details.HasOwner || !FitsIn(data, 0, 4)) return;
  details.HasOwner = true;
  details.Uid = Le16(data, 0);
  details.Gid = Le16(data, 2);
}

}  // namespace

ExtraHighParts ReadExtra(std::span<const std::uint8_t> extra, HeaderKind kind,
                         SizeFields& fields, ExtraDetails* details) {
  if (details) *details = ExtraDetails{};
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
    } else if (details) {
      switch (tag) {
        case codecs::kExtraWinZipAes: ReadAesBlock(data, *details); break;
        case kExtraUnicodePath: ReadUnicodePathBlock(data, *details); break;
        case kExtraNtfs: ReadNtfsBlock(data, *details); break;
        case kExtraTimestamp: ReadTimestampBlock(data, *details); break;
        case kExtraUnixOwner: ReadUnixOwnerBlock(data, *details); break;
        case kExtraUnixOwnerOld:
          if (kind == HeaderKind::Local) ReadOldUnixOwnerBlock(data, *details);
          break;
        case kExtraInfoZipUnix: ReadInfoZipUnixBlock(data, *details); break;
        default: break;
      }
    }
    at += 4u + size;
  }
  return high;
}

}  // namespace nq::archive
