/*
 * Decodes the parts of tar headers: numeric fields in octal or base-256, NUL-ended text, the
 * header checksum under both byte signednesses, pax decimals, times and "LEN key=value\n" records,
 * and names turned into UTF-8. Each function stands alone and reports failure by returning false.
 */
#include "archive/tar/tar_fields.h"

#include <algorithm>
#include <limits>

namespace nq::archive::tar {

// Base-256 example: 80 00 00 00 00 00 01 00 gives 256. For negatives, v starts as all ones, so FF
// FF FF FF FF FF FF FE gives -2.
bool ParseNumber(std::span<const std::uint8_t> field, std::int64_t& value) {
  value = 0;
  if (field.empty()) return false;
  if (field[0] & 0x80) {
    // Base-256, big-endian; 0xFF starts a negative number.
    const bool negative = field[0] == 0xFF;
    std::uint64_t v = negative ? ~std::uint64_t{0} : 0;
    v = (v << 7) | (field[0] & 0x7F);
    for (std::size_t i = 1; i < field.size(); ++i) {
      // Another 8-bit shift would push a set bit past bit 62.
      if (!negative && (v >> 55) != 0) return false;  // beyond 63 bits
      v = (v << 8) | field[i];
    }
    value = static_cast<std::int64_t>(v);
    return true;
  }
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool digits = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Past max >> 3, multiplying by 8 would overflow.
    if (value > (std::numeric_limits<std::int64_t>::max() >> 3)) return false;
    value = value * 8 + (field[i] - '0');
    digits = true;
  }
  // Ended by NUL or space (or the field's end); an empty field is 0.
  for (; i < field.size(); ++i) {
    if (field[i] != 0 && field[i] != ' ') return false;
  }
  (void)digits;
  return true;
}

std::string FieldText(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), 0);
  return std::string(field.begin(), end);
}

bool AllZero(std::span<const std::uint8_t> block) {
  return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

// The checksum field at 148..155 is summed as eight spaces, 256 in all, and the stored value is
// read as octal.
bool ChecksumFits(std::span<const std::uint8_t> block) {
  if (block.size() < kBlock) return false;
  std::int64_t stored = 0;
  if (!ParseNumber(block.subspan(148, 8), stored)) return false;
  std::int64_t unsignedSum = 0, signedSum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::uint8_t b = (i >= 148 && i < 156) ? ' ' : block[i];
    unsignedSum += b;
    signedSum += static_cast<std::int8_t>(b);
  }
  // Some old writers summed signed bytes.
  return stored == unsignedSum || stored == signedSum;
}

// Empty text, a lone "-", a leading "+" or any non-digit gives false. The bound is checked before
// each multiply.
bool ParseDecimal(std::string_view text, std::int64_t& value) {
  value = 0;
  bool negative = false;
  std::size_t i = 0;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return false;
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  return true;
}

bool ParsePaxTime(std::string_view text, std::int64_t& seconds, std::uint32_t& nanos) {
  nanos = 0;
  const std::size_t dot = text.find('.');
  if (!ParseDecimal(text.substr(0, dot), seconds)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view fraction = text.substr(dot + 1);
  // Fraction digits count from tenths down; past the ninth digit scale is 0, so further digits add
  // nothing. "1234.5678" gives 1234 s and 567800000 ns, and "-0.5" gives -1 s and 500000000 ns.
  std::uint32_t scale = 100000000;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    nanos += static_cast<std::uint32_t>(c - '0') * scale;
    scale /= 10;
  }
  // -1.25 is 1.25 seconds before the epoch: -2 seconds and 0.75.
  if (text.starts_with('-') && nanos > 0) {
    seconds -= 1;
    nanos = 1000000000u - nanos;
  }
  return true;
}

// Each length counts the whole record, digits, space and newline: "8 a=bcd\n" gives key "a" and
// value "bcd".
bool ParsePaxRecords(std::string_view data, std::vector<std::pair<std::string, std::string>>& records) {
  std::size_t at = 0;
  while (at < data.size()) {
    if (data[at] == 0) break;  // padding
    const std::size_t space = data.find(' ', at);
    if (space == std::string_view::npos) return false;
    std::int64_t length = 0;
    // The length must fit the remaining data and exceed the digits plus the space, so that the
    // record is never empty.
    if (!ParseDecimal(data.substr(at, space - at), length) || length <= 0 ||
        static_cast<std::size_t>(length) > data.size() - at || length <= static_cast<std::int64_t>(space - at + 1))
      return false;
    const std::string_view record = data.substr(space + 1, static_cast<std::size_t>(length) - (space - at) - 1);
    if (record.empty() || record.back() != '\n') return false;
    const std::size_t eq = record.find('=');
    if (eq == std::string_view::npos) return false;
    records.emplace_back(std::string(record.substr(0, eq)),
                         std::string(record.substr(eq + 1, record.size() - eq - 2)));
    at += static_cast<std::size_t>(length);
  }
  return true;
}

namespace {
// The lead byte's form sets a length of 1 to 4 bytes, and each following byte must look like
// 10xxxxxx. A sequence cut short by the end fails.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}
}  // namespace

std::string NameToUtf8(const std::string& raw) {
  if (IsUtf8(raw)) return raw;
  std::string out;
  // Each byte is taken as Latin-1: 0xE9 becomes 0xC3 0xA9.
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace nq::archive::tar
