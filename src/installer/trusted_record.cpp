/*
 * Keeps the install record's text in a file and its SHA-256 in the product's uninstall entry under
 * HKLM, and accepts the file back only when the two agree. WriteTrustedRecord replaces the file,
 * then stores the digest of the text it wrote. ReadTrustedRecord rehashes the file and compares
 * the result with that stored value. Digests travel as lowercase hex strings built by Sha256Hex.
 */
#include "installer/trusted_record.h"

#include "installer/system_integration.h"
#include "codecs/crypto/sha256.h"
#include "os/os.h"

namespace nq::installer {
namespace {

std::string EntryKey() {
  return std::string(kUninstallKey) + "\\" + std::string(kProductKeyName);
}

}  // namespace

std::string Sha256Hex(const void* data, std::size_t size) {
  codecs::Sha256 sha;
  sha.Update(data, size);
  const codecs::Sha256::Digest digest = sha.Finish();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte becomes two lowercase hex digits, high nibble first, so byte 0x3A becomes "3a" and a
  // 32-byte digest gives 64 characters.
  for (std::uint8_t b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

std::string FileSha256Hex(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!os::ReadWholeFile(path, bytes)) return {};
  return Sha256Hex(bytes.data(), bytes.size());
}

RecordTrust ReadTrustedRecord(Registry& registry, const std::string& path, std::string& text) {
  std::vector<std::uint8_t> bytes;
  // An absent or unreadable file is Missing before the registry is consulted.
  if (!os::FileExists(path) || !os::ReadWholeFile(path, bytes)) return RecordTrust::Missing;
  const std::optional<std::string> expected =
      registry.ReadString(RegistryRoot::LocalMachine, EntryKey(), kRecordDigestValue);
  // A missing stored digest counts the same as a mismatch. The text is left untouched on every
  // outcome except Trusted.
  if (!expected || *expected != Sha256Hex(bytes.data(), bytes.size())) {
    return RecordTrust::Untrusted;
  }
  text.assign(bytes.begin(), bytes.end());
  return RecordTrust::Trusted;
}

bool WriteTrustedRecord(Registry& registry, InstallJournal& journal, const std::string& path,
                        const std::string& text) {
  journal.KeepFile(path);
  // An existing file first has its attributes reduced to archive alone, so a read-only flag cannot
  // block the delete.
  if (os::GetFileAttributes(path) != os::kNoAttributes) {
    os::SetFileAttributes(path, os::faArchive);
    if (!os::DeleteFile(path)) return false;
  }
  // A new file only: anything planted at this name has just been removed.
  const os::FileHandle h = os::FileOpen(path, os::fmCreateNew);
  if (h == os::kInvalidHandle) return false;
  // Empty text writes nothing and still succeeds; otherwise the whole size must be written in one
  // call.
  bool ok = text.empty() ||
            os::FileWrite(h, text.data(), static_cast<std::uint32_t>(text.size())) ==
                static_cast<std::int32_t>(text.size());
  // Close is attempted even after a failed write, and either failure returns false before the
  // digest is stored, so no digest is written for an incomplete file.
  ok = os::FileClose(h) && ok;
  if (!ok) return false;
  return registry.WriteString(RegistryRoot::LocalMachine, EntryKey(), kRecordDigestValue,
                              Sha256Hex(text.data(), text.size()));
}

}  // namespace nq::installer
