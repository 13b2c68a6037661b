// Methods 2 to 5: bytes coded through follower sets (each byte predicts up to 32 likely
// successors), then expanded by a DLE (144) escaped copy scheme over a 4 KB history.
#include <array>
#include <cstdint>
#include <memory>

#include "codecs/legacy/legacy_stage.h"
#include "codecs/method_decoders.h"

namespace nq::codecs {
namespace {

constexpr int kMaxFollowers = 32;
constexpr std::uint8_t kDle = 144;
constexpr unsigned kRingSize = 4096;

struct FollowerSet {
  int Count = 0;
  unsigned IndexBits = 0;
  // Indices at or past Count select 0.
  std::array<std::uint8_t, kMaxFollowers> Followers{};
};

// Bits that index a set of `count` followers: 1 for 1..2, 2 for 3..4, ... 5 for 17..32.
unsigned IndexBitsFor(int count) {
  unsigned bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

struct ReduceState {
  std::array<FollowerSet, 256> Sets;
  std::array<std::uint8_t, kRingSize> Ring{};
};

}  // namespace

int DecodeUnreduce(DecoderContext& ctx, int factor) {
  if (factor < 1 || factor > 4) return -1;
  LegacyIo io(ctx);
  auto state = std::make_unique<ReduceState>();

  for (int i = 255; i >= 0; --i) {
    FollowerSet& set = state->Sets[i];
    const std::int64_t count = io.ReadBits(6);
    if (count < 0) return -3;
    if (count > kMaxFollowers) {
      // The 6-bit count can say 63, but a set holds at most 32: the entry cannot be decoded.
      ctx.RaiseError(kMsgBadBlock);
      return -1;
    }
    set.Count = static_cast<int>(count);
    set.IndexBits = IndexBitsFor(set.Count);
    for (int j = 0; j < set.Count; ++j) {
      const std::int64_t follower = io.ReadBits(8);
      if (follower < 0) return -3;
      set.Followers[j] = static_cast<std::uint8_t>(follower);
    }
  }

  const unsigned lengthMask = 0x7Fu >> (factor - 1);
  const std::int64_t size = ctx.Run().Header.UnpackedSize;
  std::int64_t produced = 0;
  std::array<std::uint8_t, kRingSize>& ring = state->Ring;
  unsigned ringPos = 0;
  auto emit = [&](std::uint8_t byte) {
    ring[ringPos] = byte;
    ringPos = (ringPos + 1) & (kRingSize - 1);
    io.PutByte(byte);
    ++produced;
  };

  int machine = 0;  // 0 plain, 1 after DLE, 2 reading a long length, 3 reading the distance
  unsigned saved = 0;
  unsigned length = 0;
  std::uint8_t last = 0;
  while (produced < size) {
    const FollowerSet& set = state->Sets[last];
    std::int64_t c;
    if (set.Count == 0) {
      c = io.ReadBits(8);
    } else {
      const std::int64_t literal = io.ReadBits(1);
      if (literal < 0) break;
      c = literal ? io.ReadBits(8) : io.ReadBits(set.IndexBits);
      if (!literal && c >= 0) c = set.Followers[static_cast<std::size_t>(c)];
    }
    if (c < 0) break;
    const auto byte = static_cast<std::uint8_t>(c);

    switch (machine) {
      case 0:
        if (byte == kDle) {
          machine = 1;
        } else {
          emit(byte);
        }
        break;
      case 1:
        if (byte == 0) {
          emit(kDle);
          machine = 0;
        } else {
          saved = byte;
          length = byte & lengthMask;
          machine = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += byte;
        machine = 3;
        break;
      default: {
        const unsigned distance = ((saved >> (8 - factor)) << 8) + byte + 1;
        unsigned from = (ringPos - distance) & (kRingSize - 1);
        // The entry ends after exactly its size, also inside a copy.
        for (unsigned n = length + 3; n > 0 && produced < size; --n) {
          emit(ring[from]);
          from = (from + 1) & (kRingSize - 1);
        }
        machine = 0;
        break;
      }
    }
    last = byte;
  }
  return 0;
}

}  // namespace nq::codecs
