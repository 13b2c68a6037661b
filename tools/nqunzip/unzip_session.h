// What every nqunzip command does first: point a TUnZip at the archive, with the selection,
// passwords and code page of the command line, report failures one line each, and turn what
// went wrong into unzip's exit code.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/forward_source.h"
#include "cli_options.h"
#include "engine/unkind.h"
#include "engine/unzip.h"
#include "progress_bar.h"
#include "unzip_match.h"
#include "stream_archive.h"

namespace nq::tools {

class UnzipSession {
 public:
  explicit UnzipSession(const UnzipOptions& options);
  ~UnzipSession();
  UnzipSession(const UnzipSession&) = delete;
  UnzipSession& operator=(const UnzipSession&) = delete;

  // Finds the archive (as typed, else with ".zip" or ".ZIP" added, as unzip does) and assigns
  // it; false (reported, exit 9) when it is missing or not a ZIP archive.
  bool OpenArchive();
  // Whether the archive is read as a stream, entry by entry as it arrives (no listing ahead,
  // no archive comment before the entries).
  bool Streamed() const { return forward_ != nullptr; }
  // Whether the archive is read from standard input (which then answers no question).
  bool ArchiveIsStandardInput() const;
  // After a streamed run: says which file specs matched nothing, and reads the rest of the
  // stream (its directory) so that the writer at its other end does not fail.
  void FinishStream();
  // The archive's name as found.
  const std::string& ArchiveName() const { return archiveName_; }

  // The selected entries, read from the directory; says which file specs matched nothing
  // ("caution: filename not matched"). False when the archive cannot be read, or has no
  // entries at all (a warning, as unzip's).
  bool ListSelected(std::vector<nq::engine::TEntryInfo>& entries);
  // The same, one entry at a time, so that a large archive's entries need not all be held;
  // count gives how many there were.
  bool ListSelected(const std::function<void(nq::engine::TEntryInfo&)>& each, std::size_t& count);
  // Says which file specs matched nothing (after a listing or a run).
  void ReportUnmatchedSpecs();
  // Says which exclusions matched nothing (after a run).
  void ReportUnmatchedExcludes();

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
  // The archive is of a kind other than ZIP (TAR, gzip, ...).
  bool OtherKind() const { return otherKind_; }

  // Marks an entry failed with the exit code its failure calls for; only its first failure
  // is printed.
  void EntryFailed(const std::string& entry, const std::string& text, int exitCode = kExitFormatError);
  bool HasFailed(const std::string& entry) const { return failed_.count(entry) != 0; }
  // Whether the entry failed for a method (or encryption) this program does not decode.
  bool Unsupported(const std::string& entry) const { return unsupported_.count(entry) != 0; }
  // The message of an entry's first failure (empty when it has none).
  std::string FirstError(const std::string& entry) const {
    auto it = failed_.find(entry);
    return it == failed_.end() ? std::string() : it->second;
  }
  // Counts towards the exit code without a line of its own.
  void Note(int exitCode);
  void EntryDone() { ++entriesDone_; }
  // An encrypted entry passed over for want of the right password.
  void PasswordSkipped(const std::string& entry);
  // The wording of a password failure: one for a wrong password, one for none at all.
  std::string PasswordText() const;
  // Ctrl-C: engine reports after it are not failures of their own.
  bool Interrupted() const;

 private:
  void AssignEvents();

  const UnzipOptions& options_;
  // Opens a stream as the archive: read as it arrives, or (when it does not start with an
  // entry) kept in a file for the run, which is announced.
  bool OpenStream();

  StreamArchive stream_;  // standard input or a pipe, kept in a file for the run
  std::shared_ptr<nq::archive::ForwardByteSource> forward_;  // the stream read as it arrives
  std::FILE* streamFile_ = nullptr;  // a pipe opened by name (closed at the end)
  std::string archiveNative_;  // the file read: the archive as typed, or the stream's copy
  nq::engine::TUnKind unzip_;  // ZIP, and the other kinds through their readers
  bool otherKind_ = false;     // the archive is not a ZIP archive but another kind read
  ProgressBar progress_;
  EntrySelection selection_;
  std::string archiveName_;
  std::string archiveSystemPath_;
  std::map<std::string, std::string> failed_;
  std::set<std::string> unsupported_;
  std::set<std::string> archiveSaid_;  // failures of the archive itself already printed
  bool archiveFailed_ = false;
  int worst_ = kExitOk;
  int passwordSkips_ = 0;
  int entriesDone_ = 0;
  bool passwordAsked_ = false;
  std::string missingVolume_;  // the volume whose absence ended the run
};

// A native path as the system form the engine uses (made absolute first).
std::string SystemPathOf(const std::string& native);

}  // namespace nq::tools
