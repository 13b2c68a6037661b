// Method 9: Deflate64, the deflate block format with a 64 KB window, length code 285 standing
// for 3 + 16 extra bits and distance codes 30 and 31 (32,769 and 49,153, 14 extra bits each).
#include <array>
#include <cstdint>

#include "codecs/legacy/legacy_window.h"
#include "codecs/deflate/linked_tables.h"
#include "codecs/method_decoders.h"

namespace nq::codecs {
namespace {

// A 64 KB ring covers the largest distance, 49,153 plus 14 extra bits, which is 65,536.
constexpr std::uint32_t kWindowSize = 65536;
constexpr unsigned kLiteralCodes = 288;
constexpr unsigned kDistanceCodes = 32;
constexpr unsigned kSimpleSymbols = 257;  // bytes and the end of block
// In a table entry, an extra field equal to this marks a literal byte, one below marks the end of
// block, and values above name a sub-table's index width.
constexpr unsigned kMarkerLiteral = kDeflate64MarkerBase;
constexpr unsigned kMarkerEndOfBlock = kDeflate64MarkerBase - 1;

// Symbols 257..287; 286 and 287 are not allowed.
constexpr std::array<std::uint16_t, 31> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3,  0,  0};
// Index 28 (symbol 285) takes 16 extra bits on base 3. The last two carry kInvalidMarker as their
// extra count, which Codes rejects when the symbol is decoded.
constexpr std::array<std::uint8_t, 31> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, kInvalidMarker, kInvalidMarker};
constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Root sizes: the literal/length and distance lookups of the usual inflate layout are 9 and
// 6 bits; wider roots decode the same symbols with fewer sub-table steps.
constexpr unsigned kLiteralLookupBits = 10;
constexpr unsigned kDistanceLookupBits = 8;

// The block routines return these; Run passes a negative one up, and CheckEnd turns it into a
// message.
constexpr int kDone = 0;
constexpr int kWriteFailed = -2;
constexpr int kInputExhausted = -3;
constexpr int kBadData = -4;

class Deflate64Decoder {
 public:
  explicit Deflate64Decoder(DecoderContext& ctx) : io_(ctx, kWindowSize) {}

  int Run() {
    for (;;) {
      if (io_.BitCount < 3) io_.RefillSlow();
      // Bit 0 is the final-block flag and bits 1..2 the block type: header 3 is a final fixed
      // block, header 4 a non-final dynamic one.
      const auto header = static_cast<unsigned>(io_.BitBuffer & 7);
      Drop(3);
      // Checked after the drop, so a header made of filler bits past the input's end is caught.
      if (io_.Exhausted()) return kInputExhausted;
      const bool last = (header & 1) != 0;
      int result;
      switch (header >> 1) {
        case 0: result = StoredBlock(); break;
        case 1: result = FixedBlock(); break;
        case 2: result = DynamicBlock(); break;
        default: return kBadData;
      }
      if (result != kDone) return result;
      // A cancelled run stops between blocks but still flushes what the ring holds.
      if (last || io_.Cancelled) break;
    }
    return io_.Flush() ? kDone : kWriteFailed;
  }

  // The data decide: the final block must end exactly at the entry's size, within its
  // compressed size; otherwise the entry fails, whatever the CRC of its output.
  void CheckEnd(int result) {
    DecoderContext& ctx = io_.Context();
    // Nothing is reported for a cancelled run.
    if (io_.Cancelled || ctx.Cancelled()) return;
    int code = 0;
    // An overrun takes precedence over the block result, so output past the entry's size is the
    // one reported.
    if (io_.Overrun) code = kMsgDataTooLong;
    else if (result == kInputExhausted) code = kMsgDataCutShort;
    else if (result == kBadData) code = kMsgBadBlock;
    else if (result == kDone && io_.Remaining() > 0 && !ctx.Run().Header.SizeUnknown) code = kMsgDataEndEarly;
    if (code == 0) return;
    ctx.Run().DataError = true;
    ctx.ReportError(code);
  }

 private:
  void Drop(unsigned n) {
    io_.BitBuffer >>= n;
    io_.BitCount -= n;
  }
  // Up to 32 bits; the buffer must hold them.
  std::uint32_t Take(unsigned n) {
    // The mask is built from a 64-bit one so that n = 32 stays defined.
    const auto v = static_cast<std::uint32_t>(io_.BitBuffer & ((std::uint64_t{1} << n) - 1));
    Drop(n);
    return v;
  }
  void Need(unsigned n) {
    if (io_.BitCount < n) io_.RefillSlow();
  }

