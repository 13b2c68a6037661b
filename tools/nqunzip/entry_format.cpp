/*
 * Formats TEntryInfo fields the way the unzip and zipinfo listings show them: method names in
 * three styles, times from either the exact modification time or the DOS date-time, compression
 * ratios and a few flag tests. Each method name takes the entry's own MethodName when set,
 * otherwise decodes the numeric method, looking at the inner method for AES entries.
 * ArchiveComment reads the comment straight from the archive's end-of-central-directory record
 * instead of going through the engine.
 */
#include "entry_format.h"

#include <cmath>
#include <fstream>
#include <vector>

namespace nq::tools {

using nq::engine::TEntryInfo;

namespace {

// Deflate's level from flag bits 1 and 2: normal, maximum, fast, superfast.
char DeflateLevel(std::uint16_t bitFlag, bool lower) {
  static const char kUpper[] = {'N', 'X', 'F', 'S'};
  // Flag bits 1 and 2 index the table, e.g. flag 0x0002 gives 'X' and 0x0006 gives 'S'.
  const char c = kUpper[(bitFlag >> 1) & 3];
  return lower ? static_cast<char>(c - 'A' + 'a') : c;
}

// For AES entries (AesKeyBits nonzero) the method that describes the data is AesMethod, not
// Method.
std::uint16_t RealMethod(const TEntryInfo& e) { return e.AesKeyBits != 0 ? e.AesMethod : e.Method; }

}  // namespace

std::string VerboseMethodName(const TEntryInfo& e) {
  if (!e.MethodName.empty()) return e.MethodName;
  const std::uint16_t m = RealMethod(e);
  switch (m) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    // Methods 2 to 5 print as Reduce1 to Reduce4.
    case 2: case 3: case 4: case 5: return "Reduce" + std::to_string(m - 1);
    case 6: return "Implode";
    case 8: return std::string("Defl:") + DeflateLevel(e.BitFlag, false);
    case 9: return std::string("Def64:") + DeflateLevel(e.BitFlag, false);
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 93: return "Zstd";
    case 95: return "XZ";
    case 98: return "PPMd";
    default: {
      char buf[16];
      // Unlisted methods print zero-padded, e.g. method 7 as "Unk:007".
      std::snprintf(buf, sizeof buf, "Unk:%03u", static_cast<unsigned>(m));
      return buf;
    }
  }
}

std::string ZipInfoMethodName(const TEntryInfo& e) {
  // Cut to four characters to fit zipinfo's method column, which is also why "xz" is padded below.
  if (!e.MethodName.empty()) return e.MethodName.substr(0, 4);
  const std::uint16_t m = RealMethod(e);
  switch (m) {
    case 0: return "stor";
    case 1: return "shrk";
    case 2: case 3: case 4: case 5: return "re:" + std::to_string(m - 1);
    // Flag bit 1 picks 8 or 4 and bit 2 picks 3 or 2, e.g. flags 6 give "i8:3".
    case 6: return std::string("i") + ((e.BitFlag & 2) ? '8' : '4') + ":" + ((e.BitFlag & 4) ? '3' : '2');
    case 8: return std::string("def") + DeflateLevel(e.BitFlag, false);
    case 9: return std::string("d64") + DeflateLevel(e.BitFlag, false);
    case 12: return "bzp2";
    case 14: return "lzma";
    case 93: return "zstd";
    case 95: return "xz  ";
    case 98: return "ppmd";
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "u%03u", static_cast<unsigned>(m));
      return buf;
    }
  }
}

std::string EntryMethodName(const TEntryInfo& e) {
  if (!e.MethodName.empty()) return e.MethodName;
  auto name = [](std::uint16_t method) -> std::string {
    switch (method) {
      case 0: return "Stored";
      case 1: return "Shrunk";
      case 2: case 3: case 4: case 5: return "Reduce" + std::to_string(method - 1);
      case 6: return "Implode";
      case 7: return "Tokenize";
      case 8: return "Deflate";
      case 9: return "Deflate64";
      case 10: return "DCLImplode";
      case 12: return "BZip2";
      case 14: return "LZMA";
      case 16: return "CMPSC";
      case 18: return "Terse";
      case 19: return "LZ77";
      case 20: case 93: return "Zstandard";
      case 94: return "MP3";
      case 95: return "XZ";
      case 96: return "JPEG";
      case 97: return "WavPack";
      case 98: return "PPMd";
      case 99: return "AES";
      default: return "M" + std::to_string(method);
    }
  };
  // e.g. 256-bit AES over method 8 gives "AES-256 Deflate".
  if (e.AesKeyBits == 0) return name(e.Method);
  return "AES-" + std::to_string(e.AesKeyBits) + " " + name(e.AesMethod);
}

