// Method 6: implode's Shannon-Fano coded literals (three trees) or raw literals (two trees),
// matches of a length code plus an optional byte and a distance of raw low bits plus a coded
// high part, over a 4 KB or 8 KB dictionary. Codes are stored with every bit inverted.
#include <array>
#include <cstdint>

#include "codecs/legacy/legacy_window.h"
#include "codecs/deflate/linked_tables.h"
#include "codecs/method_decoders.h"

namespace nq::codecs {
namespace {

// Half of the ring; one full half of history is far more than the 8 KB dictionary needs.
constexpr std::uint32_t kWindowSize = 32768;
// Table entries whose extra field equals the marker are plain symbols; above it they link to a
// subtable, or they carry the invalid marker.
constexpr unsigned kMarkerLiteral = kExplodeMarkerBase;
constexpr std::int64_t kLargeEntry = 200000;  // above it, distances are looked up 8 bits wide

// Results of Run are 0 or negative; kBadList is only ReadTreeLengths' failure, which Run turns
// into kBadData.
constexpr int kDone = 0;
constexpr int kWriteFailed = -2;
constexpr int kInputExhausted = -3;
constexpr int kBadData = -4;
constexpr int kCancelled = -5;
constexpr int kBadList = 4;

// Base value per code index, Add + Step * index, for all 64 codes.
template <unsigned Add, unsigned Step>
constexpr std::array<std::uint16_t, 64> LinearBases() {
  std::array<std::uint16_t, 64> bases{};
  for (unsigned i = 0; i < 64; ++i) bases[i] = static_cast<std::uint16_t>(Add + Step * i);
  return bases;
}
// Length bases: with three trees, code 0 means 3 and code 63 means 66 plus an 8-bit byte, up to
// 321; with two trees each is one less, up to 320.
constexpr auto kLengthBaseThreeTrees = LinearBases<3, 1>();
constexpr auto kLengthBaseTwoTrees = LinearBases<2, 1>();
// Bases for the coded high part of a distance: code i gives 1 + 128i, plus 7 raw low bits for 8K
// (up to 8192), or 1 + 64i plus 6 low bits for 4K (up to 4096).
constexpr auto kDistanceBase8k = LinearBases<1, 128>();
constexpr auto kDistanceBase4k = LinearBases<1, 64>();
// Only the last length code carries an extra byte.
constexpr std::array<std::uint8_t, 64> kLengthExtra = [] {
  std::array<std::uint8_t, 64> extra{};
  extra[63] = 8;
  return extra;
}();
// Distances take their raw low bits before the lookup, so their codes have no extra bits.
constexpr std::array<std::uint8_t, 64> kNoExtra{};

class ExplodeDecoder {
 public:
  explicit ExplodeDecoder(DecoderContext& ctx) : io_(ctx, kWindowSize) {}

  int Run() {
    const DecodeHeader& header = io_.Context().Run().Header;
    // Flag value 2 picks the 8K dictionary, and value 4 picks the coded literal tree.
    const bool bigDictionary = (header.BitFlag & 2) != 0;
    const bool threeTrees = (header.BitFlag & 4) != 0;

    std::array<std::uint8_t, 256> lengths{};
    unsigned bits;
    // The trees come in order: literals (only with three trees), then lengths, then distances, and
    // each list must describe exactly its count of codes.
    if (threeTrees) {
      // Lookup widths are 9 bits for the 256 literals, 7 for lengths, and 7 or 8 for distances.
      bits = 9;
      if (ReadTreeLengths(lengths.data(), 256) != 0 ||
          BuildLinkedTables(lengths.data(), 256, 256, nullptr, nullptr, kExplodeMarkerBase, bits,
                            literals_) != kTableComplete) {
        return kBadData;
      }
    }
    bits = 7;
    if (ReadTreeLengths(lengths.data(), 64) != 0 ||
        BuildLinkedTables(lengths.data(), 64, 0,
                          threeTrees ? kLengthBaseThreeTrees.data() : kLengthBaseTwoTrees.data(),
                          kLengthExtra.data(), kExplodeMarkerBase, bits,
                          lengthTable_) != kTableComplete) {
      return kBadData;
    }
    bits = header.PackedSize > kLargeEntry ? 8 : 7;
    if (ReadTreeLengths(lengths.data(), 64) != 0 ||
        BuildLinkedTables(lengths.data(), 64, 0,
                          bigDictionary ? kDistanceBase8k.data() : kDistanceBase4k.data(),
                          kNoExtra.data(), kExplodeMarkerBase, bits,
                          distances_) != kTableComplete) {
      return kBadData;
    }
    // Raw low distance bits: 7 with the 8K dictionary, 6 with 4K.
    const int result = Symbols(threeTrees, bigDictionary ? 7 : 6,
                               static_cast<std::uint32_t>(header.UnpackedSize));
    if (result != kDone) return result;
    // Cancel, then a failed final flush, then consumed filler decide the result, checked in that
    // order.
    if (io_.Cancelled) return kCancelled;
    if (!io_.Flush()) return kWriteFailed;
    return io_.Exhausted() ? kInputExhausted : kDone;
  }

