// AES entries: the decryption pass (HMAC-SHA1 over the encrypted data, then AES-256 in counter
// mode) as the block read runs it, 32 KB at a time, beside each half alone and the portable
// kernels; and the key derivation that every password test pays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "codecs/crypto/aes_ctr.h"
#include "codecs/crypto/hmac_sha1.h"
#include "codecs/crypto/pbkdf2.h"
#include "codecs/crypto/sha1.h"
#include "codecs/crypto/winzip_aes.h"

namespace {

using namespace nq::codecs;

// 8 MiB, which is exactly 256 blocks of 32 KB, so the chunked loops below always pass whole blocks
// and never run past the end of the buffer.
constexpr std::size_t kData = 8 << 20;
constexpr std::size_t kBlock = 32768;

std::vector<std::uint8_t> Data() {
  std::vector<std::uint8_t> v(kData);
  // A fixed pattern that is not constant. The product wraps to a byte, and i >> 9 shifts it every
  // 512 bytes; for example, i = 512 gives 67072 + 1, whose low byte is 1.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  return v;
}

// The password test leaves the stream ready; this is what it costs for one password.
WinZipAesStream Started(std::int64_t length) {
  const WinZipAesInfo info{2, 3, 8};
  std::uint8_t saltAndVerifier[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::uint8_t keys[66];
  // Bytes 64 and 65 of the 66 derived bytes go into the two slots after the 16-byte salt, so the
  // buffer given to Begin carries a verifier that matches this password and salt.
  Pbkdf2HmacSha1("password", std::span(saltAndVerifier, 16), kAesKeyIterations, keys);
  saltAndVerifier[16] = keys[64];
  saltAndVerifier[17] = keys[65];
  WinZipAesStream aes;
  aes.Begin(info, "password", saltAndVerifier, length);
  return aes;
}

void BM_WinZipAes256Decrypt(benchmark::State& state) {
  auto data = Data();
  for (auto _ : state) {
    // Started runs the full key derivation, so timing stays paused around it; only the 256 Decrypt
    // calls are measured.
    state.PauseTiming();
    WinZipAesStream aes = Started(static_cast<std::int64_t>(data.size()));
    state.ResumeTiming();
    // Decrypts in place, so each iteration works on the previous iteration's output. The stream
    // itself is new each time.
    for (std::size_t at = 0; at < data.size(); at += kBlock) aes.Decrypt(data.data() + at, kBlock);
    benchmark::DoNotOptimize(data.data());
  }
  // Rate is iterations × 8 MiB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_WinZipAes256Decrypt)->Unit(benchmark::kMillisecond);

void BM_Aes256Ctr(benchmark::State& state) {
  auto data = Data();
  // Only the first byte is 7; the other 31 are zero.
  std::uint8_t key[32] = {7};
  AesCtr ctr;
  // The key is expanded once. The counter state in ctr carries across iterations, so each pass
  // continues the keystream instead of restarting it.
  AesCtrStart(ctr, key, sizeof key);
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += kBlock) AesCtrXor(ctr, data.data() + at, kBlock);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Aes256Ctr)->Unit(benchmark::kMillisecond);

void BM_Aes256CtrPortable(benchmark::State& state) {
  auto data = Data();
  std::uint8_t key[32] = {7};
  AesKey expanded;
  AesExpandKey(expanded, key, sizeof key);
  for (auto _ : state) {
    // The whole 8 MiB goes in one call as a count of AES blocks, with no 32 KB chunking, so only
    // the kernel itself is timed.
    AesCtrXorBlocksPortable(expanded, 1, data.data(), data.size() / kAesBlockSize);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Aes256CtrPortable)->Unit(benchmark::kMillisecond);

void BM_HmacSha1(benchmark::State& state) {
  const auto data = Data();
  std::uint8_t key[32] = {9};
  // The key is prepared once. Each iteration only restarts the MAC from it, so key setup is
  // outside the measured cost.
  const HmacSha1Key prepared = HmacSha1Prepare(key, sizeof key);
  for (auto _ : state) {
    HmacSha1 mac;
    HmacSha1Start(mac, prepared);
    for (std::size_t at = 0; at < data.size(); at += kBlock) HmacSha1Update(mac, data.data() + at, kBlock);
    benchmark::DoNotOptimize(HmacSha1Final(mac));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_HmacSha1)->Unit(benchmark::kMillisecond);

void BM_Sha1Portable(benchmark::State& state) {
  const auto data = Data();
  for (auto _ : state) {
    // The state is reset on every pass. Only the compression function runs, with no padding or
    // finalization.
    Sha1State s = kSha1Init;
    Sha1CompressPortable(s, data.data(), data.size() / kSha1BlockSize);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha1Portable)->Unit(benchmark::kMillisecond);

// PBKDF2 for a 256-bit entry (66 bytes: four HMAC chains of 1,000 iterations).
void BM_Aes256KeyDerivation(benchmark::State& state) {
  const std::uint8_t salt[16] = {1, 2, 3};
  std::uint8_t keys[66];
  for (auto _ : state) {
    // Uses the same iteration count as Started. Bytes processed is not set, so the result is time
    // per derivation, in microseconds.
    Pbkdf2HmacSha1("correct horse battery staple", salt, kAesKeyIterations, keys);
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_Aes256KeyDerivation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
