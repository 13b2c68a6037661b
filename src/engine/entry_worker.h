// The decoders' context on a worker thread: its own view of the archive, the entry's output
// file, and a record of every event in place of the events themselves (entry_job.h).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "codecs/decoder_context.h"
#include "codecs/stream32.h"
#include "engine/entry_job.h"

namespace nq::engine {

// What every job of one run shares.
struct TWorkerSettings {
  std::string ArchiveFile;
  std::string VolumeName;
  std::string DriveRoot;        // names are mapped as on the caller's thread
  std::string ExtractDir;       // below it, no folder of a path is a link
  bool WriteFiles = true;       // false: decode and check only (testing an archive)
  bool RestoreFileAttr = true;
  std::int64_t TotalPacked = 0;
  std::int64_t TotalUnpacked = 0;
};

// The output folders the run's workers have made or found, shared so that each is searched
// for (and made) once.
class TKnownFolders {
 public:
  bool Has(const std::string& folder) {
    std::lock_guard lock(mutex_);
    return folders_.count(folder) != 0;
  }
  void Add(const std::string& folder) {
    std::lock_guard lock(mutex_);
    folders_.insert(folder);
  }
  void Forget(const std::string& folder) {
    std::lock_guard lock(mutex_);
    folders_.erase(folder);
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> folders_;
};

class TEntryWorker : public codecs::DecoderContext {
 public:
  TEntryWorker(const TWorkerSettings& settings, const std::atomic<bool>& stop,
               TKnownFolders& knownFolders);

  // Extracts one entry; never throws.
  void Extract(TEntryJob& job);

  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt) override;
  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt,
                           int checksumKind) override;
  void ReportProgress(std::int64_t done, std::int64_t size, std::int64_t total) override;
  void DoProgress(std::uint8_t byFile, std::uint8_t byArchive) override;
  bool Cancelled() const override { return stop_.load(std::memory_order_relaxed); }
  void ReportError(int code) override;
  void RaiseError(int code) override;
  void ShowNotice(const std::string& text) override;
  void UnreadInput(std::uint32_t count) override;

 private:
  // Appends an event of the given kind; the caller fills in its arguments.
  TEntryEvent& Record(TEntryEvent::Kind what) {
    TEntryEvent& e = job_->Events.emplace_back();
    e.What = what;
    return e;
  }
  void RecordError(const std::string& file, const std::string& ext, const std::string& volume,
                   int code);
  // Creates the output file where nothing of its name exists, making its folders first unless
  // a worker made or found them already (should one have gone meanwhile, the failed create
  // makes them again).
  // Creates the job's output: new at its name, or (when something is there that the job may
  // replace) a temporary file beside it. False leaves the entry to the caller's thread.
  bool CreateOutput(TEntryJob& job);
  // Sets the date, closes and applies the attributes; false when the close failed.
  bool FinishFile(const TEntryJob& job);

  const TWorkerSettings& settings_;
  const std::atomic<bool>& stop_;
  std::unique_ptr<codecs::TStream32> archive_;
  std::size_t dataAt_ = 0;  // the next byte of the job's own compressed bytes, when it has them
  std::unique_ptr<codecs::TFileStream32> output_;
  TEntryJob* job_ = nullptr;
  bool diskFull_ = false;     // the job's output ran out of space
  bool writeFailed_ = false;  // a write of its output fell short
  std::uint32_t tempSequence_ = 0;  // the next temporary name's state
  TKnownFolders& knownFolders_;
};

}  // namespace nq::engine