 private:
  // One compressed code-length list: a count byte, then bytes of (repeat - 1, length - 1)
  // nibbles. Returns 0 when it describes exactly `expected` lengths, else 4.
  int ReadTreeLengths(std::uint8_t* lengths, unsigned expected) {
    const unsigned listBytes = NextByte() + 1;
    unsigned stored = 0;
    for (unsigned i = 0; i < listBytes; ++i) {
      const unsigned byte = NextByte();
      // For example, byte 0x23 stores three codes of length 4.
      const unsigned count = (byte >> 4) + 1;
      const auto length = static_cast<std::uint8_t>((byte & 15) + 1);
      // A list that overflows the expected count stops at once, so nothing is written past the end
      // of lengths.
      if (stored + count > expected) return kBadList;
      for (unsigned k = 0; k < count; ++k) lengths[stored++] = length;
    }
    return stored == expected ? 0 : kBadList;
  }

  // The lists are byte-aligned and come before any bits, so bytes go through the bit buffer.
  unsigned NextByte() {
    if (io_.BitCount < 8) io_.RefillSlow();
    const auto byte = static_cast<unsigned>(io_.BitBuffer & 0xFF);
    io_.BitBuffer >>= 8;
    io_.BitCount -= 8;
    return byte;
  }

  int Symbols(bool threeTrees, unsigned lowBits, std::int64_t remaining);

