#include "engine/unzip.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/crypto/zip_cipher.h"
#include "engine/engine_messages.h"
#include "engine/path_parts.h"
#include "engine/stored_names.h"
#include "os/os.h"

namespace nq::engine {

TUnZip::TUnZip() = default;
TUnZip::~TUnZip() = default;

void TUnZip::SetZipCmntBufSize(std::int32_t value) {
  ZipCmntBufSize_ = std::clamp<std::int32_t>(value, 2000, 32767);
}

std::string TUnZip::NormalizeStoredName(const std::string& raw, bool translateOem,
                                        std::uint16_t bitFlag, int hostSystem) const {
  bool utf8 = (bitFlag & kFlagUtf8Name) != 0;
  if (!utf8 && hostSystem >= 0 && !HostUsesOemNames(static_cast<std::uint8_t>(hostSystem)))
    utf8 = IsValidUtf8(raw);
  return engine::NormalizeStoredName(raw, translateOem, utf8, OemCodePage);
}

void TUnZip::BuildOutputName(const std::string& storedName) {
  if (storedName.empty()) {
    FileName_.clear();
    return;
  }
  if (ExtractDir_.empty()) SetExtractDir("");
  if (ExtractDir_.empty()) SetExtractDir(os::CurrentFolder());
  FileName_ = BuildOutputPath(storedName, ExtractDir_, UseStoredDirs);
}

bool TUnZip::OutputNameIsSafe() {
  if (OutputNameUsable()) return true;
  ReportError(StoredName_, "", VolumeName_, kMsgInvalidFileName);
  return false;
}

bool TUnZip::OutputNameUsable() const {
  // Both the name as stored and the part of it that lands below ExtractDir ("C:..\x" becomes
  // "..\x" once its drive is dropped).
  const std::string_view dropped = DropDriveOrRoot(StoredName_);
  const std::string_view placed = UseStoredDirs ? dropped : std::string_view(StoredName_);
  // A ":" left after the drive names no file on Windows ("a.txt:x" is a stream of a.txt).
  const bool colonLeft = dropped.find(':') != std::string_view::npos;
  // Each component must name an ordinary file or folder: on Windows a device name ("CON",
  // "nul.txt") would reach the device, and a trailing dot or space another file.
  bool usable = true;
  const std::string leaf = NamePart(dropped);
  const std::string_view written = UseStoredDirs ? dropped : std::string_view(leaf);
  for (std::size_t start = 0; usable && start <= written.size();) {
    const std::size_t end = std::min(written.find('\\', start), written.size());
    usable = os::IsUsableFileName(written.substr(start, end - start));
    start = end + 1;
  }
  return usable && !ClimbsOutOfTarget(StoredName_) && !ClimbsOutOfTarget(placed) && !colonLeft;
}

std::uint32_t TUnZip::EncryptionHeaderSize() const {
  if (!AesEntry_) return 12;
  return static_cast<std::uint32_t>(LocalDetails_.Aes.SaltLength() + codecs::kAesVerifierLength);
}

bool TUnZip::CheckPasswordHeader(std::uint8_t* buffer) {
  if (Password_.empty()) return false;
  if (AesEntry_) {
    // The verifier is the quick test; a password that passes it by chance fails the
    // authentication code at the end of the entry.
    return Run().Aes.Begin(LocalDetails_.Aes, Password_,
                           std::span<const std::uint8_t>(buffer + 12, EncryptionHeaderSize()),
                           AesEncrypted_);
  }
  codecs::Keys& keys = Run().CipherKeys;
  codecs::InitKeys(keys, Password_);
  std::copy(buffer + 12, buffer + 24, buffer);
  codecs::DecipherBuffer(keys, buffer, 12);
  const archive::LocalFileHeader& local = LocalHeader;
  const std::uint8_t expected =
      (local.BitFlag() & 0x0008) ? static_cast<std::uint8_t>((local.DosDateTime() & 0xFFFF) >> 8)
                                 : static_cast<std::uint8_t>(local.Crc32() >> 24);
  return buffer[11] == expected;
}

void TUnZip::ExtractEntry(std::int32_t index, std::uint32_t attributes) {
  EntryIndex_ = index;
  if (!OutputNameIsSafe()) {
    SkipEntryProgress();
    return;
  }
  const TEntryNature nature = NatureOf(attributes);
  attributes = AttributesFor(nature, attributes);
  const bool isFolder = nature.What == TEntryNature::Folder;
  UnixMode_ = nature.UnixMode;
  LinkEntry_ = nature.What == TEntryNature::Link && OutputKind_ == okFile;
  if (!BeginEntry(isFolder)) {
    SkipEntryProgress();
    return;
  }
  // Whether this entry's data is passed over: no password fits (for the rest of the run), or
  // its encryption header is cut short (this entry alone).
  bool skipData = false;
  Run().Aes.End();
  EntryWritten_ = 0;
  DiskFullInEntry_ = false;
  WriteFailedInEntry_ = false;
  AesEntry_ = false;
  HasExactTime_ = LocalDetails_.HasModTime;
  ExactTime_ = LocalDetails_.ModTime;
  ExactNanos_ = LocalDetails_.ModTimeNanos;
  if (isFolder) {
    Encrypted_ = false;
  } else {
    Encrypted_ = (Run().Header.BitFlag & 1) != 0;
    if (Encrypted_ && Run().Header.Method == codecs::kMethodWinZipAes) {
      // Without a usable AES block the entry is left to the method dispatch, which names the
      // method unsupported.
      AesEntry_ = LocalDetails_.HasAes && LocalDetails_.Aes.Valid();
      Encrypted_ = AesEntry_;
      AesEncrypted_ = std::max<std::int64_t>(
          0, Run().Header.PackedSize - static_cast<std::int64_t>(LocalDetails_.Aes.Overhead()));
    }
    if (Encrypted_ && !PasswordFailed_) {
      switch (CheckPassword()) {
        case TPasswordCheck::Fits: break;
        case TPasswordCheck::NoPasswordFits: PasswordFailed_ = true; break;
        case TPasswordCheck::HeaderShort: skipData = true; break;
      }
    }
    skipData = skipData || (Encrypted_ && PasswordFailed_);
    if (AesEntry_ && !skipData) AesDataStart_ = ArchiveStream_->Position();
  }

  bool decoded = false;
  bool opened = false;
  try {
    if (ArcType() == archive::atJar || ArcType() == archive::atJarExe)
      attributes = (!FileName_.empty() && FileName_.back() == '\\') ? os::faDirectory : os::faArchive;

    if (attributes & os::faDirectory) {
      RememberFolder(FileName_, LocalHeader.DosDateTime());
      if (!(CreateStoredDirs && OutputKind_ == okFile && !ForceFolderBelow(ExtractDir_, FileName_))) {
        Run().CrcState = LocalHeader.Crc32();
        decoded = true;
      }
    } else if (skipData) {
      --Count_;
      SkipEntryProgress();
    } else if (!(opened = OpenOutput())) {
      // A name the system cannot hold is said so; it is never cut to fit.
      // The system's own words name the cause (permission denied, read-only file system, ...).
      ReportError(FileName_, os::LastErrorText(), VolumeName_,
                  os::LastError() == os::IoError::NameTooLong ? kMsgNameTooLong : kMsgErrorOpening);
      SkipEntryProgress();
      --Count_;
    } else {
      // Sizes and CRC kept in a data descriptor: the central directory's CRC applies.
      if (CentralHeader.PackedSize() != 0 && LocalHeader.Crc32() == 0)
        archive::PutLe32(LocalHeader.Mutable(), 14, CentralHeader.Crc32());
      decoded = true;
      const bool large = Threads > 1 && Run().Header.UnpackedSize >= kPipeMinimum;
      Run().DecoderThreads = large ? Threads : 1;
      if (large) StartPipe();
      try {
        if (AesEntry_) {
          DecodeAesEntry();
        } else {
          codecs::DecodeEntry(*this, Run().Header);
        }
      } catch (...) {
        // The output is still finished below; the CRC verdict judges what was written.
      }
      FinishPipe();
      Run().CrcState ^= 0xFFFFFFFFu;
      // A streamed entry's CRC (and where the next record starts) follow its data.
      if (Streamed_ && !Run().DataError && !FinishStreamedData()) decoded = false;
      if (Run().DataError) decoded = false;  // reported; the CRC of the output cannot save it
      // Output that did not reach the file fails the entry, whatever its CRC says.
      if (WriteFailedInEntry_) decoded = false;
      // An AES entry that cannot be deciphered has nothing to offer the CRC verdict (AE-2
      // stores a CRC of 0, which the CRC of no output would match).
      if (Run().Header.Method == codecs::kMethodWinZipAes && !AesEntry_) decoded = false;
      if (AesEntry_) {
        if (!FinishAesEntry()) {
          ReportError(FileName_, "", VolumeName_, kMsgAesAuthFailed);
          decoded = false;
        } else if (LocalDetails_.Aes.Version == 2) {
          // AE-2 stores no CRC: the authentication code is the check, with the whole output.
          if (EntryWritten_ == Run().Header.UnpackedSize)
            Run().CrcState = LocalHeader.Crc32();
          else
            decoded = false;
        }
      }
    }
  } catch (...) {
    // Contained: the entry ends and the next one begins.
  }
  if (skipData) FileName_ = StoredName_;
  if (opened) {
    try {
      // A close that fails loses what the system still held: the entry cannot pass.
      if (!EndEntry(FileName_, attributes, LocalHeader.DosDateTime())) decoded = false;
    } catch (...) {
    }
  }
  Run().Aes.End();
  const std::uint32_t stored = LocalHeader.Crc32();
  // An entry that was not decoded can never pass.
  if (!decoded) Run().CrcState = stored ^ 1u;
  if (opened) {
    const std::uint32_t reg = Run().CrcState;
    const bool good = !GetCancel() && (stored == reg || stored == (reg ^ 0xFFFFFFFFu));
    // Only a checked entry replaces what was there; one that cannot be put in place fails.
    try {
      const bool direct = !WritingBeside();  // nothing stood there before
      if (!CommitOutput(good)) Run().CrcState = stored ^ 1u;
      // A new file cut short by a full disk holds nothing of use and takes the space others need;
      // one cut short by the end of a stream is never completed by another run.
      const bool cutShort = DiskFullInEntry_ || (Streamed_ && StreamEnded());
      if (!good && direct && cutShort && !WriteInPlace && OutputKind_ == okFile) os::DeleteFile(FileName_);
    } catch (...) {
    }
  }
  LinkEntry_ = false;
  try {
    VerifyEntry(32, stored);
  } catch (...) {
  }
}

TEntryNature TUnZip::NatureOf(std::uint32_t attributes) const {
  const codecs::DecodeHeader& h = Run().Header;
  const int host = CentralHeader.Signature() != 0 ? CentralHeader.VersionMadeBy() >> 8 : -1;
  // A name ending in "\" is a folder, as every tool takes it ("\" alone names nothing).
  const bool namedFolder = StoredName_.ends_with('\\') &&
                           StoredName_.find_first_not_of('\\') != std::string::npos;
  TEntryNature n = EntryNatureOf(host, attributes, namedFolder,
                                 h.PackedSize > 0 || h.UnpackedSize > 0, KeepSetuid);
  // A link's data is its target: anything longer than a path is not a link.
  if (n.What == TEntryNature::Link && h.UnpackedSize > kMaxLinkTarget) {
    n.What = TEntryNature::File;
    n.Odd = true;
    n.UnixMode = 0;
  }
  return n;
}

std::uint32_t TUnZip::AttributesFor(const TEntryNature& nature, std::uint32_t attributes) {
  if (nature.What == TEntryNature::Folder) return attributes | os::faDirectory;
  attributes &= ~os::faDirectory;
  // Contradictory attributes are not applied: the file gets ordinary ones.
  return nature.Odd ? os::faArchive : attributes;
}

void TUnZip::DecodeAesEntry() {
  // The real method decodes the deciphered bytes; the AES stream stands in for the
  // traditional cipher, and its clamp ends the input before the authentication code.
  codecs::DecodeHeader header = Run().Header;
  header.Method = LocalDetails_.Aes.Method;
  header.BitFlag = static_cast<std::uint16_t>(header.BitFlag & ~1u);
  header.PackedSize = AesEncrypted_;
  codecs::DecodeEntry(*this, header);
}

bool TUnZip::FinishAesEntry() {
  codecs::WinZipAesStream& aes = Run().Aes;
  if (!aes.Active() || !ArchiveStream_) return false;
  // The decoder may have stopped early, or read ahead and given bytes back: the rest of the
  // encrypted data is authenticated as it stands in the archive.
  ArchiveStream_->Seek(AesDataStart_ + (AesEncrypted_ - aes.Remaining()), os::soBeginning);
  std::vector<std::uint8_t> buffer(32768);
  while (aes.Remaining() > 0) {
    const std::uint32_t n = ReadRaw(buffer.data(), aes.Clamp(32768));
    if (n == 0) break;
    aes.Authenticate(buffer.data(), n);
  }
  std::array<std::uint8_t, codecs::kAesAuthCodeLength> code{};
  const bool matches = ReadRaw(code.data(), static_cast<std::uint32_t>(code.size())) == code.size() &&
                       aes.CodeMatches(code);
  aes.End();
  return matches;
}

}  // namespace nq::engine