std::tm DosTime(std::uint32_t dos) {
  std::tm t{};
  // DOS fields are packed as year-since-1980, month, day, hour, minute and halved seconds; std::tm
  // counts years from 1900 and months from 0, hence the +80 and -1.
  t.tm_year = static_cast<int>(dos >> 25) + 80;
  t.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  t.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  t.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  t.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  t.tm_sec = static_cast<int>(dos & 0x1F) * 2;
  return t;
}

std::tm EntryLocalTime(const TEntryInfo& e) {
  // Without an exact time the DOS fields are returned as they are, already local calendar values.
  if (!e.HasModTime) return DosTime(e.DosDateTime);
  const auto seconds = static_cast<std::time_t>(e.ModTime);
  std::tm t{};
#ifdef _WIN32
  localtime_s(&t, &seconds);
#else
  localtime_r(&seconds, &t);
#endif
  return t;
}

std::int64_t EntryUnixTime(const TEntryInfo& e) {
  if (e.HasModTime) return e.ModTime;
  std::tm t = DosTime(e.DosDateTime);
  // DOS times carry no daylight-saving flag, so -1 leaves it to mktime.
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t));
}

int RatioPercent(std::int64_t unpacked, std::int64_t packed) {
  // Zero or negative sizes give 0 instead of dividing by zero; 1000 unpacked and 470 packed give
  // 53, and 1020 packed gives -2.
  if (unpacked <= 0) return 0;
  return static_cast<int>(std::lround(100.0 * static_cast<double>(unpacked - packed) / static_cast<double>(unpacked)));
}

// In tenths of a percent, cut toward zero.
int RatioPermille(std::int64_t unpacked, std::int64_t packed) {
  if (unpacked <= 0) return 0;
  // e.g. 1000 and 473 give 527, printed as 52.7%; negative ratios are cut toward zero too.
  return static_cast<int>(static_cast<double>(unpacked - packed) * 1000.0 / static_cast<double>(unpacked));
}

// zipinfo's whole percents: the tenths with a half added, cut toward zero.
int ZipInfoPercent(std::int64_t unpacked, std::int64_t packed) { return (RatioPermille(unpacked, packed) + 5) / 10; }

std::string ArchiveComment(const std::string& nativePath) {
  std::ifstream f(nativePath, std::ios::binary);
  if (!f) return {};
  f.seekg(0, std::ios::end);
  const auto size = static_cast<std::int64_t>(f.tellg());
  // The end record is 22 bytes plus a comment of at most 65535 bytes, so only this tail of the
  // file can hold it.
  const std::int64_t window = std::min<std::int64_t>(size, 22 + 65535);
  std::vector<char> tail(static_cast<std::size_t>(window));
  f.seekg(size - window);
  if (!f.read(tail.data(), window)) return {};
  // The last end record whose comment reaches exactly to the end of the file, else the last one.
  std::int64_t found = -1;
  // Scans backwards from the last place a 22-byte record fits; the comment length is the 16-bit
  // little-endian word at offset 20 of the record.
  for (std::int64_t i = window - 22; i >= 0; --i) {
    const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + i);
    if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) continue;
    const int length = p[20] | (p[21] << 8);
    if (i + 22 + length == window) {
      found = i;
      break;
    }
    if (found < 0) found = i;
  }
  if (found < 0) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + found);
  // The length is capped at the bytes left, so a fallback record whose comment claims more is cut
  // at the file's end.
  const std::int64_t length = std::min<std::int64_t>(p[20] | (p[21] << 8), window - found - 22);
  return std::string(tail.data() + found + 22, static_cast<std::size_t>(length));
}

bool IsEncrypted(const TEntryInfo& e) { return (e.BitFlag & 1) != 0; }

bool IsFolder(const TEntryInfo& e) {
  // Names ending in either slash count as folders.
  return !e.Name.empty() && (e.Name.back() == '\\' || e.Name.back() == '/');
}

int HostSystem(const TEntryInfo& e) { return e.VersionMadeBy >> 8; }

}  // namespace nq::tools
