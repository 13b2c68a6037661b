// The signature classification table: four bytes at a candidate position, judged either as the
// start of an archive inside a self-extracting executable or as the start of a plain file.
#pragma once

#include <array>
#include <cstdint>

#include "archive/arc_type.h"

namespace nq::archive {

enum class SignatureContext { Executable, PlainFile };

// What identification must still do for a ZIP start that the table alone cannot settle.
enum class ZipFollowUp {
  None,
  VolumeDecisionAndLocate,  // a central header first: split or spanned, then read the records
  VolumeDecision,           // a spanning marker first
};

struct SignatureClass {
  TArcType kind = atNA;  // atNA = no kind
  ZipFollowUp followUp = ZipFollowUp::None;
  std::int64_t dataOffset = -1;  // >= 0 when the table fixes DataOffset
};

// The first matching row decides. The four bytes must have been read.
SignatureClass ClassifySignature(const std::array<std::uint8_t, 4>& bytes,
                                 SignatureContext context);

}  // namespace nq::archive
