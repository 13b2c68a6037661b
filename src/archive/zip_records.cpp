/*
 * Maps a four-byte signature to the record kind the caller expects, and tells whether it is the
 * plain or the scrambled form.
 */
#include "archive/zip_records.h"

namespace nq::archive {

// Only the expected kind's signatures are tried, so a central signature checked as htLocal, or any
// value under another expected kind, yields {htNone, false}.
RecordClass ClassifyRecord(std::uint32_t value, THeaderType expected) {
  switch (expected) {
    case htLocal:
      if (value == kLocalSig || value == kLocalSigFurther) return {htLocal, false};
      if (value == kLocalSigScrambled || value == kLocalSigFurtherScrambled) return {htLocal, true};
      break;
    case htCentral:
      if (value == kCentralSig || value == kCentralSigFurther) return {htCentral, false};
      if (value == kCentralSigScrambled || value == kCentralSigFurtherScrambled)
        return {htCentral, true};
      break;
    case htEnding:
      if (value == kEndSig || value == kEnd26Sig) return {htEnding, false};
      if (value == kEndSigScrambled || value == kEnd26SigScrambled) return {htEnding, true};
      break;
    default:
      break;
  }
  return {htNone, false};
}

}  // namespace nq::archive
