/*
 * Lists and extracts the entries of non-ZIP archive kinds through an archive::KindReader, reusing
 * the component's path checks, output and events. ZIP-family archives go to TUnZip::ExtractArchive
 * unless a ReaderFactory is set. OpenReader builds the reader over the caller's source or the
 * archive file, and ExtractArchive walks NextEntry. ExtractKindEntry normalizes each entry, opens
 * its output and feeds data through WriteBlock, then finishes with EndEntry, CommitOutput and the
 * OnEnd verdict. Extracted_ records the files written in the current run as hard link targets.
 */
#include "engine/unkind.h"

#include <algorithm>
#include <vector>

#include "archive/kind_dispatch.h"
#include "codecs/checksum/crc32.h"
#include "engine/engine_messages.h"
#include "engine/path_parts.h"
#include "os/os.h"

namespace nq::engine {
namespace {

using archive::KindEntry;
using archive::KindFailure;
using archive::KindResult;

// An archive file the reader owns: closed with it.
class OwnedFileSource : public archive::ByteSource {
 public:
  explicit OwnedFileSource(os::FileHandle handle) : handle_(handle), file_(handle) {}
  // The file is closed when this source is destroyed, so whoever holds the source decides how long
  // the handle stays open.
  ~OwnedFileSource() override { os::FileClose(handle_); }
  std::int64_t Size() const override { return file_.Size(); }
  std::size_t ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) override {
    return file_.ReadAt(position, buffer);
  }

 private:
  os::FileHandle handle_;
  archive::FileByteSource file_;
};

std::unique_ptr<archive::ByteSource> OpenFileSource(const std::string& path) {
  // Opened for reading with other writers barred. Failure gives nullptr, and each caller decides
  // whether to report it.
  const os::FileHandle h = os::FileOpen(path, os::fmOpenRead | os::fmShareDenyWrite);
  if (h == os::kInvalidHandle) return nullptr;
  return std::make_unique<OwnedFileSource>(h);
}

// A borrowed archive source, for a reader that wants one of its own.
class SharedSource : public archive::ByteSource {
 public:
  // Holds a shared reference, so the caller's source outlives nothing that still reads from it;
  // every read passes straight through.
  explicit SharedSource(std::shared_ptr<archive::ByteSource> source) : source_(std::move(source)) {}
  std::int64_t Size() const override { return source_->Size(); }
  std::size_t ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) override {
    return source_->ReadAt(position, buffer);
  }

 private:
  std::shared_ptr<archive::ByteSource> source_;
};

// Turns a reader failure into an engine message code; None gives 0.
int CodeOf(KindFailure failure) {
  switch (failure) {
    case KindFailure::Truncated: return kMsgUnexpectedEnd;
    case KindFailure::Damaged: return kMsgBadBlock;
    case KindFailure::BadChecksum: return kMsgCrcFailed;
    case KindFailure::UnsupportedMethod: return kMsgUnsupportedMethod;
    case KindFailure::NeedPassword: return kMsgInvalidPassword;
    case KindFailure::WrongPassword: return kMsgWrongPassword;
    case KindFailure::MissingVolume: return kMsgVolumeMissing;
    case KindFailure::Cancelled: return kMsgUserCanceled;
    case KindFailure::WriteFailed: return kMsgErrorWriting;
    case KindFailure::None: break;
  }
  return 0;
}

// A DOS date and time (local time) for an exact time, when the entry has nothing better.
std::uint32_t DosStampOf(const KindEntry& e, std::uint32_t fallback) {
  if (e.HasDosTime) return e.DosDateTime;
  if (!e.HasTime) return fallback;
  const std::time_t t = static_cast<std::time_t>(e.MTime);
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &t) != 0) return fallback;
#else
  if (!localtime_r(&t, &local)) return fallback;
