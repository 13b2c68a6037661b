/*
 * Identifies the archive a TArchiveRoot is given, either a file path or a caller's byte source,
 * and records the kind, date and volume naming it finds. Paths go through IdentifyOpenFile, which
 * wraps the open handle in a FileByteSource and calls Identify with DecideVolumeKind as the
 * callback for split or spanned sets. Random-access sources call Identify with a callback that
 * always answers atNA, and forward-only sources are only sniffed by IdentifyStream. SetArcType
 * repeats whichever route the current path or source took.
 */
#include "archive/archive_root.h"

#include <algorithm>
#include <cctype>

#include "archive/scrambled_records.h"
#include "archive/volume_naming.h"

namespace nq::archive {
namespace {

// The first word of a volume label, upper-cased.
std::string LabelHead(const std::string& label) {
  // Takes everything up to the first space; a label without a space is taken whole, since npos
  // makes substr run to the end.
  std::string head = label.substr(0, label.find(' '));
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head;
}

}  // namespace

TArchiveRoot::TArchiveRoot() : ScrambleKeys_(ScrambleStartKeys()) {}

void TArchiveRoot::SetArchiveFile(const std::string& path) {
  // A path replaces any source, so later SetArcType calls reopen the file rather than the old
  // source.
  Source_.reset();
  if (path.empty() || !os::FileExists(path)) {
    ArcType_ = atNA;
    ArchiveFile_.clear();
    return;
  }
  ArchiveFile_ = path;
  // Separators are turned to backslashes before the file is opened and stored.
  std::replace(ArchiveFile_.begin(), ArchiveFile_.end(), '/', '\\');
  os::File file(ArchiveFile_, os::fmOpenRead | os::fmShareDenyNone);
  if (!file.IsOpen()) {
    ArcType_ = atNA;
    return;
  }
  IdentifyOpenFile(file.Handle());
}

void TArchiveRoot::SetArchiveSource(std::shared_ptr<ByteSource> source, const std::string& name) {
  Source_ = std::move(source);
  ArchiveFile_ = name;
  // A source has no file date, so the default is set here; IdentifyOpenFile is not reached on this
  // route.
  ArchiveDate = kDefaultArchiveDate;
  if (!Source_) {
    ArcType_ = atNA;
    ArchiveFile_.clear();
    return;
  }
  if (Source_->ForwardOnly()) {
    ArcType_ = IdentifyStream();
    return;
  }
  // No drive to ask about volumes: a source is one whole archive.
  ArcType_ = Identify(*Source_, ArchiveFile_, *this, [] { return atNA; }, ScrambleKeys_);
}

TArcType TArchiveRoot::IdentifyStream() {
  // A stream is read through its local headers from its first byte: its end (the directory)
  // arrives last. An archive that starts with its end record is an empty one.
  static_cast<ArchiveIdentity&>(*this) = ArchiveIdentity{};
  std::uint8_t head[8] = {};
  const std::size_t got = Source_->ReadAt(0, head);
  const auto signatureAt = [&](std::size_t at) {
    // Reads a little-endian word at offset at, or 0 when fewer than at + 4 bytes arrived; for
    // example, a 6-byte stream gives 0 for signatureAt(4).
    return got >= at + 4 ? static_cast<std::uint32_t>(head[at] | head[at + 1] << 8 | head[at + 2] << 16 |
                                                      static_cast<std::uint32_t>(head[at + 3]) << 24)
                         : 0u;
  };
  constexpr std::uint32_t kLocal = 0x04034B50, kEnd = 0x06054B50, kSpanMarker = 0x08074B50;
  const std::uint32_t first = signatureAt(0);
  // A stream may begin with the span marker before its first local header, so both words are
  // checked.
  if (first == kLocal || (first == kSpanMarker && signatureAt(4) == kLocal)) {
    HeadFlag = THeaderTypeState{htLocal};
    DataOffset = 0;
    return atZip;
  }
  if (first == kEnd) {
    HeadFlag = THeaderTypeState{htEnding};
    DataOffset = 0;
    return atZip;
  }
  return atNA;
}

void TArchiveRoot::SetArcType(TArcType /*value*/) {
  if (ArchiveFile_.empty()) return;
  if (Source_) {
    // Re-identifies the same source, which also resets ArchiveDate to the default.
    SetArchiveSource(Source_, ArchiveFile_);
    return;
  }
  os::File file(ArchiveFile_, os::fmOpenRead | os::fmShareDenyWrite);
  if (!file.IsOpen()) {
    ArcType_ = atFileOpenErr;
    return;
  }
  IdentifyOpenFile(file.Handle());
}

void TArchiveRoot::IdentifyOpenFile(os::FileHandle handle) {
  FileByteSource source(handle);
  ArcType_ = Identify(source, ArchiveFile_, *this, [this] { return DecideVolumeKind(); },
                      ScrambleKeys_);
  // A date of 0 is taken as unreadable and replaced by the default.
  const std::uint32_t date = os::GetFileDosDateTime(ArchiveFile_);
  ArchiveDate = date != 0 ? date : kDefaultArchiveDate;
  // Volume numbers are parsed from the name only once a real kind that uses volume naming was
  // found.
  if (IsRealKind(ArcType_) && HasVolumeNaming(ArcType_)) {
    const VolumeNaming naming = NameVolumes(ArcType_, ArchiveFile_);
    VolumeNumber = naming.number;
    VolumeLetter = naming.letter;
  }
}

TArcType TArchiveRoot::DecideVolumeKind() {
  // When the drive cannot be queried, the set is treated as neither multi-volume kind.
  if (!DiskManager.Query(ArchiveFile_)) return atNA;
  if (DiskManager.DriveType() != os::DriveType::Removable) return atZipMV;
  // Only a removable disk whose label's first word is PKBACK# counts as spanned: a label "pkback#
  // 003" upper-cases to "PKBACK#" and gives atZipDS.
  return LabelHead(DiskManager.VolumeLabel()) == "PKBACK#" ? atZipDS : atZipMV;
}

}  // namespace nq::archive
