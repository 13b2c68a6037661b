// Entries extracted on worker threads while the caller's thread keeps the run's order: it
// prepares each entry, hands the independent ones out, and replays their events in entry
// order as they finish. Anything that needs the host (a question, a password, something in
// the way) or that touches a path another pending entry uses is done in its turn on the
// caller's thread, after everything handed out before it has been replayed. Something in the
// way is found by the worker, whose create succeeds only where nothing of the name exists.
#include <algorithm>

#include "codecs/decode_entry.h"
#include "engine/engine_messages.h"
#include "engine/path_parts.h"
#include "engine/unzip.h"
#include "os/os.h"

namespace nq::engine {

namespace {

constexpr std::uint32_t kNormalAttributes = 0x80;

// An entry's compressed bytes, up to this many, go with its job: this thread's read-ahead
// mostly holds them already, and the worker is spared reading them again (a system call and
// a second copy of the same bytes for each small entry).
constexpr std::int64_t kCarriedData = 64 * 1024;

// Names compared as the file system of Windows compares them.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = UpperAscii(c);
  return folded;
}

}  // namespace

bool TUnZip::HandOut(std::int32_t index, std::uint32_t attributes) {
  if (!Pool_ || OnBegin || FileName_.empty() || !OutputNameUsable()) return false;
  if (ArcType() == archive::atJar || ArcType() == archive::atJarExe) return false;
  const codecs::DecodeHeader& h = Run().Header;
  const TEntryNature nature = NatureOf(attributes);
  if (nature.What == TEntryNature::Link) return false;  // made at the end, on this thread
  attributes = AttributesFor(nature, attributes);
  const bool folder = nature.What == TEntryNature::Folder;

  if (Pending_.Empty()) Pending_.SetRoot(FoldedName(ExtractDir_));
  std::string folded = FoldedName(FileName_);
  if (Pending_.Clashes(folded, folder)) return false;
  if (!folder) {
    if (!ConfirmOverwrites && OverwriteMode != omOverwrite) return false;
    if ((h.BitFlag & 1) || h.Method == 6 || h.Method == 9 || h.Method == codecs::kMethodWinZipAes)
      return false;
    if (OutputKind_ == okCallback && OnOutputData_) return false;
    // Something in the way is found by the worker's create, which then writes beside it when it
    // may be replaced without a question, else leaves the entry to this thread (the overwrite
    // rules apply in order).
  }

  auto job = std::make_shared<TEntryJob>();
  job->Folder = folder;
  job->Index = index;
  job->FileName = FileName_;
  job->StoredName = StoredName_;
  job->Header = h;
  job->Attributes = attributes;
  job->UnixMode = nature.UnixMode;
  job->StoredCrc = LocalHeader.Crc32();
  // Sizes and CRC kept in a data descriptor: the central directory's CRC applies.
  if (!folder && CentralHeader.PackedSize() != 0 && job->StoredCrc == 0)
    job->StoredCrc = CentralHeader.Crc32();
  job->DataStart = ArchiveStream_->Position();
  if (!folder && h.PackedSize > 0 && h.PackedSize <= kCarriedData && codecs::ReadsWithinPackedSize(h)) {
    const auto size = static_cast<std::uint32_t>(h.PackedSize);
    job->Data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    job->DataSize = size;
    // Cut short by the archive's end: the worker reads it there as one thread would.
    if (ArchiveStream_->Read(job->Data.get(), size) != static_cast<std::int32_t>(size)) {
      job->Data.reset();
      job->DataSize = 0;
    }
    ArchiveStream_->Seek(job->DataStart, os::soBeginning);
  }
  job->DosStamp = FileDateFor(LocalHeader.DosDateTime());
  job->UseExactTime = LocalDetails_.HasModTime && DateAttribute == daFileDate;
  job->ExactTime = LocalDetails_.ModTime;
  job->ExactNanos = LocalDetails_.ModTimeNanos;
  job->MayReplace = !ConfirmOverwrites && !WriteInPlace && OutputKind_ == okFile;

  Pending_.Add(folded, folder);
  job->Folded = std::move(folded);
  if (folder) job->Done = true;  // made in its turn, on this thread
  else Pool_->Submit(job);
  Outstanding_.push_back(std::move(job));
  return true;
}

void TUnZip::ForgetPending(const TEntryJob& job) { Pending_.Remove(job.Folded, job.Folder); }

