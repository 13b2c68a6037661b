// The stored-file component's enumerations, settings and event types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nq::storage {

// The object handed to the events as Sender: the component that owns a storage (a form).
class TObject {
 public:
  virtual ~TObject() = default;
};

enum TToplevelDir : std::uint8_t {
  tdCurrentDir = 0,
  tdWindowsDir = 1,
  tdTempDir = 2,
  tdSystemDir = 3,
  tdMediaDir = 4,
  tdCursorsDir = 5,
  tdHelpDir = 6,
  tdSamplesDir = 7,
  tdDesktop = 8,
  tdProgramFiles = 9,
  tdMyDocuments = 10,
  tdMyPictures = 11,
  tdAppData = 12,
  tdNone = 13,
};

enum TStorageOverwrite : std::uint8_t {
  owIfSizeDifferent = 0,
  owNever = 1,
  owAlways = 2,
};

// Where auto-extract (and ExtractFile with no destination) writes.
struct TExtractTo {
  bool CreatePath = true;
  TToplevelDir ToplevelDir = tdCurrentDir;
  std::string Subdirectory;
};

struct TAutoExtract {
  bool Enabled = false;
  TExtractTo ExtractTo;
  TStorageOverwrite Overwrite = owIfSizeDifferent;
  bool RemoveOnTerminate = false;
};

// Fired before a stored file is written; clearing AllowExtracting skips the write.
// FileName is the full destination path, FileSize the entry's unpacked size.
using TOnExtractEvent = std::function<void(TObject& Sender, const std::string& FileName,
                                           std::int32_t FileSize, bool& AllowExtracting)>;
// Fired after a write was attempted.
using TOnExtractedEvent = std::function<void(TObject& Sender, const std::string& FileName,
                                             std::int32_t FileSize, bool Successfully)>;

}  // namespace nq::storage
