/*
 * Classifies four leading bytes by a fixed order of tests on their little-endian word and on byte
 * pairs; the first match decides, so a later row never overrides an earlier one. The context
 * selects the in-executable or plain kind of each row. Some rows give one kind in both contexts,
 * some also fix the data offset, and the ZIP-family rows may hand back a follow-up step instead of
 * a kind. No match gives the default class, atNA.
 */
#include "archive/signature_table.h"

#include "archive/le_read.h"

namespace nq::archive {
namespace {

constexpr std::int64_t kArcExeDataOffset = 7716;

// Compares bytes i and i + 1, so i must be 0, 1 or 2.
bool Pair(const std::array<std::uint8_t, 4>& b, int i, std::uint8_t x, std::uint8_t y) {
  return b[i] == x && b[i + 1] == y;
}

}  // namespace

SignatureClass ClassifySignature(const std::array<std::uint8_t, 4>& b, SignatureContext context) {
  const bool exe = context == SignatureContext::Executable;
  const auto pick = [exe](TArcType inExe, TArcType plain) {
    return SignatureClass{exe ? inExe : plain, ZipFollowUp::None, -1};
  };
  // Read little-endian, so b[0] is the lowest byte of v.
  const std::uint32_t v = Le32(b, 0);

  if (v == 0x07054842) return pick(atBhExe, atBh);
  if (v == 0x21726152) return pick(atRarExe, atRar);
  if (v == 0x35474B50) return pick(atUnknown, atUnknown);
  if (v == 0x4643534D) return pick(atCabExe, atCab);
  if (v == 0x5754DFB7) {
    // Only the executable context fixes the data offset for this word.
    return exe ? SignatureClass{atArcExe, ZipFollowUp::None, kArcExeDataOffset} : pick(atArc, atArc);
  }
  if (v == 0x8C655D13) return pick(atUnsupported, atMsGZ);
  if (Pair(b, 2, '-', 'l')) return pick(atLhaExe, atLha);
  // An ARC archive starts with its first member's method: 1 to 9, or 30 for a folder.
  if (b[0] == 0x1A && ((b[1] >= 0x01 && b[1] <= 0x07) || b[1] == 0x1E)) {
    return pick(atUnsupported, atArc);
  }
  if (Pair(b, 0, 0x1A, 0x08) || Pair(b, 0, 0x1A, 0x09)) return pick(atArcExe, atArc);
  if (Pair(b, 0, 0x1A, 0x0A) || Pair(b, 0, 0x1A, 0x0B)) return pick(atPakExe, atPak);
  if (Pair(b, 0, 0x1F, 0x1E) || Pair(b, 0, 0x25, 0x21) || Pair(b, 0, 0x1F, 0x8B) ||
      Pair(b, 0, 0x1F, 0x9D) || Pair(b, 0, 0x1F, 0x9E) || Pair(b, 0, 0x1F, 0xA0)) {
    return pick(atUnsupported, atGZip);
  }
  if (Pair(b, 0, 'H', 'A')) return pick(atUnsupported, atHA);
  // After 'P' with one of these letters, the next two bytes choose between a follow-up step, no
  // kind at all and a plain ZIP kind.
  if (b[0] == 'P' && (b[1] == 'K' || b[1] == 'L' || b[1] == 'M' || b[1] == 'N')) {
    if (Pair(b, 2, 0x01, 0x02)) return {atNA, ZipFollowUp::VolumeDecisionAndLocate, -1};
    if (Pair(b, 2, 0x07, 0x08)) return {atNA, ZipFollowUp::VolumeDecision, -1};
    if (Pair(b, 2, 'G', '4') || Pair(b, 2, 'C', 'I')) return {};
    return pick(atZipExe, atZip);
  }
  if (Pair(b, 0, 'Z', 'O')) return pick(atUnsupported, atZoo);
  if (Pair(b, 0, 0xB7, 0x92) || Pair(b, 0, 0xB7, 0xDF)) {
    // This row ignores the context and always reports the executable kind with the fixed data
    // offset.
    return {atArcExe, ZipFollowUp::None, kArcExeDataOffset};
  }
  if (Pair(b, 0, 0x60, 0xEA)) return pick(atArjExe, atArj);
  return {};
}

}  // namespace nq::archive
