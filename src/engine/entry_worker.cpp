/*
 * Extracts one job on a worker thread, acting as the decoder's context. It creates the output and
 * feeds the decoder from the job's own bytes or its own archive stream. It checksums and writes
 * what the decoder produces, and records every event into the job for the caller's thread to
 * replay. Extract keeps the order: create output, decode, finish the file, then set the job's CRC
 * and remaining bytes. A job whose output cannot be created is marked InTurn and left untouched.
 */
#include "engine/entry_worker.h"

#include <algorithm>
#include <cstring>

#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"
#include "engine/buffered_read_stream.h"
#include "engine/custom_dclass.h"
#include "engine/engine_messages.h"
#include "engine/path_parts.h"
#include "os/os.h"

namespace nq::engine {

TEntryWorker::TEntryWorker(const TWorkerSettings& settings, const std::atomic<bool>& stop,
                           TKnownFolders& knownFolders)
    : settings_(settings), stop_(stop), knownFolders_(knownFolders) {
  // Each worker opens its own read stream, so its seeks do not move another thread's position. A
  // failed open leaves archive_ null, which fails only jobs that carry no bytes of their own.
  archive_ = TBufferedReadStream::Open(settings.ArchiveFile, os::fmOpenRead | os::fmShareDenyWrite);
}

void TEntryWorker::RecordError(const std::string& file, const std::string& ext,
                               const std::string& volume, int code) {
  TEntryEvent& e = Record(TEntryEvent::Error);
  e.FileName = file;
  e.ExtendedMsg = ext;
  e.VolumeId = volume;
  e.Code = code;
}

void TEntryWorker::Extract(TEntryJob& job) {
  job_ = &job;
  codecs::DecodeRun& run = Run();
  run.TotalPacked = settings_.TotalPacked;
  run.TotalUnpacked = settings_.TotalUnpacked;
  // Progress is counted from zero here; the caller's replay adds the run's value at the entry's
  // start.
  run.BytesRemaining = 0;  // counted from the entry's start
  bool decoded = false;
  diskFull_ = false;
  writeFailed_ = false;
  try {
    if (settings_.WriteFiles) {
      if (!CreateOutput(job)) {
        // Nothing was written, so the caller's thread extracts the entry as if no worker had
        // tried.
        job.InTurn = true;
        job_ = nullptr;
        return;
      }
      job.Created = true;
    }
    decoded = true;
    dataAt_ = 0;
    if (!job.Data) {
      // The throw lands in the outer catch and marks the job undecoded; an output already created
      // is still finished below.
      if (!archive_) throw E_RAISE(MessageText(kMsgErrorOpening));
      archive_->Seek(job.DataStart, os::soBeginning);
    }
    try {
      codecs::DecodeEntry(*this, job.Header);
    } catch (...) {
      // the output is still finished; the CRC verdict judges what was written
    }
    // The register is inverted once here, so job.Crc holds the finished value that VerifyEntry
    // compares.
    run.CrcState ^= 0xFFFFFFFFu;
    if (run.DataError || writeFailed_) decoded = false;
  } catch (...) {
    decoded = false;
  }
  // A failed close also fails the entry.
  if (output_ && !FinishFile(job)) decoded = false;
  // A new file cut short by a full disk holds nothing of use and takes the space others need
  // (a temporary one goes too; what it was to replace stays).
  if (diskFull_ && job.Created) {
    if (job.TempName.empty()) {
      os::DeleteFile(job.FileName);
    } else {
      os::SetFileAttributes(job.TempName, 0x80);
      os::DeleteFile(job.TempName);
      job.TempName.clear();
    }
  }
  // A failed entry gets a CRC that differs from the stored one in its low bit, so the caller's
  // verdict comes out false. Example: a stored 0x1234ABCD gives 0x1234ABCC.
  job.Crc = decoded ? run.CrcState : job.StoredCrc ^ 1u;
  job.Remaining = run.BytesRemaining;
  job_ = nullptr;
}

bool TEntryWorker::CreateOutput(TEntryJob& job) {
  const std::string& fileName = job.FileName;
  const std::string folder = ExtractDirPart(fileName);
  const bool known = knownFolders_.Has(folder);
  os::PathKind there = os::PathKind::None;
  // A folder already known starts at attempt 0 and skips making folders. An unknown folder starts
  // at attempt 1, making its folders before the only create.
  for (int attempt = known ? 0 : 1; attempt < 2; ++attempt) {
    if (attempt == 1 && TCustomDClass::ForceFolderBelow(settings_.ExtractDir, folder)) knownFolders_.Add(folder);
    // A create that fails is told apart below by looking at the path: something there, or a folder
    // that is missing.
    output_ = std::make_unique<codecs::TFileStream32>(fileName, os::fmCreateNew);
    if (output_->Handle != os::kInvalidHandle) return true;
    output_.reset();
    // Something at the path ends the retries, since remaking folders cannot help. Otherwise the
    // folder is forgotten so that other jobs make it again.
    if (job.MayReplace && (there = os::GetPathKind(fileName)) != os::PathKind::None) break;
    knownFolders_.Forget(folder);
  }
  // Without permission to replace, or with nothing at the path after the creates failed, the entry
  // goes back to the caller.
  if (!job.MayReplace || there == os::PathKind::None) return false;
  // Something is in the way: a file that is not read-only, or a link (replaced, never written
  // through), is replaced once the entry has checked out; anything else is left to the caller.
  const bool replaceable = (there == os::PathKind::File && (os::GetFileAttributes(fileName) & os::faReadOnly) == 0) ||
                           there == os::PathKind::Link || there == os::PathKind::Other;
  if (!replaceable) return false;
  output_ = CreateTemporaryBeside(fileName, job.TempName, tempSequence_);
  return output_ != nullptr;
}

bool TEntryWorker::FinishFile(const TEntryJob& job) {
  try {
    if (job.UseExactTime) os::SetFileUnixTime(output_->Handle, job.ExactTime, job.ExactNanos);
    else os::SetFileDosDateTime(output_->Handle, job.DosStamp);
  } catch (...) {
  }
  if (settings_.RestoreFileAttr && job.UnixMode != 0)
    os::SetFileMode(output_->Handle, job.UnixMode);
  else if (settings_.RestoreFileAttr && job.Attributes != os::faArchive)
    os::SetFileAttributes(output_->Handle, job.Attributes);
  const bool closed = output_->Close();
  output_.reset();
  if (!closed) RecordError(job.FileName, "", settings_.VolumeName, kMsgErrorClosing);
  return closed;
}

std::uint32_t TEntryWorker::ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt) {
  std::uint32_t n = 0;
  if (job_->Data) {
    // At most the bytes left of the job's own data are copied; a short or zero count tells the
    // decoder the input has ended.
    n = static_cast<std::uint32_t>(std::min<std::size_t>(count, job_->DataSize - dataAt_));
    std::memcpy(buffer, job_->Data.get() + dataAt_, n);
    dataAt_ += n;
  } else if (count > 0 && archive_) {
    // A negative read result counts as zero bytes.
    n = static_cast<std::uint32_t>(std::max(archive_->Read(buffer, count), 0));
  }
  if (decrypt && n > 0) codecs::DecipherBuffer(Run().CipherKeys, buffer, n);
  return n;
}

