/*
 * Drives one extraction run. SetExtractDir fixes the destination folder, and Extract opens the
 * archive as a stream, runs RunExtraction and closes the stream whatever happened. RunExtraction
 * resets the per-run state, raises OnActivate, then runs ExtractArchive and FinishLinksAndFolders
 * each under its own exception guard. It returns Count_, so a failure partway still reports the
 * files written.
 */
#include "engine/custom_dclass.h"

#include <algorithm>

#include "engine/buffered_read_stream.h"
#include "engine/engine_messages.h"
#include "engine/path_parts.h"
#include "engine/source_stream.h"
#include "engine/unzip.h"
#include "os/os.h"

namespace nq::engine {

void TCustomDClass::SetExtractDir(const std::string& value) {
  if (!value.empty()) {
    std::string dir = value;
    // "out/x" becomes "out\x", which is not rooted and so is taken below os::CurrentFolder();
    // "C:\x" or "\x" stay as given.
    std::replace(dir.begin(), dir.end(), '/', '\\');
    // A relative folder is below the current folder, as a command line means it; taken as
    // it stands it would land at the root of the drive.
    const bool rooted = dir.front() == '\\' || (dir.size() >= 2 && dir[1] == ':');
    if (!rooted) dir = os::CurrentFolder() + dir;
    ExtractDir_ = FolderWithTail(AppendDirTail(dir));
  } else if (!ArchiveFile().empty()) {
    // With no folder given, the destination is derived from the archive file's name.
    ExtractDir_ = FolderWithTail(ArchiveFile());
  } else {
    ExtractDir_.clear();
  }
}

std::int32_t TCustomDClass::Extract() {
  // A failed open was already reported inside OpenArchive; nothing is extracted.
  if (!OpenArchive()) return 0;
  std::int32_t result = 0;
  try {
    result = RunExtraction();
  } catch (...) {
    // An escaping exception still returns the count so far, and the archive is closed below either
    // way.
    result = Count_;
  }
  CloseArchive();
  return result;
}

bool TCustomDClass::OpenArchive() {
  const std::string archive = ArchiveFile();
  if (archive.empty()) {
    ReportError("", "", archive, kMsgFileNotFound);
    return false;
  }
  // Split and spanned zip archives query their volume first; a refused query ends the open here.
  if ((ArcType() == archive::atZipDS || ArcType() == archive::atZipMV) && !CheckVolume()) return false;
  switch (ArcType()) {
    case archive::atAce: case archive::atAceExe: case archive::atCab: case archive::atCabExe:
    case archive::atRar: case archive::atRarExe:
      return true;  // read by external libraries, not by this component
    default:
      break;
  }
  // A source set by the host is read instead of the named file.
  if (ArchiveSource()) {
    ArchiveStream_ = std::make_unique<TSourceStream>(ArchiveSource());
    return true;
  }
  auto stream = TBufferedReadStream::Open(archive, os::fmOpenRead | os::fmShareDenyWrite);
  if (!stream) {
    ReportError("", "", archive, kMsgErrorOpening);
    return false;
  }
  ArchiveStream_ = std::move(stream);
  return true;
}

void TCustomDClass::CloseArchive() { ArchiveStream_.reset(); }

bool TCustomDClass::CheckVolume() {
  DiskManager.OnError = [this](int code, const std::string& volumeId) {
    ReportError("", "", volumeId, code);
  };
  return DiskManager.Query(ArchiveFile());
}

void TCustomDClass::ResetRun() {
  *CancelTarget_ = false;
  KnownFolders_.clear();
  PendingLinks_.clear();
  PendingFolders_.clear();
  OutputTemp_.clear();
  Count_ = 0;
  Encrypted_ = false;
  PasswordFailed_ = false;
  MaxFileDate_ = 0;
  Run().TotalPacked = 0;
  Run().TotalUnpacked = 0;
  Run().BytesRemaining = 0;
  ByArchivePercent_ = 0;
  VolumeNumber = -1;
  if (CpuType == cpt80486) CpuType = cptAuto;
  VolumeName_ = ArchiveFile();
}

std::int32_t TCustomDClass::RunExtraction() {
  try {
    ResetRun();
    if (OnActivate) OnActivate(Self());
    if (OnElapsedTime) Timer_.Start();
    FileName_.clear();
    // Separate guards let the links and folders of entries already written be finished even when
    // ExtractArchive stops early.
    try {
      ExtractArchive();
    } catch (...) {
      // An entry's failure has been reported where it happened; the run ends normally.
    }
    try {
      FinishLinksAndFolders();
    } catch (...) {
    }
    if (OnElapsedTime) {
      Timer_.Stop();
      OnElapsedTime(Self(), Timer_.Elapsed);
    }
  } catch (...) {
  }
  // Cleared at the end too, whatever happened in the run.
  KnownFolders_.clear();
  try {
    // OnDeactivate is raised even after a failed run; exceptions from it are dropped.
    if (OnDeactivate) OnDeactivate(Self());
  } catch (...) {
  }
  return Count_;
}

}  // namespace nq::engine
