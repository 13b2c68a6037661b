/*
 * Parses one LHA member header at a given position into an LhaHeader. ReadLhaHeader reads the
 * fixed base bytes and then branches on the level byte at offset 20. At levels 0 and 1 the
 * header's size byte and byte sum govern, and level 1 reads its extended headers one by one from
 * the file. At levels 2 and 3 the whole header is loaded and WalkExtensions parses its extended
 * headers in memory. Both paths feed TakeExtension, which fills the KindEntry and a Parsed; Finish
 * then turns these into the entry's UTF-8 path, type and method, and LooksLikeLhaHeader reuses the
 * same checks to spot a header after a self-extractor's stub.
 */
#include "archive/lha/lha_header.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "archive/le_read.h"
#include "os/os.h"

namespace nq::archive {
namespace {

// Caps the header size read at levels 2 and 3, so a corrupt size field cannot make ReadLhaHeader
// allocate an arbitrary buffer.
constexpr std::int64_t kMaxLevel3Header = 1 << 20;  // far beyond any real one

bool IsMethodId(std::span<const std::uint8_t> id) {
  return id.size() >= 5 && id[0] == '-' && id[1] == 'l' && id[4] == '-' && id[2] >= 0x20 &&
         id[2] < 0x7F && id[3] >= 0x20 && id[3] < 0x7F;
}

bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    // more is the count of continuation bytes a lead byte announces; 9 marks a byte that cannot
    // start a sequence (0x80 to 0xC1, 0xF5 and above).
    const std::size_t more = c < 0x80                ? 0
                             : c >= 0xC2 && c < 0xE0 ? 1
                             : (c & 0xF0) == 0xE0    ? 2
                             : c >= 0xF0 && c < 0xF5 ? 3
                                                     : 9;
    // s.size() - i <= more rejects a sequence cut off by the end: with 2 bytes left, a three-byte
    // lead (more 2) fails.
    if (more == 9 || s.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Stored names: ASCII and UTF-8 (Unix archivers) stand; anything else is read in the OEM page.
std::string NameToUtf8(const std::string& raw, std::uint8_t os) {
  const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; });
  // A name with no high bit set is kept as is; for the os codes 'U', 'J' and 'm' valid UTF-8 is
  // kept too, and every other case goes through the OEM code page.
  if (ascii || ((os == 'U' || os == 'J' || os == 'm') && IsUtf8(raw))) return raw;
  return os::ToUtf8(raw, os::OemCodePage());
}

// Runs on the raw bytes before NameToUtf8, turning both backslashes and 0xFF bytes into '/': a
// stored "docs\a.txt" becomes "docs/a.txt".
std::string PathSeparators(std::string s) {
  for (char& c : s) {
    if (c == '\\' || static_cast<std::uint8_t>(c) == 0xFF) c = '/';
  }
  return s;
}

// The has flags tell a recorded empty name from none, so an empty 0x01 body still replaces the
// base header's name in Finish.
struct Parsed {
  std::string name, dir, comment;
  bool hasName = false, hasDir = false;
};

// One extended header's body.
void TakeExtension(std::uint8_t type, std::span<const std::uint8_t> body, KindEntry& e, Parsed& p) {
  // Text bodies are copied byte for byte; only the path and link target are converted to UTF-8
  // later, in Finish.
  auto text = [&] { return std::string(body.begin(), body.end()); };
  switch (type) {
    case 0x01:
      p.name = text();
      p.hasName = true;
      break;
    case 0x02:
      p.dir = text();
      p.hasDir = true;
      break;
    case 0x3F:
      p.comment = text();
      break;
    case 0x40:
      // Each typed case checks the body's length first and otherwise leaves the entry's "not
      // known" value.
      if (body.size() >= 2) {
        e.HasDosAttributes = true;
        e.DosAttributes = Le16(body, 0);
      }
      break;
    case 0x41:
      if (body.size() >= 16) {
        // Windows FILETIME of the last write: 100 ns since 1601.
        const std::uint64_t ft = Le64(body, 8);
        // The count of 100 ns ticks between the FILETIME epoch and the Unix epoch; earlier stamps
        // leave the time unset rather than negative.
        constexpr std::uint64_t kEpochDiff = 116444736000000000ull;
        if (ft >= kEpochDiff) {
          e.HasTime = true;
          // Example: 25000001 ticks past the Unix epoch give MTime 2 and MNanos 500000100.
          e.MTime = static_cast<std::int64_t>((ft - kEpochDiff) / 10000000);
          e.MNanos = static_cast<std::uint32_t>((ft - kEpochDiff) % 10000000) * 100;
        }
      }
      break;
    case 0x42:
      if (body.size() >= 16) {
        // The top bit is dropped so the signed fields cannot go negative; at levels 2 and 3 these
        // replace the base header's 32-bit sizes, while level 1 recomputes PackedSize afterwards
        // from its skip size.
        e.PackedSize = static_cast<std::int64_t>(Le64(body, 0) & 0x7FFFFFFFFFFFFFFFull);
        e.Size = static_cast<std::int64_t>(Le64(body, 8) & 0x7FFFFFFFFFFFFFFFull);
      }
      break;
    case 0x50:
      if (body.size() >= 2) {
        e.HasUnixMode = true;
        e.UnixMode = Le16(body, 0);
      }
      break;
    case 0x51:
      if (body.size() >= 4) {
        e.HasOwner = true;
        // The body stores the group id before the user id.
        e.Gid = Le16(body, 0);
        e.Uid = Le16(body, 2);
      }
      break;
    case 0x52:
      e.GroupName = text();
      break;
    case 0x53:
      e.OwnerName = text();
      break;
    case 0x54:
      if (body.size() >= 4) {
        e.HasTime = true;
        // A 32-bit Unix time in seconds; whichever time extension comes last sets MTime.
        e.MTime = Le32(body, 0);
      }
      break;
    default:
      break;  // OS/2 and Windows attribute blocks and the unknown: skipped by size
  }
}

// Extended headers inside a buffer (levels 2 and 3): each is type, body, size of the next.
// The header CRC (type 0) is not held against the header: peers take headers whose CRC is
// off, and the data keep their own CRC.
bool WalkExtensions(std::span<const std::uint8_t> header, std::size_t at, std::uint32_t size,
                    unsigned width, KindEntry& e, Parsed& p, std::string& why) {
  while (size != 0) {
    // size counts the type byte, the body and the trailing next-size field, so less than 1 + width
    // leaves no room for them; the other tests keep the whole extension inside the loaded header.
    if (size < 1 + width || at > header.size() || size > header.size() - at) {
      why = "an extended header runs past its member header";
      return false;
    }
    TakeExtension(header[at], header.subspan(at + 1, size - 1 - width), e, p);
    at += size;
    // The next size sits in the last width bytes of the extension just passed: with width 2 and
    // size 7 at offset 30, the type is at 30, the body at 31 to 34 and the next size at 35 and 36.
    size = width == 2 ? Le16(header, at - 2) : Le32(header, at - 4);
  }
  return true;
}

void DosTime(KindEntry& e, std::uint32_t stamp) {
  e.HasDosTime = true;
  e.DosDateTime = stamp;
}

// Joins the folder extension, with a '/' added when missing, and the name extension or else the
// base header's name: folder "docs" and name "a.txt" give "docs/a.txt".
void Finish(LhaHeader& h, const Parsed& p, const std::string& baseName, std::uint8_t os) {
  KindEntry& e = h.Entry;
  std::string path;
  if (p.hasDir && !p.dir.empty()) {
    path = PathSeparators(p.dir);
    if (path.back() != '/') path += '/';
  }
  path += PathSeparators(p.hasName ? p.name : baseName);
  e.Comment = p.comment;
  // The three letters between the dashes: "-lh5-" gives "lh5".
  e.Method = h.MethodId.substr(1, 3);
  // Unix archivers store a symbolic link as a folder entry named "link|target".
  if (const std::size_t bar = path.find('|'); bar != std::string::npos) {
    e.EntryType = KindEntry::Type::Symlink;
    // Everything after the first '|' becomes the target and the name is cut at the bar:
    // "bin/sh|busybox" gives name "bin/sh" and target "busybox".
    e.LinkTarget = NameToUtf8(path.substr(bar + 1), os);
    path.resize(bar);
  } else if (h.MethodId == "-lhd-") {
    e.EntryType = KindEntry::Type::Folder;
    while (!path.empty() && path.back() == '/') path.pop_back();
    e.Size = 0;
  }
  e.Name = NameToUtf8(path, os);
}

// Shared return for each short read, so every truncation reports the same message.
LhaHeaderRead Cut(std::string& why) {
  why = "the archive ends inside a member header";
  return LhaHeaderRead::Truncated;
}

}  // namespace

