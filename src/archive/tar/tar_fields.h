// The fields of a tar header block: octal (or base-256) numbers, names, the checksum, and the
// records of a pax extended header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nq::archive::tar {

inline constexpr std::size_t kBlock = 512;

// An octal number led by spaces and ended by NUL or space, or a GNU base-256 number (first
// byte with bit 7 set). False for anything else.
bool ParseNumber(std::span<const std::uint8_t> field, std::int64_t& value);
// The bytes up to the first NUL.
std::string FieldText(std::span<const std::uint8_t> field);
bool ChecksumFits(std::span<const std::uint8_t> block);
bool AllZero(std::span<const std::uint8_t> block);

// The records "LEN key=value\n" in order; false when they do not parse.
bool ParsePaxRecords(std::string_view data, std::vector<std::pair<std::string, std::string>>& records);
// "1234", "-5", "1234.5678": seconds and nanoseconds; false for anything else.
bool ParsePaxTime(std::string_view text, std::int64_t& seconds, std::uint32_t& nanos);
bool ParseDecimal(std::string_view text, std::int64_t& value);

// A name as UTF-8: kept when it is UTF-8 already, else taken as Latin-1.
std::string NameToUtf8(const std::string& raw);

}  // namespace nq::archive::tar
