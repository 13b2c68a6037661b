// The install record is trusted only from where this installer wrote it: its SHA-256 is kept in
// the uninstall entry (HKLM, writable by administrators only), and a record whose digest does
// not match - one planted in the product folder, or edited since - is not used.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "installer/install_journal.h"
#include "installer/platform.h"

namespace nq::installer {

// The uninstall entry's value holding the record's digest.
inline constexpr std::string_view kRecordDigestValue = "InstallRecordSHA256";

std::string Sha256Hex(const void* data, std::size_t size);
// The digest of a file's bytes; empty when it cannot be read.
std::string FileSha256Hex(const std::string& path);

enum class RecordTrust { Missing, Trusted, Untrusted };
// Reads the record at `path`; Trusted (with its text) only when the uninstall entry holds its
// digest.
RecordTrust ReadTrustedRecord(Registry& registry, const std::string& path, std::string& text);

// Writes the record anew at `path` (an existing file or link there is removed first, never
// written through) and its digest into the uninstall entry; false when either fails.
bool WriteTrustedRecord(Registry& registry, InstallJournal& journal, const std::string& path,
                        const std::string& text);

}  // namespace nq::installer