bool LooksLikeLhaHeader(ByteSource& source, std::int64_t position) {
  std::uint8_t b[22];
  if (!source.ReadExactAt(position, b) || !IsMethodId(std::span(b + 2, 5))) return false;
  const std::uint8_t level = b[20];
  if (level > 3) return false;
  if (level <= 1) {
    // The byte sum of level 0 and 1 headers.
    const unsigned size = b[0];
    if (size < 22) return false;
    std::vector<std::uint8_t> h(size);
    if (!source.ReadExactAt(position + 2, h)) return false;
    std::uint8_t sum = 0;
    for (const std::uint8_t c : h) sum = static_cast<std::uint8_t>(sum + c);
    return sum == b[1];
  }
  // Levels 2 and 3 have no byte sum: the whole header must read, its data within the file.
  LhaHeader header;
  std::string why;
  // Next may not pass the file's size, so a header whose data would run past the end is not taken.
  return ReadLhaHeader(source, position, header, why) == LhaHeaderRead::Ok &&
         header.Next <= source.Size();
}

LhaHeaderRead ReadLhaHeader(ByteSource& source, std::int64_t position, LhaHeader& header,
                            std::string& why) {
  // Reset first so fields a level does not set keep their defaults, on failure returns as well.
  header = LhaHeader{};
  const std::int64_t fileSize = source.Size();
  // Running out of file at a header position is a clean end, as is a zero first byte, the
  // archive's end marker.
  if (position >= fileSize) return LhaHeaderRead::End;
  std::uint8_t first = 0;
  if (!source.ReadExactAt(position, std::span(&first, 1))) return Cut(why);
  if (first == 0) return LhaHeaderRead::End;
  std::uint8_t b[24];
  // Reads through the level byte at offset 20; the name length and later fields are read per
  // level.
  if (!source.ReadExactAt(position, std::span(b, 21))) return Cut(why);
  if (!IsMethodId(std::span(b + 2, 5))) {
    why = "not an LHA member header";
    return LhaHeaderRead::Damaged;
  }
  header.MethodId.assign(reinterpret_cast<const char*>(b + 2), 5);
  KindEntry& e = header.Entry;
  // The skip size; at level 1 it also counts the extended headers, which are subtracted at the end
  // of that path.
  const std::uint32_t packed = Le32(b, 7);
  e.Size = Le32(b, 11);
  const std::uint8_t level = b[20];
  Parsed p;
  // Kept when a level-0 header records no os byte after its CRC.
  std::uint8_t os = 'M';
  std::string baseName;

  if (level == 0 || level == 1) {
    // h holds size + 2 bytes, since byte 0 excludes the size and sum bytes; level 1 needs room for
    // the os byte and the first next-size field.
    const std::size_t size = b[0];
    if (size < 22 + (level == 1 ? 3 : 0)) {
      why = "a member header is too short";
      return LhaHeaderRead::Damaged;
    }
    std::vector<std::uint8_t> h(size + 2);
    if (!source.ReadExactAt(position, h)) return Cut(why);
    std::uint8_t sum = 0;
    // The sum runs over every byte after the sum byte itself, modulo 256.
    for (std::size_t i = 2; i < h.size(); ++i) sum = static_cast<std::uint8_t>(sum + h[i]);
    if (sum != h[1]) {
      why = "the member header's checksum is wrong";
      return LhaHeaderRead::Damaged;
    }
    const std::size_t nameLength = h[21];
    // The name starts at offset 22 and is followed by the 2-byte data CRC, which must fit in h.
    if (22 + nameLength + 2 > h.size()) {
      why = "a member header's name runs past it";
      return LhaHeaderRead::Damaged;
    }
    baseName.assign(reinterpret_cast<const char*>(&h[22]), nameLength);
    header.Crc16 = Le16(h, 22 + nameLength);
    DosTime(e, Le32(h, 15));
    if (level == 0) {
      e.HasDosAttributes = true;
      e.DosAttributes = h[19];
      // rest counts bytes after the CRC: size 30 gives h of 32 bytes, and a 5-byte name ends its
      // CRC at 28, leaving 3 bytes with the os byte at 29.
      const std::size_t rest = h.size() - (24 + nameLength);
      if (rest >= 1) os = h[24 + nameLength];
      // Needs the whole 12-byte block so every read below lands inside h.
      if (rest >= 12 && os == 'U') {
        // The Unix extension: id, version, time, mode, uid, gid.
        const std::size_t u = 24 + nameLength;
        e.HasTime = true;
        e.MTime = Le32(h, u + 2);
        e.HasUnixMode = true;
        e.UnixMode = Le16(h, u + 6);
        e.HasOwner = true;
        e.Uid = Le16(h, u + 8);
        e.Gid = Le16(h, u + 10);
      }
      header.DataStart = position + static_cast<std::int64_t>(h.size());
      e.PackedSize = packed;
    } else {
      if (24 + nameLength + 3 > h.size()) {
        why = "a member header is too short";
        return LhaHeaderRead::Damaged;
      }
      os = h[24 + nameLength];
      // Extended headers follow the base header; the skip size counts them and the data.
      std::int64_t at = position + static_cast<std::int64_t>(h.size());
      // The first extended header's size is the base header's last two bytes.
      std::uint32_t next = Le16(h, h.size() - 2);
      std::int64_t extBytes = 0;
      while (next != 0) {
        // Each extension holds at least its type byte and next-size field, and together they may
        // not outgrow the skip size, which keeps the remaining packed size from going negative.
        if (next < 3 || extBytes + next > packed) {
          why = "an extended header is damaged";
          return LhaHeaderRead::Damaged;
        }
        std::vector<std::uint8_t> ext(next);
        if (!source.ReadExactAt(at, ext)) return Cut(why);
        // Type 0 is the header CRC and is skipped; the body excludes the type byte and the 2-byte
        // next size.
        if (ext[0] != 0x00) TakeExtension(ext[0], std::span(ext).subspan(1, next - 3), e, p);
        at += next;
        extBytes += next;
        next = Le16(ext, next - 2);
      }
      header.DataStart = at;
      // Example: a skip size of 1000 with extensions of 27 and 5 bytes leaves 968 bytes of data,
      // starting right after the last extension.
      e.PackedSize = packed - extBytes;
    }
  } else if (level == 2 || level == 3) {
    std::int64_t total;
    unsigned width;
    std::size_t firstSizeAt;
    if (level == 2) {
      // At level 2 the first word is the whole header's size, base part included.
      total = Le16(b, 0);
      width = 2;
      firstSizeAt = 24;
    } else {
      std::uint8_t t[4];
      // At level 3 the first word must be 4, and the header size is the 32-bit value at offset 24.
      if (Le16(b, 0) != 4) {
        why = "a level-3 header's word size is not 4";
        return LhaHeaderRead::Damaged;
      }
      if (!source.ReadExactAt(position + 24, t)) return Cut(why);
      total = Le32(t, 0);
      width = 4;
      firstSizeAt = 28;
    }
    // The header must reach past the first extension's size field, and it is capped before
    // anything is allocated.
    if (total < static_cast<std::int64_t>(firstSizeAt + width) || total > kMaxLevel3Header) {
      why = "a member header's size is impossible";
      return LhaHeaderRead::Damaged;
    }
    // A header longer than the rest of the file is a truncation, caught before the buffer is
    // allocated.
    if (total > fileSize - position) return Cut(why);
    std::vector<std::uint8_t> h(static_cast<std::size_t>(total));
    if (!source.ReadExactAt(position, h)) return Cut(why);
    // Levels 2 and 3 share these fixed offsets: Unix time at 15, CRC at 21, os byte at 23.
    header.Crc16 = Le16(h, 21);
    os = h[23];
    e.HasTime = true;
    e.MTime = Le32(h, 15);
    e.PackedSize = packed;
    const std::uint32_t first = width == 2 ? Le16(h, firstSizeAt) : Le32(h, firstSizeAt);
    if (!WalkExtensions(h, firstSizeAt + width, first, width, e, p, why))
      return LhaHeaderRead::Damaged;
    // Unlike level 1, the skip size here excludes the header, so the data start right after its
    // total bytes.
    header.DataStart = position + total;
  } else {
    why = "unknown LHA header level " + std::to_string(level);
    return LhaHeaderRead::Damaged;
  }
  if (e.PackedSize < 0 || e.Size < 0) {
    why = "a member's sizes are impossible";
    return LhaHeaderRead::Damaged;
  }
  // Next is where the walk continues, whether or not the data are read.
  header.Next = header.DataStart + e.PackedSize;
  Finish(header, p, baseName, os);
  return LhaHeaderRead::Ok;
}

}  // namespace nq::archive
