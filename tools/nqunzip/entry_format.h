// The values the listings print, formatted as unzip and zipinfo print them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/unzip.h"

namespace nq::tools {

// unzip -v's method column ("Stored", "Defl:N", ...) and zipinfo's ("stor", "defN", ...).
std::string VerboseMethodName(const nq::engine::TEntryInfo& e);
std::string ZipInfoMethodName(const nq::engine::TEntryInfo& e);
// The name the -l --json output has always used ("Deflate", "AES-256 Deflate", ...).
std::string EntryMethodName(const nq::engine::TEntryInfo& e);
// The entry's modification time as the seconds of the local calendar (the exact time when the
// entry has one, else its DOS date-time).
std::tm EntryLocalTime(const nq::engine::TEntryInfo& e);
// The entry's time as a point in time, for comparing with a file's.
std::int64_t EntryUnixTime(const nq::engine::TEntryInfo& e);
std::tm DosTime(std::uint32_t dos);
// Compression ratio in whole percent, as unzip rounds it ("53%", "-2%").
int RatioPercent(std::int64_t unpacked, std::int64_t packed);
// The same in tenths, zipinfo's totals ("52.7%"), and zipinfo's whole percents.
int RatioPermille(std::int64_t unpacked, std::int64_t packed);
int ZipInfoPercent(std::int64_t unpacked, std::int64_t packed);
// The archive comment (raw bytes); empty when there is none.
std::string ArchiveComment(const std::string& nativePath);
bool IsEncrypted(const nq::engine::TEntryInfo& e);
bool IsFolder(const nq::engine::TEntryInfo& e);
// The host system of the entry's writer (the high byte of "version made by").
int HostSystem(const nq::engine::TEntryInfo& e);

}  // namespace nq::tools