#endif
  // tm_year counts from 1900, and the seven-bit DOS year covers 1980 to 2107, so only 80..207 fit.
  if (local.tm_year < 80 || local.tm_year > 207) return fallback;
  // Packs, from high to low bits: year-1980 (7), month (4), day (5), hour (5), minute (6),
  // seconds/2 (5). 2000-01-01 00:00:00 gives (20<<25)|(1<<21)|(1<<16) = 0x28210000.
  return static_cast<std::uint32_t>(((local.tm_year - 80) << 25) | ((local.tm_mon + 1) << 21) |
                                    (local.tm_mday << 16) | (local.tm_hour << 11) |
                                    (local.tm_min << 5) | (local.tm_sec / 2));
}

}  // namespace

std::string KindStoredName(const std::string& name) {
  // Example: "././a/b" gives "a\b", and "." gives an empty name, which callers skip.
  std::string stored = name;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  // "./a" is "a": tar writes names relative to the folder it was run in.
  while (stored.starts_with(".\\")) stored.erase(0, 2);
  return stored == "." ? std::string() : stored;
}

// Hands a reader's bytes to the component's output, as the decoders' WriteBlock does.
class KindOutput : public archive::EntrySink {
 public:
  // size is the entry's declared size; when it is negative (unknown), progress reports the bytes
  // done so far as the total.
  KindOutput(TUnKind& owner, std::int64_t size, std::function<std::uint32_t(std::uint8_t*, std::uint32_t)> write)
      : owner_(owner), size_(size), write_(std::move(write)) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      // Data is passed on in slices of at most 1 MiB, so cancellation and progress are checked
      // between slices.
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(size, 1u << 20));
      // A cancel, or a write shorter than the slice, returns false at once, before progress is
      // reported.
      if (owner_.Cancel() || write_(const_cast<std::uint8_t*>(data), n) < n) return false;
      done_ += n;
      data += n;
      size -= n;
      owner_.ReportProgress(done_, size_ >= 0 ? size_ : done_, owner_.TotalUnpacked());
    }
    return !owner_.Cancel();
  }
  bool Cancelled() const override { return owner_.Cancel(); }

 private:
  TUnKind& owner_;
  std::int64_t size_;
  std::int64_t done_ = 0;
  std::function<std::uint32_t(std::uint8_t*, std::uint32_t)> write_;
};

// Builds the listing record of an entry. A folder name gets a trailing "\", negative sizes become
// 0, and a Unix mode sets host system 3 with the mode in the high 16 bits of ExternalAttributes.
TEntryInfo TUnKind::InfoOf(const KindEntry& entry) const {
  TEntryInfo info;
  info.Name = KindStoredName(entry.Name);
  const bool folder = entry.EntryType == KindEntry::Type::Folder;
  if (folder && !info.Name.empty() && info.Name.back() != '\\') info.Name += '\\';
  info.MethodName = entry.Method;
  info.DosDateTime = DosStampOf(entry, ArchiveDate);
  info.HasModTime = entry.HasTime;
  info.ModTime = entry.MTime;
  info.Crc32 = entry.HasCrc32 ? entry.Crc32 : 0;
  info.UnpackedSize = std::max<std::int64_t>(entry.Size, 0);
  info.PackedSize = std::max<std::int64_t>(entry.PackedSize, 0);
  info.BitFlag = entry.Encrypted ? 1 : 0;
  info.Comment = entry.Comment;
  info.HasOwner = entry.HasOwner;
  info.Uid = entry.Uid;
  info.Gid = entry.Gid;
  if (entry.HasUnixMode) {
    info.HostSystem = 3;
    info.VersionMadeBy = 3 << 8;
    info.ExternalAttributes = (entry.UnixMode << 16) | (folder ? os::faDirectory : 0);
  } else {
    info.ExternalAttributes = entry.HasDosAttributes ? entry.DosAttributes : (folder ? os::faDirectory : 0);
  }
  return info;
}

bool TUnKind::KindReadable() const { return archive::HasKindReader(ArcType()); }

