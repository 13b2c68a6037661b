#include "archive/archive_root.h"

#include <algorithm>
#include <cctype>

#include "archive/scrambled_records.h"
#include "archive/volume_naming.h"

namespace nq::archive {
namespace {

// The first word of a volume label, upper-cased.
std::string LabelHead(const std::string& label) {
  std::string head = label.substr(0, label.find(' '));
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head;
}

}  // namespace

TArchiveRoot::TArchiveRoot() : ScrambleKeys_(ScrambleStartKeys()) {}

void TArchiveRoot::SetArchiveFile(const std::string& path) {
  Source_.reset();
  if (path.empty() || !os::FileExists(path)) {
    ArcType_ = atNA;
    ArchiveFile_.clear();
    return;
  }
  ArchiveFile_ = path;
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
  ArchiveDate = kDefaultArchiveDate;
  if (!Source_) {
    ArcType_ = atNA;
    ArchiveFile_.clear();
    return;
  }
  // No drive to ask about volumes: a source is one whole archive.
  ArcType_ = Identify(*Source_, ArchiveFile_, *this, [] { return atNA; }, ScrambleKeys_);
}

void TArchiveRoot::SetArcType(TArcType /*value*/) {
  if (ArchiveFile_.empty()) return;
  if (Source_) {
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
  const std::uint32_t date = os::GetFileDosDateTime(ArchiveFile_);
  ArchiveDate = date != 0 ? date : kDefaultArchiveDate;
  if (IsRealKind(ArcType_) && HasVolumeNaming(ArcType_)) {
    const VolumeNaming naming = NameVolumes(ArcType_, ArchiveFile_);
    VolumeNumber = naming.number;
    VolumeLetter = naming.letter;
  }
}

TArcType TArchiveRoot::DecideVolumeKind() {
  if (!DiskManager.Query(ArchiveFile_)) return atNA;
  if (DiskManager.DriveType() != os::DriveType::Removable) return atZipMV;
  return LabelHead(DiskManager.VolumeLabel()) == "PKBACK#" ? atZipDS : atZipMV;
}

}  // namespace nq::archive
