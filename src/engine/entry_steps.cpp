// The per-entry steps of TCustomDClass: the begin step with its overwrite decision, the output
// file, its date and attributes, and the CRC verdict.

#include "codecs/checksum/crc32.h"
#include "engine/custom_dclass.h"
#include "engine/engine_messages.h"
#include "engine/path_parts.h"
#include "engine/unzip.h"
#include "os/os.h"

namespace nq::engine {

namespace {
constexpr std::uint32_t kNormalAttributes = 0x80;
}

bool TCustomDClass::BeginEntry(bool isFolder) {
  if (isFolder) return true;
  TimerPause pause(Timer_);

  bool extract = true;
  if (OnBegin) {
    if (OnRenameFile) {
      std::string newName = FileName_;
      OnRenameFile(Self(), FileName_, newName);
      if (!newName.empty()) {
        if (OutputKind_ == okFile) ForceDirs(ExtractDirPart(newName));
        FileName_ = newName;
      }
    }
    OnBegin(Self(), FileName_, Count_ + 1, extract);
  }
  if (GetCancel() || !extract) return false;

  if (!ConfirmOverwrites) {
    if (OverwriteMode != omOverwrite) return false;
    ++Count_;
    return true;
  }

  OverwriteMode = omOverwrite;
  // Testing or piping writes no file, so nothing can be in the way.
  if (OutputKind_ == okFile && os::FileExists(FileName_)) {
    if (OnFileExists) {
      for (;;) {
        std::string newName;
        OnFileExists(Self(), FileName_, newName, OverwriteMode);
        if (newName.empty()) newName = FileName_;
        ForceDirs(ExtractDirPart(newName));
        if (OverwriteMode == omOverwrite) {
          if (SameTextAscii(newName, FileName_)) break;
          FileName_ = newName;
        }
        if (GetCancel() || OverwriteMode == omSkip || !PathExists(FileName_)) break;
      }
      // A link at the path is replaced, not written through: what it points to keeps its attributes.
      if (!GetCancel() && OverwriteMode != omSkip && os::GetPathKind(FileName_) != os::PathKind::Link) {
        std::uint32_t attributes = os::GetFileAttributes(FileName_);
        if (attributes != os::kNoAttributes && (attributes & os::faReadOnly)) {
          if (attributes & (os::faSysFile | os::faDirectory)) {
            ReportError(FileName_, "", VolumeName_, kMsgErrorWriting);
            return false;
          }
          os::SetFileAttributes(FileName_, kNormalAttributes);
        }
      }
    } else {
      ReportError(FileName_, "OnFileExists", VolumeName_, kMsgEventNotAssigned);
      OverwriteMode = omSkip;
    }
  }
  if (GetCancel() || OverwriteMode != omOverwrite || FileName_.empty()) return false;
  ++Count_;
  return true;
}

bool TCustomDClass::OpenOutput() {
  OutputTemp_.clear();
  if (Encrypted_ && PasswordFailed_) return true;
  if (FileName_.empty()) return false;
  if (OutputKind_ == okCallback) return true;
  // A folder this run has already made or found is not searched for again; should it have
  // gone meanwhile, the failed create brings back the full path (make the folders, create).
  const std::string folder = ExtractDirPart(FileName_);
  const bool known = KnownFolders_.count(folder) != 0;
  if (!known) ForceKnownFolder(folder);
  // Something already there (a file, or a link, which is replaced and never written through)
  // is replaced only once the entry has checked out: the output goes to a temporary file.
  const os::PathKind there = os::GetPathKind(FileName_);
  const bool replacing = there == os::PathKind::File || there == os::PathKind::Link ||
                         there == os::PathKind::Other;
  const bool useTemp = LinkEntry_ || (replacing && !WriteInPlace);
  // A read-only file is not replaced, as it could not be opened for writing.
  if (useTemp && there == os::PathKind::File && !LinkEntry_ &&
      (os::GetFileAttributes(FileName_) & os::faReadOnly) != 0)
    return false;
  if (!useTemp && there == os::PathKind::Link) os::DeleteLink(FileName_);
  auto create = [&]() -> std::unique_ptr<codecs::TFileStream32> {
    if (useTemp) return CreateTemporaryBeside(FileName_, OutputTemp_, TempSequence_);
    auto stream = std::make_unique<codecs::TFileStream32>(FileName_, os::fmCreate);
    if (stream->Handle == os::kInvalidHandle) return nullptr;
    return stream;
  };
  auto stream = create();
  if (!stream && known) {
    KnownFolders_.erase(folder);
    ForceKnownFolder(folder);
    stream = create();
  }
  if (!stream) return false;
  OutputStream_ = std::move(stream);
  return true;
}

void TCustomDClass::ForceKnownFolder(const std::string& folder) {
  if (ForceFolderBelow(ExtractDir_, folder)) KnownFolders_.insert(folder);
}

bool TCustomDClass::EndEntry(const std::string& name, std::uint32_t attributes,
                             std::uint32_t stamp) {
  if (OutputKind_ == okCallback) return true;
  const bool restoreAttributes = RestoreFileAttr && attributes != os::faArchive;
  auto* file = dynamic_cast<codecs::THandleStream32*>(OutputStream_.get());
  try {
    if (file && HasExactTime_ && DateAttribute == daFileDate)
      os::SetFileUnixTime(file->Handle, ExactTime_, ExactNanos_);
    else if (file)
      os::SetFileDosDateTime(file->Handle, FileDateFor(stamp));
  } catch (...) {
  }
  // Through the open handle, the name need not be looked up again.
  if (file && RestoreFileAttr && UnixMode_ != 0 && !LinkEntry_) os::SetFileMode(file->Handle, UnixMode_);
  else if (file && restoreAttributes) os::SetFileAttributes(file->Handle, attributes);
  const bool closed = CloseOutput();
  if (!closed) ReportError(name, "", VolumeName_, kMsgErrorClosing);
  if (!file && restoreAttributes && OutputTemp_.empty()) os::SetFileAttributes(name, attributes);
  return closed;
}

bool TCustomDClass::CloseOutput() {
  try {
    // The system's answer to the close counts: a write it had delayed may fail only now.
    auto* file = dynamic_cast<codecs::TFileStream32*>(OutputStream_.get());
    const bool closed = file == nullptr || file->Close();
    OutputStream_.reset();
    return closed;
  } catch (...) {
    OutputStream_.reset();
    return false;
  }
}

std::uint32_t TCustomDClass::FileDateFor(std::uint32_t stamp) const {
  switch (DateAttribute) {
    case daSysDate: return os::DosDateTimeNow();
    case daMaxFileDate: return static_cast<std::uint32_t>(MaxFileDate_);
    default: return stamp;
  }
}

bool TCustomDClass::VerifyEntry(std::uint8_t crcKind, std::uint32_t storedCrc) {
  bool verdict = false;
  if (!GetCancel() && crcKind == 32) {
    const std::uint32_t reg = Run().CrcState;
    verdict = storedCrc == reg || storedCrc == (reg ^ 0xFFFFFFFFu);
  }
  if (OnEnd) {
    OnEnd(Self(), FileName_, verdict);
  } else if (!verdict && OnError && !WriteFailedInEntry_) {  // a failed write was said already
    ReportError(FileName_, "", VolumeName_, kMsgCrcFailed);
  }
  return verdict;
}

void TCustomDClass::SkipEntryProgress() {
  const std::int64_t size = Run().Header.UnpackedSize;
  Run().BytesRemaining -= size;
  ReportProgress(size, size, Run().TotalUnpacked);
}

bool TCustomDClass::DirExists(const std::string& path) {
  return !path.empty() && os::DirectoryExists(path);
}

bool TCustomDClass::PathExists(const std::string& name) {
  return !name.empty() && !os::FindFiles(name).empty();
}

bool TCustomDClass::ForceDirs(const std::string& path) {
  if (path.empty()) return false;
  if (DirExists(path)) return true;
  os::ForceDirectories(path);
  return DirExists(path);
}

}  // namespace nq::engine