void TEntryWorker::UnreadInput(std::uint32_t count) {
  if (job_->Data) {
    // The rewind is clamped, so unreading more than was consumed goes back only to the start.
    dataAt_ -= std::min<std::size_t>(count, dataAt_);
    return;
  }
  if (archive_ && count > 0) archive_->Seek(-static_cast<std::int64_t>(count), os::soCurrent);
}

std::uint32_t TEntryWorker::WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt,
                                       int checksumKind) {
  if (count == 0) return 0;
  if (decrypt) codecs::DecipherBuffer(Run().CipherKeys, buffer, count);
  // The CRC is taken over the deciphered bytes before any write, so a test run (WriteFiles false)
  // still checks the data.
  if (checksumKind == codecs::ckCrc32) Run().CrcState = codecs::CrcUpdate32(buffer, count, Run().CrcState);
  if (!settings_.WriteFiles) return count;
  std::uint32_t written = 0;
  if (output_) {
    const std::int32_t n = output_->Write(buffer, count);
    // A zero or negative write count becomes 0 and counts as a short write.
    written = n > 0 ? static_cast<std::uint32_t>(n) : 0;
  }
  if (written < count) {
    writeFailed_ = true;
    // As the component says it: a full disk ends the entry, another failure is reported.
    if (os::LastError() == os::IoError::DiskFull) {
      diskFull_ = true;
      Record(TEntryEvent::CountZero);
      // The archive name goes in the file-name slot and the output's name in the extended message,
      // with volume "0".
      RecordError(settings_.ArchiveFile, job_->FileName, "0", kMsgDiskFull);
      if (!Cancelled()) throw E_RAISE(MessageText(kMsgDiskFull));
    } else {
      RecordError(job_->FileName, os::LastErrorText(), settings_.ArchiveFile, kMsgErrorWriting);
      Record(TEntryEvent::CountDown);
    }
  }
  return written;
}

void TEntryWorker::ReportProgress(std::int64_t done, std::int64_t size, std::int64_t total) {
  TEntryEvent& e = Record(TEntryEvent::Progress);
  e.Done = done;
  e.Size = size;
  e.Total = total;
  // Remaining is the run's bytes remaining as counted from this entry's start, which the replay
  // offsets.
  e.Remaining = Run().BytesRemaining;
}

void TEntryWorker::DoProgress(std::uint8_t byFile, std::uint8_t byArchive) {
  TEntryEvent& e = Record(TEntryEvent::DoProgress);
  e.ByFile = byFile;
  e.ByArchive = byArchive;
}

void TEntryWorker::ReportError(int code) {
  RecordError(job_->FileName, "", settings_.VolumeName, code);
}

void TEntryWorker::RaiseError(int code) {
  RecordError(job_->FileName, "", "0", code);
  // Under stop the error is recorded but not thrown, leaving the decoder to return through its own
  // cancel check.
  if (!Cancelled()) throw E_RAISE(MessageText(code));
}

void TEntryWorker::ShowNotice(const std::string& text) {
  Record(TEntryEvent::Notice).ExtendedMsg = text;
}

}  // namespace nq::engine