std::unique_ptr<archive::KindReader> TUnKind::OpenReader() {
  // A ReaderFactory replaces all of the opening below, including the choice of source and the
  // handling of volumes.
  if (ReaderFactory) return ReaderFactory(*this);
  std::unique_ptr<archive::ByteSource> source;
  if (ArchiveSource()) source = std::make_unique<SharedSource>(ArchiveSource());
  else source = OpenFileSource(ArchiveFile());
  if (!source) {
    ReportError("", os::LastErrorText(), ArchiveFile(), kMsgErrorOpening);
    return nullptr;
  }
  archive::KindHost host;
  host.ArchiveName = ArchiveFile();
  const std::string folder = FolderWithTail(ArchiveFile());
  host.OpenVolume = [folder](const std::string& name, int) -> std::unique_ptr<archive::ByteSource> {
    // Only a file beside the archive: a recorded name never reaches elsewhere.
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..")
      return nullptr;
    return OpenFileSource(folder + name);
  };
  auto reader = archive::OpenKindReader(ArcType(), std::move(source), std::move(host));
  if (!reader) {
    // When IsRealKind holds for the type, the error says the archive is unsupported; otherwise it
    // says it is not an archive.
    const int code = IsRealKind(ArcType()) ? kMsgUnsupportedArchive : kMsgNotAnArchive;
    ReportError("", archive::UnsupportedKindMessage(ArcType()), ArchiveFile(), code);
  }
  return reader;
}

// Calls each for every entry whose normalized name is non-empty and selected. Returns false when
// the reader cannot be opened or ends in failure, and reports that end state.
bool TUnKind::ListKindEntries(const std::function<void(const KindEntry&)>& each) {
  auto reader = OpenReader();
  if (!reader) return false;
  KindEntry entry;
  while (reader->NextEntry(entry)) {
    const std::string stored = KindStoredName(entry.Name);
    if (!stored.empty() && Selects(stored)) each(entry);
    // Resetting the entry keeps fields that the next NextEntry leaves unset from carrying over.
    entry = KindEntry{};
  }
  const KindResult end = reader->EndState();
  if (!end.Ok()) {
    ReportEnd(end);
    return false;
  }
  return true;
}

void TUnKind::ReportEnd(const KindResult& state) {
  // The archive's own failure, not its last entry's.
  FileName_.clear();
  StoredName_.clear();
  ReportError("", state.Message, ArchiveFile(), CodeOf(state.Failure));
}

void TUnKind::ExtractArchive() {
  // ZIP and its relatives are read by TUnZip's own directory walk.
  if (archive::IsZipFamily(ArcType()) && !ReaderFactory) {
    TUnZip::ExtractArchive();
    return;
  }
  // Cleared before and after the walk, so a hard link can only name a file written during this
  // same run.
  Extracted_.clear();
  auto reader = OpenReader();
  if (!reader) return;
  KindEntry entry;
  while (!GetCancel() && reader->NextEntry(entry)) {
    ExtractKindEntry(*reader, entry);
    entry = KindEntry{};
  }
  if (!GetCancel()) {
    const KindResult end = reader->EndState();
    if (!end.Ok()) ReportEnd(end);
  }
  Extracted_.clear();
}

void TUnKind::ReportKindFailure(const std::string& name, const KindResult& result) {
  // A write that fell short was said where it happened.
  if (result.Failure == KindFailure::WriteFailed || result.Failure == KindFailure::Cancelled) return;
  ReportError(name, result.Message, VolumeName_, CodeOf(result.Failure));
}

void TUnKind::Verdict(bool good) {
  // OnEnd gets false whenever a cancel is set, even for an entry that itself completed.
  if (OnEnd) OnEnd(Self(), FileName_, good && !GetCancel());
}

// Uses the password in use, else the first entry of Passwords, else asks the host with the timer
// paused. Whatever the host returns stays in Password_ for later entries.
std::string TUnKind::PasswordFor(const KindEntry& entry) {
  if (!entry.Encrypted) return {};
  if (Password_.empty() && !Passwords.empty()) Password_ = Passwords.front();
  if (Password_.empty() && OnGetPassword) {
    TimerPause pause(Timer_);
    std::string password;
    bool again = false;
    OnGetPassword(Self(), FileName_, password, again);
    Password_ = password;
  }
  return Password_;
}

