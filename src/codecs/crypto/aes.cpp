/*
 * Implements the AES forward cipher in portable code: the S-box and one combined round table are
 * built at compile time, the key schedule expands the key into big-endian words and stores them
 * back as bytes, and the block function keeps the state as four big-endian column words.
 * AesExpandKey must fill the AesKey before AesEncryptBlockPortable reads its round keys and round
 * count.
 */
#include "codecs/crypto/aes.h"

namespace nq::codecs {
namespace {

constexpr std::uint8_t Rotl8(std::uint8_t x, int n) {
  return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// Multiplies by x in GF(2^8): a left shift, then reduction by 0x1B when the top bit falls out.
constexpr std::uint8_t Times2(std::uint8_t x) {
  return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// The S-box from its definition: the inverse in GF(2^8) followed by the affine map. p walks
// the powers of 3 and q the powers of its inverse, so q = 1/p at each step.
constexpr std::array<std::uint8_t, 256> MakeSbox() {
  std::array<std::uint8_t, 256> s{};
  std::uint8_t p = 1, q = 1;
  do {
    // p is multiplied by 3 each step (p XOR 2p). Since 3 generates all 255 nonzero elements, the
    // loop visits each once and stops when p returns to 1, after setting s[1].
    p = static_cast<std::uint8_t>(p ^ Times2(p));
    q = static_cast<std::uint8_t>(q ^ (q << 1));
    q = static_cast<std::uint8_t>(q ^ (q << 2));
    q = static_cast<std::uint8_t>(q ^ (q << 4));
    if (q & 0x80) q ^= 0x09;
    s[p] = static_cast<std::uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4) ^
                                     0x63);
  } while (p != 1);
  // Zero has no inverse and the loop never reaches it, so it gets the affine constant alone.
  s[0] = 0x63;
  return s;
}
constexpr auto kSbox = MakeSbox();
static_assert(kSbox[0x01] == 0x7C && kSbox[0x53] == 0xED && kSbox[0xFF] == 0x16);

// SubBytes, ShiftRows' column and MixColumns for one byte, as a big-endian column word.
constexpr std::array<std::uint32_t, 256> MakeTe0() {
  std::array<std::uint32_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t s = kSbox[static_cast<std::size_t>(i)];
    const std::uint8_t s2 = Times2(s);
    const auto s3 = static_cast<std::uint8_t>(s2 ^ s);
    // A byte s in row 0 of a column contributes 2s, s, s and 3s to the four rows under MixColumns.
    t[static_cast<std::size_t>(i)] = std::uint32_t{s2} << 24 | std::uint32_t{s} << 16 |
                                     std::uint32_t{s} << 8 | s3;
  }
  return t;
}
constexpr auto kTe0 = MakeTe0();

constexpr std::uint32_t Ror(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t LoadBe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void StoreBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t SubWord(std::uint32_t w) {
  return std::uint32_t{kSbox[w >> 24]} << 24 | std::uint32_t{kSbox[(w >> 16) & 0xFF]} << 16 |
         std::uint32_t{kSbox[(w >> 8) & 0xFF]} << 8 | kSbox[w & 0xFF];
}

std::uint32_t Round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  // Rotating the row-0 entry right by 8, 16 or 24 bits gives the term for a byte from row 1, 2 or
  // 3, so one table serves all rows. Taking row i from the i-th argument is ShiftRows.
  return kTe0[a >> 24] ^ Ror(kTe0[(b >> 16) & 0xFF], 8) ^ Ror(kTe0[(c >> 8) & 0xFF], 16) ^
         Ror(kTe0[d & 0xFF], 24);
}

std::uint32_t LastRound(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return std::uint32_t{kSbox[a >> 24]} << 24 | std::uint32_t{kSbox[(b >> 16) & 0xFF]} << 16 |
         std::uint32_t{kSbox[(c >> 8) & 0xFF]} << 8 | kSbox[d & 0xFF];
}

}  // namespace

bool AesExpandKey(AesKey& key, const std::uint8_t* bytes, std::size_t length) {
  // Cleared first, so a rejected length leaves an empty key with Rounds 0.
  key = AesKey{};
  if (length != 16 && length != 24 && length != 32) return false;
  const int nk = static_cast<int>(length / 4);
  key.Rounds = nk + 6;
  // 44, 52 or 60 words for 10, 12 or 14 rounds; w[60] holds the largest.
  const int words = 4 * (key.Rounds + 1);
  std::uint32_t w[60];
  for (int i = 0; i < nk; ++i) w[i] = LoadBe32(bytes + 4 * i);
  std::uint8_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    std::uint32_t t = w[i - 1];
    // Every nk-th word gets RotWord (the 8-bit rotate), SubWord and the round constant, which
    // Times2 doubles each time. For 32-byte keys (nk 8), the word four after that also gets
    // SubWord alone.
    if (i % nk == 0) {
      t = SubWord((t << 8) | (t >> 24)) ^ (std::uint32_t{rcon} << 24);
      rcon = Times2(rcon);
    } else if (nk > 6 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  for (int i = 0; i < words; ++i) StoreBe32(key.RoundKeys.data() + 4 * i, w[i]);
  return true;
}

void AesEncryptBlockPortable(const AesKey& key, const std::uint8_t* in, std::uint8_t* out) {
  const std::uint8_t* rk = key.RoundKeys.data();
  std::uint32_t s0 = LoadBe32(in) ^ LoadBe32(rk);
  std::uint32_t s1 = LoadBe32(in + 4) ^ LoadBe32(rk + 4);
  std::uint32_t s2 = LoadBe32(in + 8) ^ LoadBe32(rk + 8);
  std::uint32_t s3 = LoadBe32(in + 12) ^ LoadBe32(rk + 12);
  // Rounds minus one full rounds follow the first AddRoundKey. All four new words are computed
  // before s0..s3 change, which is why in and out may be the same buffer.
  for (int r = 1; r < key.Rounds; ++r) {
    rk += kAesBlockSize;
    const std::uint32_t t0 = Round(s0, s1, s2, s3) ^ LoadBe32(rk);
    const std::uint32_t t1 = Round(s1, s2, s3, s0) ^ LoadBe32(rk + 4);
    const std::uint32_t t2 = Round(s2, s3, s0, s1) ^ LoadBe32(rk + 8);
    const std::uint32_t t3 = Round(s3, s0, s1, s2) ^ LoadBe32(rk + 12);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += kAesBlockSize;
  StoreBe32(out, LastRound(s0, s1, s2, s3) ^ LoadBe32(rk));
  StoreBe32(out + 4, LastRound(s1, s2, s3, s0) ^ LoadBe32(rk + 4));
  StoreBe32(out + 8, LastRound(s2, s3, s0, s1) ^ LoadBe32(rk + 8));
  StoreBe32(out + 12, LastRound(s3, s0, s1, s2) ^ LoadBe32(rk + 12));
}

}  // namespace nq::codecs