void TUnZip::ReplayJobs(bool all) {
  // Enough jobs in hand to keep the workers busy; memory stays bounded all the same.
  const std::size_t window = 8 * static_cast<std::size_t>(std::max(Threads, 1));
  // A full window waits until half of it is done (jobs end roughly in order), so that this
  // thread sleeps and wakes once per several entries rather than once per entry.
  if (!all && Outstanding_.size() >= window) Pool_->WaitDone(*Outstanding_[window / 2 - 1]);
  while (!Outstanding_.empty()) {
    TEntryJob& job = *Outstanding_.front();
    if (all || Outstanding_.size() >= window) Pool_->WaitDone(job);
    else if (!Pool_->IsDone(job)) return;
    Replay(job);
    ForgetPending(job);
    Outstanding_.pop_front();
    if (GetCancel()) {
      DiscardJobs();
      return;
    }
  }
}

void TUnZip::Replay(TEntryJob& job) {
  EntryIndex_ = job.Index;
  FileName_ = job.FileName;
  StoredName_ = job.StoredName;
  Encrypted_ = false;
  WriteFailedInEntry_ = false;
  Run().Header = job.Header;
  if (job.InTurn) {
    ExtractInTurn(job.Index);
    return;
  }
  if (job.Folder) {
    UnixMode_ = job.UnixMode;
    HasExactTime_ = job.UseExactTime;
    ExactTime_ = job.ExactTime;
    ExactNanos_ = job.ExactNanos;
    RememberFolder(FileName_, job.DosStamp);
    const bool made = !(CreateStoredDirs && OutputKind_ == okFile && !ForceFolderBelow(ExtractDir_, FileName_));
    Run().CrcState = made ? job.StoredCrc : job.StoredCrc ^ 1u;
  } else {
    // The begin step found nothing in the way: the entry is accepted and counted.
    if (ConfirmOverwrites) OverwriteMode = omOverwrite;
    ++Count_;
    const std::int64_t start = Run().BytesRemaining;
    try {
      for (const TEntryEvent& e : job.Events) {
        if (GetCancel()) break;  // the decoder would have stopped here
        switch (e.What) {
          case TEntryEvent::Progress:
            Run().BytesRemaining = start + e.Remaining;
            ReportProgress(e.Done, e.Size, e.Total);
            break;
          case TEntryEvent::DoProgress: DoProgress(e.ByFile, e.ByArchive); break;
          case TEntryEvent::Error: ReportError(e.FileName, e.ExtendedMsg, e.VolumeId, e.Code); break;
          case TEntryEvent::Notice: ShowNotice(e.ExtendedMsg); break;
          case TEntryEvent::CountDown:
            WriteFailedInEntry_ = true;
            if (Count_ > 0) --Count_;
            break;
          case TEntryEvent::CountZero:
            WriteFailedInEntry_ = true;
            Count_ = 0;
            break;
        }
      }
    } catch (...) {
      // A handler's exception ends the entry's events, as it ends the entry on one thread.
    }
    Run().BytesRemaining = start + job.Remaining;
    Run().CrcState = job.Crc;
    if (!job.TempName.empty()) {
      // Written beside what it replaces: moved over it only when it checked out.
      const std::uint32_t reg = Run().CrcState;
      const bool good = !GetCancel() && (job.StoredCrc == reg || job.StoredCrc == (reg ^ 0xFFFFFFFFu));
      AdoptTemporaryOutput(std::move(job.TempName));
      job.TempName.clear();
      try {
        if (!CommitOutput(good)) Run().CrcState = job.StoredCrc ^ 1u;
      } catch (...) {
      }
    }
  }
  try {
    VerifyEntry(32, job.StoredCrc);
  } catch (...) {
  }
}

void TUnZip::ExtractInTurn(std::int32_t index) {
  PrepareListed(index);
  EntryPrepared_ = index;
  ExtractEntry(index, CentralHeader.ExternalAttributes());
}

void TUnZip::DiscardJobs() {
  Pool_->Stop();
  for (const std::shared_ptr<TEntryJob>& job : Outstanding_) {
    if (job->Folder) continue;
    Pool_->WaitDone(*job);
    // A new file goes (nothing was there before); a temporary one goes, and what it was to
    // replace stays as it was.
    if (job->Created) {
      const std::string& written = job->TempName.empty() ? job->FileName : job->TempName;
      os::SetFileAttributes(written, kNormalAttributes);
      os::DeleteFile(written);
    }
  }
  Outstanding_.clear();
  Pending_.Clear();
}

}  // namespace nq::engine
