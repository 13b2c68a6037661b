// What every nqunzip command does first: point a TUnZip at the archive, with the selection,
// passwords and code page of the command line, and report failures one line each.
#pragma once

#include <map>
#include <string>

#include "cli_options.h"
#include "engine/unzip.h"
#include "progress_bar.h"
#include "stream_archive.h"

namespace nq::tools {

class UnzipSession {
 public:
  explicit UnzipSession(const UnzipOptions& options);

  // Assigns the archive; false (reported) when it is missing or not a ZIP archive.
  bool OpenArchive();

  // "nqunzip: ENTRY: TEXT" on standard error, control characters escaped.
  void PrintFailure(const std::string& entry, const std::string& text);
  // A system path (the archive, a volume) as the user would write it: the archive as typed, a
  // volume beside it in the same form.
  std::string DisplayPath(const std::string& systemPath) const;
  // The stored name for display ("/" separators).
  static std::string DisplayName(const std::string& storedName);

  nq::engine::TUnZip& UnZip() { return unzip_; }
  ProgressBar& Progress() { return progress_; }
  const UnzipOptions& Options() const { return options_; }
  // Entries that failed (by display name), and whether the archive itself failed.
  const std::map<std::string, std::string>& FailedEntries() const { return failed_; }
  bool ArchiveFailed() const { return archiveFailed_; }
  int ExitCode() const;

  // Marks an entry failed; only its first failure is printed.
  void EntryFailed(const std::string& entry, const std::string& text);
  bool HasFailed(const std::string& entry) const { return failed_.count(entry) != 0; }
  // The message of an entry's first failure (empty when it has none).
  std::string FirstError(const std::string& entry) const {
    auto it = failed_.find(entry);
    return it == failed_.end() ? std::string() : it->second;
  }

 private:
  void AssignEvents();

  const UnzipOptions& options_;
  StreamArchive stream_;  // standard input or a pipe, kept in a file for the run
  std::string archiveNative_;  // the file read: the archive as typed, or the stream's copy
  nq::engine::TUnZip unzip_;
  ProgressBar progress_;
  std::string archiveSystemPath_;
  std::map<std::string, std::string> failed_;
  bool archiveFailed_ = false;
  std::string missingVolume_;  // the volume whose absence ended the run
};

// A native path as the system form the engine uses (made absolute first).
std::string SystemPathOf(const std::string& native);

}  // namespace nq::tools