void TUnKind::ExtractFolder(const KindEntry& entry, std::uint32_t stamp) {
  (void)entry;
  // The entry is begun and RememberFolder gets its stamp before the folder is created. The folder
  // is created only when stored folders are kept and output goes to files.
  BeginEntry(true);
  RememberFolder(FileName_, stamp);
  bool good = true;
  if (CreateStoredDirs && OutputKind_ == okFile && !ForceFolderBelow(ExtractDir_, FileName_)) {
    ReportError(FileName_, os::LastErrorText(), VolumeName_, kMsgErrorOpening);
    good = false;
  }
  Verdict(good);
}

void TUnKind::ExtractKindEntry(archive::KindReader& reader, const KindEntry& entry) {
  StoredName_ = KindStoredName(entry.Name);
  // A name ending in "\" is a folder whatever type the reader gives. Repeated trailing "\"
  // collapse to one, so "a\\" becomes "a\".
  const bool isFolder = entry.EntryType == KindEntry::Type::Folder ||
                        (!StoredName_.empty() && StoredName_.back() == '\\');
  if (isFolder) {
    while (!StoredName_.empty() && StoredName_.back() == '\\') StoredName_.pop_back();
    if (!StoredName_.empty()) StoredName_ += '\\';
  }
  if (StoredName_.empty() || !Selects(StoredName_)) return;

  // The decoder header is rebuilt from this entry alone before its output name is built.
  Run().Header = codecs::DecodeHeader{};
  Run().Header.UnpackedSize = std::max<std::int64_t>(entry.Size, 0);
  Run().Header.PackedSize = std::max<std::int64_t>(entry.PackedSize, 0);
  BuildOutputName(StoredName_);
  if (!OutputNameIsSafe()) return;

  // Only the permission, setuid, setgid and sticky bits (07777) are kept. Without KeepSetuid only
  // 0777 remains, so 04755 becomes 0755.
  std::uint32_t mode = entry.HasUnixMode ? (entry.UnixMode & 07777u) : 0;
  if (!KeepSetuid) mode &= 0777u;
  UnixMode_ = mode;
  HasExactTime_ = entry.HasTime;
  ExactTime_ = entry.MTime;
  ExactNanos_ = entry.MNanos;
  const std::uint32_t stamp = DosStampOf(entry, ArchiveDate);
  if (isFolder) {
    ExtractFolder(entry, stamp);
    return;
  }
  // The directory bit is removed from DOS attributes, and an entry with no attributes at all gets
  // faArchive.
  std::uint32_t attributes = entry.HasDosAttributes ? (entry.DosAttributes & ~os::faDirectory) : os::faArchive;
  if (attributes == 0) attributes = os::faArchive;

  // A hard link copies a file this run extracted; any other target is refused.
  std::string linkedFile;
  if (entry.EntryType == KindEntry::Type::Hardlink) {
    // The target is normalized like a stored name before the lookup, so "./a/b" finds an earlier
    // entry stored as "a/b".
    const auto found = Extracted_.find(KindStoredName(entry.LinkTarget));
    if (found == Extracted_.end()) {
      ReportError(FileName_, entry.LinkTarget, VolumeName_, kMsgLinkOutside);
      return;
    }
    linkedFile = found->second;
  }
  LinkEntry_ = entry.EntryType == KindEntry::Type::Symlink && OutputKind_ == okFile;
  if (LinkEntry_) UnixMode_ = 0;
  if (!BeginEntry(false)) {
    LinkEntry_ = false;
    return;
  }
  EntryWritten_ = 0;
  DiskFullInEntry_ = false;
  WriteFailedInEntry_ = false;
  Encrypted_ = entry.Encrypted;
  Run().CrcState = codecs::kCrcInit;
  Run().DataError = false;
  if (!OpenOutput()) {
    ReportError(FileName_, os::LastErrorText(), VolumeName_,
                os::LastError() == os::IoError::NameTooLong ? kMsgNameTooLong : kMsgErrorOpening);
    // Count_ is lowered by one, never below zero, because this entry produced no output.
    if (Count_ > 0) --Count_;
    LinkEntry_ = false;
    return;
  }
  KindResult result;
  try {
    // A symlink's content is its target text. It is written through WriteBlock like file data, so
    // it shares the CRC and the output path.
    if (entry.EntryType == KindEntry::Type::Symlink) {
      std::string target = entry.LinkTarget;
      if (!target.empty() && WriteBlock(reinterpret_cast<std::uint8_t*>(target.data()),
                                        static_cast<std::uint32_t>(target.size()), false,
                                        codecs::ckCrc32) < target.size())
        result.Failure = KindFailure::WriteFailed;
    } else if (entry.EntryType == KindEntry::Type::Hardlink) {
      result = CopyExtracted(linkedFile, entry.Size);
    } else {
      KindOutput sink(*this, entry.Size, [this](std::uint8_t* data, std::uint32_t n) {
        return WriteBlock(data, n, false, codecs::ckCrc32);
      });
      result = reader.ReadData(sink, PasswordFor(entry));
    }
  } catch (const E_RAISE&) {
    result.Failure = KindFailure::WriteFailed;  // a full disk, said by the raise
  } catch (...) {
    result.Failure = KindFailure::Damaged;
    result.Message = "the entry could not be read";
  }
  bool good = result.Ok() && !WriteFailedInEntry_ && !GetCancel();
  try {
    // EndEntry runs even after a failure, and its exceptions are caught so that CommitOutput below
    // always runs.
    if (!EndEntry(FileName_, attributes, stamp)) good = false;
  } catch (...) {
    good = false;
  }
  const bool direct = !WritingBeside();
  if (!CommitOutput(good)) good = false;
  // A new file that failed with nothing in it (a wrong password, a method not read) is no
  // output at all; one cut short by a full disk takes the space others need.
  if (!good && direct && (DiskFullInEntry_ || EntryWritten_ == 0) && !WriteInPlace && OutputKind_ == okFile)
    os::DeleteFile(FileName_);
  if (!result.Ok()) ReportKindFailure(FileName_, result);
  // Files and hard link copies written to disk become targets for later hard links. Symlinks never
  // do, so a hard link to one is refused.
  if (good && entry.EntryType != KindEntry::Type::Symlink && OutputKind_ == okFile)
    Extracted_[StoredName_] = FileName_;
  // When output does not go to files, a plain file is recorded with an empty path, which
  // CopyExtracted accepts without copying.
  if (good && OutputKind_ != okFile && entry.EntryType == KindEntry::Type::File)
    Extracted_[StoredName_] = std::string();
  LinkEntry_ = false;
  Verdict(good);
}

// Copies a file written earlier in this run through WriteBlock, so the link entry gets its own
// output and CRC.
KindResult TUnKind::CopyExtracted(const std::string& source, std::int64_t size) {
  KindResult result;
  // Testing or piping wrote no file: the earlier entry's check stands for this one.
  if (source.empty()) return result;
  os::File in(source, os::fmOpenRead | os::fmShareDenyWrite);
  if (in.Handle() == os::kInvalidHandle) {
    result.Failure = KindFailure::Damaged;
    result.Message = "the file it links to cannot be read: " + os::LastErrorText();
    return result;
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  std::int64_t copied = 0;
  for (;;) {
    const std::int32_t n = os::FileRead(in.Handle(), buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (n <= 0) break;
    if (WriteBlock(buffer.data(), static_cast<std::uint32_t>(n), false, codecs::ckCrc32) < static_cast<std::uint32_t>(n)) {
      result.Failure = KindFailure::WriteFailed;
      return result;
    }
    copied += n;
  }
  (void)size;
  return result;
}

}  // namespace nq::engine