  int StoredBlock() {
    // Every refill adds whole bytes, so BitCount & 7 is the unread part of the current byte;
    // dropping it aligns to the stored block's length field.
    Drop(io_.BitCount & 7);
    Need(32);
    const std::uint32_t length = Take(16);
    const std::uint32_t complement = Take(16);
    if (io_.Exhausted()) return kInputExhausted;
    // LEN must be the ones' complement of NLEN: LEN 0x0005 needs NLEN 0xFFFA.
    if (length != (~complement & 0xFFFF)) return kBadData;

    std::uint32_t left = length;
    // First the whole bytes still in the bit buffer, then straight from the input.
    while (left > 0 && io_.BitCount > 0) {
      if (io_.Cancelled) return kDone;
      // A byte that reaches into filler bits was never part of the input.
      if (io_.BitCount < io_.FillerBits + 8) return kInputExhausted;
      io_.Ring[io_.Pos++] = static_cast<std::uint8_t>(io_.BitBuffer);
      Drop(8);
      --left;
      if (io_.Pos == io_.Limit && !io_.Flush()) return kWriteFailed;
    }
    if (left == 0) return kDone;
    io_.BitBuffer = 0;  // bits read ahead of the input position are taken again below
    while (left > 0) {
      if (io_.Cancelled) return kDone;
      // Each chunk stops at the ring's flush limit, so the ring flushes before it is overwritten.
      const std::uint32_t n = io_.TakeInput(io_.Ring.data() + io_.Pos, std::min(left, io_.Limit - io_.Pos));
      if (n == 0) return kInputExhausted;
      io_.Pos += n;
      left -= n;
      if (io_.Pos == io_.Limit && !io_.Flush()) return kWriteFailed;
    }
    return kDone;
  }

  int FixedBlock() {
    // The fixed tables are built on the first fixed block and kept for the decoder's later fixed
    // blocks.
    if (fixedLiterals_.Empty()) {
      std::array<std::uint8_t, kLiteralCodes> lengths{};
      for (unsigned i = 0; i < kLiteralCodes; ++i) {
        // Fixed literal/length code lengths: 0..143 take 8 bits, 144..255 take 9, 256..279 take 7,
        // and 280..287 take 8.
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      }
      unsigned bits = kLiteralLookupBits;
      if (Build(lengths.data(), kLiteralCodes, kSimpleSymbols, kLengthBase.data(),
                kLengthExtra.data(), bits, fixedLiterals_) != kTableComplete) {
        return kBadData;
      }
      lengths.fill(5);
      bits = kDistanceLookupBits;
      // All 32 five-bit codes: Deflate64 gives codes 30 and 31 a meaning, and writers (7-Zip)
      // use them in fixed blocks too.
      if (Build(lengths.data(), kDistanceCodes, 0, kDistanceBase.data(), kDistanceExtra.data(),
                bits, fixedDistances_) != kTableComplete) {
        return kBadData;
      }
    }
    return Codes(fixedLiterals_, fixedDistances_);
  }

