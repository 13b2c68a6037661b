// One run of the unzip component for the reading API: the entries it selects (exactly, by name
// and position), where their data go (a sink or a folder), and the failures it met, turned into
// one nq::Error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/archive_impl.h"
#include "engine/unkind.h"
#include "engine/unzip.h"
#include "nq/archive.h"

namespace nq::api {

class EngineRun {
 public:
  explicit EngineRun(const ArchiveAccess& access);

  // The occurrence-th entry (from 0) named name ("/" separators); all entries otherwise.
  void SelectOne(std::string_view name, std::size_t occurrence);
  void ToSink(SinkFn sink);
  void ToFolder(const std::string& nativeFolder, const ExtractOptions& options);
  // Asks the run to stop (from its own thread, e.g. inside the sink).
  void Cancel() { unzip_.SetCancel(true); }

  // Runs the component; the number of files written.
  int Run();
  // Throws the run's first failure. single: the selected entry must have been read whole.
  void Check(bool single) const;
  // Problems of the archive itself that did not stop the run.
  std::vector<std::string> ArchiveProblems() const;

 private:
  struct Failure {
    ErrorKind kind;
    int code;
    std::string entry;
    bool archiveLevel;
  };
  void Record(int code, const std::string& extended, const std::string& fileName);
  std::string Shown(const std::string& storedName) const;

  engine::TUnKind unzip_;  // ZIP, and the other kinds through their readers
  std::string selectedName_;
  std::vector<Failure> failures_;
  bool ended_ = false;
  bool skipped_ = false;  // an existing file was kept
  bool cancelledByCaller_ = false;
  bool sinkRefused_ = false;
};

// The kind of an engine message number, reported for an entry or for the archive.
ErrorKind KindOf(int code, const std::string& extended, bool archiveLevel);
[[noreturn]] void Throw(ErrorKind kind, int code, const std::string& entry = {});

}  // namespace nq::api
