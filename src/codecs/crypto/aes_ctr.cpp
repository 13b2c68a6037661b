/*
 * Runs AES counter mode over a byte stream kept in AesCtr. Whole blocks go through the fastest
 * kernel this processor offers, while a block split across calls is served from the saved key
 * stream. Each block uses one counter value in order, so any split of the data gives the same
 * result. AesCtrStart must succeed before AesCtrXor is called.
 */
#include "codecs/crypto/aes_ctr.h"

#include <algorithm>

#include "codecs/crypto/aes_ni.h"

namespace nq::codecs {
namespace {

using CtrKernel = void (*)(const AesKey&, std::uint64_t, std::uint8_t*, std::size_t);

CtrKernel ChooseKernel() {
  if (AesVaesAvailable()) return AesVaesCtrXorBlocks;
  if (AesNiAvailable()) return AesNiCtrXorBlocks;
  return AesCtrXorBlocksPortable;
}

std::array<std::uint8_t, kAesBlockSize> CounterBlock(std::uint64_t counter) {
  std::array<std::uint8_t, kAesBlockSize> block{};
  for (int i = 0; i < 8; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (8 * i));
  return block;
}

}  // namespace

void AesCtrXorBlocksPortable(const AesKey& key, std::uint64_t counter, std::uint8_t* data,
                             std::size_t blocks) {
  for (std::size_t b = 0; b < blocks; ++b, data += kAesBlockSize) {
    auto stream = CounterBlock(counter++);
    AesEncryptBlockPortable(key, stream.data(), stream.data());
    for (std::size_t i = 0; i < kAesBlockSize; ++i) data[i] ^= stream[i];
  }
}

bool AesCtrStart(AesCtr& ctr, const std::uint8_t* key, std::size_t length) {
  ctr = AesCtr{};
  return AesExpandKey(ctr.Key, key, length);
}

void AesCtrXor(AesCtr& ctr, std::uint8_t* data, std::size_t length) {
  // Chosen on the first call only; later calls reuse it.
  static const CtrKernel kernel = ChooseKernel();
  // The rest of a block begun by the last call.
  while (length > 0 && ctr.Used < kAesBlockSize) {
    *data++ ^= ctr.Stream[ctr.Used++];
    --length;
  }
  // Example: with Used at 16 and 40 bytes, the kernel takes two blocks with counters 1 and 2. The
  // last 8 bytes use the key stream of counter 3, leaving Used at 8. The next call spends the
  // other 8 stream bytes first.
  const std::size_t blocks = length / kAesBlockSize;
  if (blocks > 0) {
    kernel(ctr.Key, ctr.Counter, data, blocks);
    ctr.Counter += blocks;
    data += blocks * kAesBlockSize;
    length -= blocks * kAesBlockSize;
  }
  if (length > 0) {
    ctr.Stream = CounterBlock(ctr.Counter++);
    AesEncryptBlockPortable(ctr.Key, ctr.Stream.data(), ctr.Stream.data());
    for (ctr.Used = 0; ctr.Used < length; ++ctr.Used) data[ctr.Used] ^= ctr.Stream[ctr.Used];
  }
}

}  // namespace nq::codecs
