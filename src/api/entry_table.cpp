/*
 * Builds and queries the compact directory. Add packs each entry into a fixed row and appends its
 * name to the current name chunk. Finish then sorts an index of row numbers by name, which Find
 * and Occurrence search, so both depend on Finish having run. The case-folded index is built only
 * on the first case-insensitive Find. Get expands a row back into the public Entry, decoding its
 * sizes, DOS time, mode, folder and link type, and encryption.
 */
#include "api/entry_table.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <string>

namespace nq::api {
namespace {

constexpr std::uint16_t kMethodAes = 99;
constexpr int kHostUnix = 3;

// Folds only ASCII letters; every other byte, including those of UTF-8 sequences, compares as it
// is.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Orders by folded bytes taken as unsigned, then puts a shorter prefix first, so "ab" sorts before
// "AbC" and "ABC" equals "abc".
int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A DOS date-time (date in the high word) as seconds since 1970, taken as UTC.
std::chrono::system_clock::time_point FromDos(std::uint32_t stamp) {
  std::tm t{};
  t.tm_year = static_cast<int>((stamp >> 25) & 0x7f) + 80;
  // Month 0 and day 0 cannot occur in a valid stamp; they are clamped to January and the first day
  // rather than rejected.
  t.tm_mon = std::max(0, static_cast<int>((stamp >> 21) & 0x0f) - 1);
  t.tm_mday = std::max(1, static_cast<int>((stamp >> 16) & 0x1f));
  t.tm_hour = static_cast<int>((stamp >> 11) & 0x1f);
  t.tm_min = static_cast<int>((stamp >> 5) & 0x3f);
  t.tm_sec = static_cast<int>((stamp & 0x1f) * 2);
  // Days from the civil date, so that no time zone of the process takes part.
  const int y = t.tm_year + 1900 - (t.tm_mon < 2 ? 1 : 0);
  // Worked case, 1 January 1980: y=1979, era 4, yoe 379, m=1, doy 306, doe 138732, so days =
  // 584388 + 138732 - 719468 = 3652, exactly ten years after 1970 with two leap days.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int m = t.tm_mon + 1;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
  const long long seconds = days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

}  // namespace

// Methods 2 to 5 share one name and 20 and 93 both map to zstd; any other number gets "method N".
std::string MethodName(std::uint16_t method) {
  switch (method) {
    case 0: return "store";
    case 1: return "shrink";
    case 2: case 3: case 4: case 5: return "reduce";
    case 6: return "implode";
    case 8: return "deflate";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "lzma";
    case 20: case 93: return "zstd";
    case 95: return "xz";
    case 98: return "ppmd";
    case kMethodAes: return "aes";
    default: return "method " + std::to_string(method);
  }
}

void EntryTable::Add(const engine::TEntryInfo& info) {
  // These limits are what the packed row can hold: a name length must fit 16 bits and the row
  // count 32 bits.
  if (info.Name.size() > 0xFFFF || rows_.size() >= 0xFFFFFFFFu) throw std::length_error("directory too large");
  // A size is kept in 40 bits, 32 low plus 8 high, so anything at or above 2^40 is refused, and so
  // is a negative size.
  constexpr std::int64_t kLargest = (std::int64_t{1} << 40) - 1;
  if (info.PackedSize < 0 || info.UnpackedSize < 0 || info.PackedSize > kLargest || info.UnpackedSize > kLargest)
    throw std::length_error("an entry larger than 1 TiB");
  // A name never straddles two chunks: when it would overflow the current one a new chunk begins,
  // so Name can slice a single string. Capping at 4096 chunks of 2^20 bytes keeps nameStart below
  // 2^32.
  if (names_.empty() || names_.back().size() + info.Name.size() > kChunk) {
    if (names_.size() >= 4096) throw std::length_error("directory too large");
    names_.emplace_back();
    names_.back().reserve(kChunk);
  }
  std::string& chunk = names_.back();
  Row row{};
  row.nameStart = static_cast<std::uint32_t>((names_.size() - 1) * kChunk + chunk.size());
  row.nameLength = static_cast<std::uint16_t>(info.Name.size());
  // Backslashes become "/", so Name, Find and Occurrence only ever see "/" separators.
  for (char c : info.Name) chunk.push_back(c == '\\' ? '/' : c);
  row.packedLow = static_cast<std::uint32_t>(info.PackedSize);
  // Example: a size of 0x123456789 is stored as low 0x23456789 and high 0x01.
  row.packedHigh = static_cast<std::uint8_t>(static_cast<std::uint64_t>(info.PackedSize) >> 32);
  row.unpackedLow = static_cast<std::uint32_t>(info.UnpackedSize);
  row.unpackedHigh = static_cast<std::uint8_t>(static_cast<std::uint64_t>(info.UnpackedSize) >> 32);
  row.dosTime = info.DosDateTime;
  row.crc = info.Crc32;
  row.attributes = info.ExternalAttributes;
  // Key sizes 128, 192 and 256 become codes 1 to 3, placed in bits 1 and 2 of kind; any other key
  // size gives 0.
  const int aesCode = info.AesKeyBits == 128 ? 1 : info.AesKeyBits == 192 ? 2 : info.AesKeyBits == 256 ? 3 : 0;
  const bool aes = info.Method == kMethodAes;
  // An AES entry with a known key size records the method it wraps; with an unknown key size the
  // number 99 is kept.
  row.method = aes && aesCode != 0 ? info.AesMethod : info.Method;
  row.kind = static_cast<std::uint8_t>((info.BitFlag & 1) | (aesCode << 1) | (aes ? kAes : 0) |
                                       (info.HostSystem == kHostUnix ? kUnixHost : 0));
  // Keyed by the row number this entry is about to take, which is the index Get later receives.
  if (!info.Comment.empty()) comments_.emplace(static_cast<std::uint32_t>(rows_.size()), info.Comment);
  rows_.push_back(row);
}

void EntryTable::Finish() {
  if (!names_.empty()) names_.back().shrink_to_fit();
  byName_.resize(rows_.size());
  for (std::uint32_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
  // Equal names stay in directory order (a plain sort with the position as tie-break needs no
  // buffer, unlike a stable one).
  std::sort(byName_.begin(), byName_.end(), [this](std::uint32_t a, std::uint32_t b) {
    // Plain byte comparison, the same order as the operator< used by the lower_bound searches in
    // Find and Occurrence.
    const int order = Name(a).compare(Name(b));
    return order != 0 ? order < 0 : a < b;
  });
}

std::string_view EntryTable::Name(std::size_t index) const {
  const Row& row = rows_[index];
  // nameStart splits into a chunk number and an offset; for example 0x100005 is offset 5 in chunk
  // 1.
  return std::string_view(names_[row.nameStart / kChunk]).substr(row.nameStart % kChunk, row.nameLength);
}

// Counts the index slots from the first one holding this name up to the row itself; because equal
// names are ordered by position, that count is the number of earlier rows with this name. The walk
// is linear in the number of duplicates.
std::size_t EntryTable::Occurrence(std::size_t index) const {
  const std::string_view name = Name(index);
  auto first = std::lower_bound(byName_.begin(), byName_.end(), name,
                                [this](std::uint32_t i, std::string_view n) { return Name(i) < n; });
  std::size_t before = 0;
  for (auto it = first; it != byName_.end() && *it != index; ++it) ++before;
  return before;
}

std::optional<std::size_t> EntryTable::Find(std::string_view name, bool ignoreCase) const {
  if (!ignoreCase) {
    // Because ties are ordered by index, a name that occurs more than once yields its first
    // occurrence in directory order.
    auto it = std::lower_bound(byName_.begin(), byName_.end(), name,
                               [this](std::uint32_t i, std::string_view n) { return Name(i) < n; });
    if (it != byName_.end() && Name(*it) == name) return *it;
    return std::nullopt;
  }
  // The sizes differ only before the first case-insensitive call; the member is mutable so that
  // this const lookup can fill it.
  if (byFoldedName_.size() != rows_.size()) {
    byFoldedName_.resize(rows_.size());
    for (std::uint32_t i = 0; i < byFoldedName_.size(); ++i) byFoldedName_[i] = i;
    std::sort(byFoldedName_.begin(), byFoldedName_.end(), [this](std::uint32_t a, std::uint32_t b) {
      const int order = CompareFolded(Name(a), Name(b));
      return order != 0 ? order < 0 : a < b;
    });
  }
  auto it = std::lower_bound(byFoldedName_.begin(), byFoldedName_.end(), name,
                             [this](std::uint32_t i, std::string_view n) { return CompareFolded(Name(i), n) < 0; });
  if (it != byFoldedName_.end() && CompareFolded(Name(*it), name) == 0) return *it;
  return std::nullopt;
}

Entry EntryTable::Get(std::size_t index) const {
  // Only Get checks its index; Name and Occurrence take it as valid.
  if (index >= rows_.size()) throw std::out_of_range("nq::Archive: no entry at this index");
  const Row& row = rows_[index];
  Entry e;
  e.index = index;
  e.name = std::string(Name(index));
  const int aesCode = row.kind >> 1;
  e.size = (static_cast<std::uint64_t>(row.unpackedHigh) << 32) | row.unpackedLow;
  e.packed_size = (static_cast<std::uint64_t>(row.packedHigh) << 32) | row.packedLow;
  e.crc32 = row.crc;
  e.method_id = row.method;
  e.method = MethodName(e.method_id);
  e.mtime = FromDos(row.dosTime);
  e.external_attributes = row.attributes;
  // Unix writers keep the mode in the high half of the attributes.
  if (row.kind & kUnixHost) e.mode = row.attributes >> 16;
  const std::uint32_t type = e.mode & 0170000;
  // Any one of three signs marks a folder: a trailing "/", the DOS directory attribute 0x10, or a
  // Unix directory type in the mode.
  e.is_folder = (!e.name.empty() && e.name.back() == '/') || (row.attributes & 0x10) != 0 || type == 0040000;
  e.is_symlink = type == 0120000;
  if (row.kind & kAes) {
    e.encryption = aesCode == 1 ? Encryption::aes128 : aesCode == 2 ? Encryption::aes192 : Encryption::aes256;
  } else if (row.kind & kEncrypted) {
    e.encryption = Encryption::zip_crypto;
  }
  // The map holds only rows that have a comment; every other entry keeps an empty comment.
  if (auto it = comments_.find(static_cast<std::uint32_t>(index)); it != comments_.end()) e.comment = it->second;
  return e;
}

}  // namespace nq::api