  LegacyWindow io_;
  LinkedTable literals_, lengthTable_, distances_;
};

// Looks up one inverted code; returns the entry, or one marked invalid.
inline std::uint32_t Lookup(const std::uint32_t* table, unsigned rootBits, std::uint64_t& bb,
                            unsigned& bc) {
  // Codes are stored inverted, so the buffer bits are inverted before they index the table.
  std::uint32_t entry = table[~bb & ((std::uint64_t{1} << rootBits) - 1)];
  unsigned extra = EntryExtra(entry);
  // An invalid entry returns without consuming bits; a link consumes the root bits, then indexes
  // the subtable with the next (extra minus marker) inverted bits.
  if (extra > kMarkerLiteral) {
    if (extra == kInvalidMarker) return entry;
    bb >>= EntryBits(entry);
    bc -= EntryBits(entry);
    entry = table[EntryValue(entry) + (~bb & ((std::uint64_t{1} << (extra - kMarkerLiteral)) - 1))];
    if (EntryExtra(entry) == kInvalidMarker) return entry;
  }
  bb >>= EntryBits(entry);
  bc -= EntryBits(entry);
  return entry;
}

int ExplodeDecoder::Symbols(bool threeTrees, unsigned lowBits, std::int64_t remaining) {
  // Bit state, input and window positions live in locals; save writes them back before any call
  // that uses io_, and load rereads them, Limit and InEnd included, since a flush moves to the
  // next half and a slow refill reads a new block.
  std::uint64_t bb = io_.BitBuffer;
  unsigned bc = io_.BitCount;
  const std::uint8_t* ip = io_.InPos;
  const std::uint8_t* ipEnd = io_.InEnd;
  std::uint8_t* const ring = io_.Ring.data();
  std::uint32_t pos = io_.Pos;
  std::uint32_t limit = io_.Limit;
  const std::uint32_t* const lit = literals_.Entries.data();
  const std::uint32_t* const lent = lengthTable_.Entries.data();
  const std::uint32_t* const dist = distances_.Entries.data();
  const unsigned litBits = literals_.LookupBits;
  const unsigned lenBits = lengthTable_.LookupBits;
  const unsigned distBits = distances_.LookupBits;
  const std::uint64_t lowMask = (std::uint64_t{1} << lowBits) - 1;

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

  while (remaining > 0) {
    // Stops on cancel, or once filler bits have been consumed, which Run then reports as exhausted
    // input.
    if (io_.Cancelled || bc < io_.FillerBits) break;
    if (bc < 48) {  // the longest symbol: 1 + 7 + 16 + 16 + 8 bits
      if (ipEnd - ip >= 8) {
        // Loads eight bytes but counts only whole bytes that fit: with bc = 10, six bytes are
        // taken and bc becomes 58 (10 | 56); bits loaded past bc are read again by the next
        // refill.
        bb |= LoadLe64(ip) << bc;
        ip += (63 - bc) >> 3;
        bc |= 56;
      } else {
        save();
        io_.RefillSlow();
        load();
      }
    }
    // A set flag bit means a literal, and a clear one means a match.
    const bool literal = (bb & 1) != 0;
    bb >>= 1;
    bc -= 1;
    if (literal) {
      std::uint8_t byte;
      if (threeTrees) {
        const std::uint32_t entry = Lookup(lit, litBits, bb, bc);
        if (EntryExtra(entry) != kMarkerLiteral) {
          save();
          return kBadData;
        }
        byte = static_cast<std::uint8_t>(EntryValue(entry));
      } else {
        // Two-tree streams store literals as raw bytes.
        byte = static_cast<std::uint8_t>(bb);
        bb >>= 8;
        bc -= 8;
      }
      ring[pos++] = byte;
      --remaining;
      // At the end of a half, that half is written out, which also moves Limit on.
      if (pos == limit) {
        save();
        if (!io_.Flush()) return kWriteFailed;
        load();
      }
      continue;
    }

    // The distance is its raw low bits plus the base from its coded high part.
    std::uint32_t distance = static_cast<std::uint32_t>(bb & lowMask);
    bb >>= lowBits;
    bc -= lowBits;
    std::uint32_t entry = Lookup(dist, distBits, bb, bc);
    if (EntryExtra(entry) > kMarkerLiteral) {
      save();
      return kBadData;
    }
    distance += EntryValue(entry);
    entry = Lookup(lent, lenBits, bb, bc);
    const unsigned extra = EntryExtra(entry);
    if (extra > kMarkerLiteral) {
      save();
      return kBadData;
    }
    std::uint32_t length = EntryValue(entry);
    if (extra != 0) {
      length += static_cast<std::uint32_t>(bb & ((std::uint64_t{1} << extra) - 1));
      bb >>= extra;
      bc -= extra;
    }

    const std::uint32_t from = (pos - distance) & io_.RingMask;
    // Fast path: a distance of 16 or more keeps each 16-byte chunk from reading bytes it writes,
    // from < pos means the source does not wrap, and the match ends inside the current half; bytes
    // spilled past it land in the ring's slack or are overwritten later.
    if (distance >= 16 && from < pos && length <= limit - pos) {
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
      // Other matches go through CopyMatch, which splits them at the half end and the ring wrap
      // and copies short distances in smaller steps.
      save();
      if (!io_.CopyMatch(distance, length)) return kWriteFailed;
      load();
    }
    // This can go below zero when a match runs past the entry's size; the loop then ends, and
    // Flush writes no more than the size.
    remaining -= length;
  }
  save();
  return kDone;
}

}  // namespace

// One decoder, with its own window and tables, per entry.
int DecodeExplode(DecoderContext& ctx) {
  ExplodeDecoder decoder(ctx);
  return decoder.Run();
}

}  // namespace nq::codecs