  int DynamicBlock() {
    // 14 bits hold HLIT (5), HDIST (5) and HCLEN (4); HLIT 29 gives 286 literal/length codes.
    Need(14);
    const unsigned literalCount = Take(5) + 257;
    const unsigned distanceCount = Take(5) + 1;
    const unsigned codeLengthCount = Take(4) + 4;
    std::array<std::uint8_t, 19> codeLengthLengths{};
    for (unsigned i = 0; i < codeLengthCount; ++i) {
      Need(3);
      codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(Take(3));
    }
    unsigned bits = 7;
    if (Build(codeLengthLengths.data(), 19, 19, nullptr, nullptr, bits, codeLengthTable_) !=
        kTableComplete) {
      return kBadData;
    }
    if (codeLengthTable_.Empty()) return kBadData;

    std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
    const unsigned total = literalCount + distanceCount;
    const std::uint32_t mask = (1u << codeLengthTable_.LookupBits) - 1;
    std::uint8_t previous = 0;
    for (unsigned i = 0; i < total;) {
      // 14 bits cover the longest step: a 7-bit code-length code plus the 7 extra bits of symbol
      // 18.
      Need(7 + 7);
      const std::uint32_t entry = codeLengthTable_.Entries[io_.BitBuffer & mask];
      // Only a direct entry with the literal marker is accepted; a sub-table link or an invalid
      // entry ends the block as bad data.
      if (EntryExtra(entry) != kMarkerLiteral) return kBadData;
      Drop(EntryBits(entry));
      const unsigned symbol = EntryValue(entry);
      unsigned repeat;
      std::uint8_t value;
      if (symbol < 16) {
        value = previous = static_cast<std::uint8_t>(symbol);
        repeat = 1;
      } else if (symbol == 16) {
        value = previous;
        // Symbol 16 repeats the previous length 3..6 times; 17 writes 3..10 zeros and 18 writes
        // 11..138 zeros, and both reset the previous length to 0.
        repeat = 3 + Take(2);
      } else if (symbol == 17) {
        value = previous = 0;
        repeat = 3 + Take(3);
      } else {
        value = previous = 0;
        repeat = 11 + Take(7);
      }
      if (io_.Exhausted()) return kInputExhausted;
      // A repeat may run on from the literal lengths into the distance lengths, but not past their
      // sum.
      if (repeat > total - i) return kBadData;
      for (; repeat > 0; --repeat) lengths[i++] = value;
    }
    bits = kLiteralLookupBits;
    if (Build(lengths.data(), literalCount, kSimpleSymbols, kLengthBase.data(),
              kLengthExtra.data(), bits, literals_) != kTableComplete) {
      return kBadData;
    }
    bits = kDistanceLookupBits;
    // Unlike the literal/length code, an incomplete distance code is accepted, such as one with a
    // single code.
    if (Build(lengths.data() + literalCount, distanceCount, 0, kDistanceBase.data(),
              kDistanceExtra.data(), bits, distances_) > kTableIncomplete) {
      return kBadData;
    }
    return Codes(literals_, distances_);
  }

  int Build(const std::uint8_t* lengths, unsigned n, unsigned simple, const std::uint16_t* bases,
            const std::uint8_t* extras, unsigned& bits, LinkedTable& table) {
    const int result = BuildLinkedTables(lengths, n, simple, bases, extras, kDeflate64MarkerBase,
                                         bits, table);
    // An incomplete build that left no entries gets InvalidLinkedTable in its place, so Codes
    // still has entries to index.
    if (result <= kTableIncomplete && table.Empty()) table = InvalidLinkedTable();
    return result;
  }

  // The symbols of one block, up to its end-of-block code.
  int Codes(const LinkedTable& literals, const LinkedTable& distances);

  LegacyWindow io_;
  LinkedTable fixedLiterals_, fixedDistances_;
  LinkedTable literals_, distances_, codeLengthTable_;
};

