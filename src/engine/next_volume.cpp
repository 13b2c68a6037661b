// Volumes of an archive split into files: p.z01, p.z02, ... and p.zip last.
#include <cstdio>

#include "engine/buffered_read_stream.h"
#include "engine/engine_messages.h"
#include "engine/path_parts.h"
#include "engine/unzip.h"
#include "os/os.h"

namespace nq::engine {

namespace {

// The name of volume v of n: the archive itself for the last, else its extension replaced by
// ".z" and v with at least two digits.
std::string VolumeFileName(const std::string& archive, std::int32_t v, std::int32_t last) {
  if (v >= last) return archive;
  const std::size_t slash = archive.find_last_of('\\');
  const std::size_t dot = archive.find_last_of('.');
  std::string base =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? archive.substr(0, dot)
                                                                             : archive;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(v));
  return base + ".z" + digits;
}

}  // namespace

bool TUnZip::NextVolume(std::int32_t volumeIndex, std::int32_t lastVolume) {
  std::int32_t v = volumeIndex + 1;
  VolumeName_ = VolumeFileName(ArchiveFile(), v, lastVolume);
  if (!OnNextVolume) {
    ReportError(FileName_, "OnNextVolume", VolumeName_, kMsgEventNotAssigned);
    *CancelTarget_ = true;
    return false;
  }
  ArchiveStream_.reset();
  if (HeadFlag == archive::THeaderTypeState{archive::htLocal} &&
      SameTextAscii(VolumeName_, ArchiveFile())) {
    ++v;
    VolumeName_ = VolumeFileName(ArchiveFile(), v, lastVolume);
  }
  for (;;) {
    OnNextVolume(*this, VolumeName_, v, PathExists(VolumeName_), *CancelTarget_);
    if (GetCancel()) {
      // A volume that is not there is named as missing, not as a cancelled run.
      const bool missing = !PathExists(VolumeName_);
      if (missing) *CancelTarget_ = false;
      ReportError(FileName_, "", VolumeName_, missing ? kMsgVolumeMissing : kMsgUserCanceled);
      if (missing) *CancelTarget_ = true;
      return false;
    }
    if (PathExists(VolumeName_)) break;
  }
  VolumeNumber = v;
  auto stream = TBufferedReadStream::Open(VolumeName_, os::fmOpenRead | os::fmShareDenyWrite);
  if (!stream) {
    ReportError(FileName_, "", VolumeName_, kMsgErrorOpening);
    return false;
  }
  ArchiveStream_ = std::move(stream);
  return true;
}

bool TUnZip::IsSplitArchive() const {
  return ArcType() == archive::atZipMV || ArcType() == archive::atZipDS;
}

bool TUnZip::NextVolumeForStored() {
  if (ArcType() == archive::atZipDS) return DiskSpann_.RequestDisk(0);
  return ArcType() == archive::atZipMV && NextVolume(VolumeNumber, LastDisk() + 1);
}

bool TUnZip::NextVolumeForInflate() { return NextVolumeForStored(); }

bool TUnZip::ReopenArchiveStream() {
  auto stream = TBufferedReadStream::Open(ArchiveFile(), os::fmOpenRead | os::fmShareDenyWrite);
  if (!stream) return false;
  ArchiveSize = stream->Size();
  ArchiveStream_ = std::move(stream);
  return true;
}

}  // namespace nq::engine
