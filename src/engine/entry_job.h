// One entry extracted on a worker thread, and everything it would have told the host.
//
// A worker decodes and writes the entry at once, but its events wait: the worker records
// them, in order and with the arguments they would have had, and the caller's thread replays
// them in entry order. Progress is recorded with the run's bytes remaining as a change from
// the entry's start, so the replayed percentages are those of a run on one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/decoder_context.h"

namespace nq::engine {

struct TEntryEvent {
  enum Kind : std::uint8_t {
    Progress,       // ReportProgress(Done, Size, Total) with BytesRemaining = start + Remaining
    DoProgress,     // DoProgress(ByFile, ByArchive)
    Error,          // ReportError(FileName, ExtendedMsg, VolumeId, Code)
    Notice,         // ShowNotice(ExtendedMsg)
    CountDown,      // a failed write: Count - 1, not below 0
    CountZero,      // a full disk: Count = 0
  };
  Kind What = Progress;
  std::int64_t Done = 0, Size = 0, Total = 0, Remaining = 0;
  std::uint8_t ByFile = 0, ByArchive = 0;
  int Code = 0;
  std::string FileName, ExtendedMsg, VolumeId;
};

struct TEntryJob {
  // ---- what the worker needs ----
  bool Folder = false;          // nothing to decode: the caller's thread does it all
  std::int32_t Index = 0;       // the entry's place in the directory
  std::string FileName;         // the output path
  std::string Folded;           // and in the case the run compares names in
  std::string StoredName;
  codecs::DecodeHeader Header;  // as DecodeEntry takes it
  std::int64_t DataStart = 0;   // archive position of the first compressed byte
  // The compressed bytes, DataSize of them, when the caller had them at hand (else null).
  std::unique_ptr<std::uint8_t[]> Data;
  std::uint32_t DataSize = 0;
  std::uint32_t Attributes = 0;
  std::uint32_t UnixMode = 0;   // permission bits to give (0: the attributes' rule)
  std::uint32_t StoredCrc = 0;  // what the output's CRC must equal
  std::uint32_t DosStamp = 0;   // the file date to set (already chosen by DateAttribute)
  bool UseExactTime = false;    // set ExactTime instead of DosStamp
  std::int64_t ExactTime = 0;
  std::uint32_t ExactNanos = 0;
  // Something already at the output path may be replaced without asking (no question, no
  // in-place writing): the output then goes to a temporary file beside it, which the caller's
  // thread moves over it once the entry has checked out.
  bool MayReplace = false;

  // ---- what it did ----
  std::vector<TEntryEvent> Events;
  std::int64_t Remaining = 0;   // the change of the run's bytes remaining over the entry
  std::uint32_t Crc = 0;        // the register VerifyEntry compares (already finished)
  bool Created = false;         // the output file was created
  std::string TempName;         // that file, when it stands beside what it is to replace
  // The output could not be created new (something of that name is in the way, or the create
  // failed): nothing was done, and the caller's thread extracts the entry in its turn.
  bool InTurn = false;
  std::atomic<bool> Done{false};  // set by the worker (under the pool's lock) when it ends
};

}  // namespace nq::engine