int Deflate64Decoder::Codes(const LinkedTable& literals, const LinkedTable& distances) {
  // The hot state lives in locals and goes back to io_ around the slow paths.
  std::uint64_t bb = io_.BitBuffer;
  unsigned bc = io_.BitCount;
  const std::uint8_t* ip = io_.InPos;
  const std::uint8_t* ipEnd = io_.InEnd;
  std::uint8_t* const ring = io_.Ring.data();
  std::uint32_t pos = io_.Pos;
  std::uint32_t limit = io_.Limit;
  const std::uint32_t ringMask = io_.RingMask;
  const std::uint32_t* const lt = literals.Entries.data();
  const std::uint32_t* const dt = distances.Entries.data();
  const std::uint64_t litMask = (std::uint64_t{1} << literals.LookupBits) - 1;
  const std::uint64_t distMask = (std::uint64_t{1} << distances.LookupBits) - 1;

  auto save = [&] {
    io_.BitBuffer = bb;
    io_.BitCount = bc;
    io_.InPos = ip;
    io_.Pos = pos;
  };
  auto load = [&] {
    bb = io_.BitBuffer;
    bc = io_.BitCount;
    ip = io_.InPos;
    ipEnd = io_.InEnd;
    pos = io_.Pos;
    limit = io_.Limit;
  };
  auto refill = [&] {
    // The fast path loads 8 bytes but advances ip only by the whole bytes that fit: bc 5 moves ip
    // 7 bytes and leaves bc 61, the same as bc | 56.
    if (ipEnd - ip >= 8) {
      bb |= LoadLe64(ip) << bc;
      ip += (63 - bc) >> 3;
      bc |= 56;
    } else {
      save();
      io_.RefillSlow();
      load();
    }
  };

  for (;;) {
    // If fewer bits remain than were added as filler, some consumed bits were filler, so the input
    // ran out inside the block.
    if (bc < io_.FillerBits) {
      save();
      return kInputExhausted;
    }
    if (io_.Cancelled) break;
    // 32 bits cover a literal/length code with its sub-table step and up to 16 extra bits.
    if (bc < 32) refill();

    std::uint32_t entry = lt[bb & litMask];
    unsigned extra = EntryExtra(entry);
    if (extra > kMarkerLiteral) {
      if (extra == kInvalidMarker) {
        save();
        return kBadData;
      }
      bb >>= EntryBits(entry);
      bc -= EntryBits(entry);
      // For a sub-table link, the entry's value is the sub-table's offset, and extra minus
      // kMarkerLiteral is the number of following bits that index it.
      entry = lt[EntryValue(entry) + (bb & ((1u << (extra - kMarkerLiteral)) - 1))];
      extra = EntryExtra(entry);
      if (extra == kInvalidMarker) {
        save();
        return kBadData;
      }
    }
    bb >>= EntryBits(entry);
    bc -= EntryBits(entry);

    if (extra == kMarkerLiteral) {
      ring[pos++] = static_cast<std::uint8_t>(EntryValue(entry));
      if (pos == limit) {
        save();
        if (!io_.Flush()) return kWriteFailed;
        load();
      }
      continue;
    }
    if (extra == kMarkerEndOfBlock) {
      save();
      return io_.Exhausted() ? kInputExhausted : kDone;
    }

    // For symbol 285 this is 3 plus 16 extra bits, so a length reaches up to 65,538.
    const std::uint32_t length =
        EntryValue(entry) + static_cast<std::uint32_t>(bb & ((std::uint64_t{1} << extra) - 1));
    bb >>= extra;
    bc -= extra;

    // 29 bits cover a distance code of up to 15 bits and its 14 extra bits.
    if (bc < 29) refill();
    entry = dt[bb & distMask];
    extra = EntryExtra(entry);
    if (extra > kMarkerLiteral) {
      if (extra == kInvalidMarker) {
        save();
        return kBadData;
      }
      bb >>= EntryBits(entry);
      bc -= EntryBits(entry);
      entry = dt[EntryValue(entry) + (bb & ((1u << (extra - kMarkerLiteral)) - 1))];
      extra = EntryExtra(entry);
    }
    if (extra > 16) {  // invalid, or a marker no distance code carries
      save();
      return kBadData;
    }
    bb >>= EntryBits(entry);
    bc -= EntryBits(entry);
    const std::uint32_t distance =
        EntryValue(entry) + static_cast<std::uint32_t>(bb & ((std::uint64_t{1} << extra) - 1));
    bb >>= extra;
    bc -= extra;

    // from < pos means the source lies before pos without wrapping. With distance ≥ 16, each
    // 16-byte chunk reads only bytes already written: distance 20 and length 40 copy in three
    // chunks.
    const std::uint32_t from = (pos - distance) & ringMask;
    if (distance >= 16 && from < pos && length <= limit - pos) {
      // The common case: no wrap, no flush, no overlap within 16 bytes.
      std::uint8_t* d = ring + pos;
      const std::uint8_t* s = ring + from;
      for (std::uint32_t i = 0; i < length; i += 16) std::memcpy(d + i, s + i, 16);
      pos += length;
      if (pos == limit) {
        save();
        if (!io_.Flush()) return kWriteFailed;
        load();
      }
    } else {
      // A copy that wraps, overlaps within 16 bytes or crosses the flush limit goes through
      // CopyMatch, with the local state saved first.
      save();
      if (!io_.CopyMatch(distance, length)) return kWriteFailed;
      load();
    }
  }
  // Reached only on cancellation; the saved state lets Run flush the ring.
  save();
  return kDone;
}

}  // namespace

int DecodeDeflate64(DecoderContext& ctx) {
  Deflate64Decoder decoder(ctx);
  const int result = decoder.Run();
  // CheckEnd runs once the whole entry has been decoded, so overruns, cut-short data and early
  // ends are reported once per entry.
  decoder.CheckEnd(result);
  return result;
}

}  // namespace nq::codecs
