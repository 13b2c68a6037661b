/*
 * Implements the block stages in the order Decode runs them: the byte map, selectors and code
 * lengths, then Huffman, zero-run and move-to-front decoding into next_, then the inverse
 * transform into block_. Emit in the header then undoes the final run-length stage. SetBlockMax
 * must be called before Decode so that the per-block arrays are large enough, and those arrays
 * only ever grow.
 */
#include "codecs/bzip2/bzip2_block.h"

namespace nq::codecs::bzip2 {
namespace {

// t[k][i] is byte i's effect on the state with k zero bytes after it. Each table comes from the
// one before by passing one more byte through t[0], and Crc uses them to fold eight bytes with
// eight independent lookups.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}
constexpr auto kCrc = MakeCrcTables();

std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The format's randomisation table: after the k-th count of bytes, the next byte had its low
// bit flipped.
constexpr std::uint16_t kRandomNumbers[512] = {
    619, 720, 127, 481, 931, 816, 813, 233, 566, 247, 985, 724, 205, 454, 863, 491, 741, 242, 949,
    214, 733, 859, 335, 708, 621, 574, 73,  654, 730, 472, 419, 436, 278, 496, 867, 210, 399, 680,
    480, 51,  878, 465, 811, 169, 869, 675, 611, 697, 867, 561, 862, 687, 507, 283, 482, 129, 807,
    591, 733, 623, 150, 238, 59,  379, 684, 877, 625, 169, 643, 105, 170, 607, 520, 932, 727, 476,
    693, 425, 174, 647, 73,  122, 335, 530, 442, 853, 695, 249, 445, 515, 909, 545, 703, 919, 874,
    474, 882, 500, 594, 612, 641, 801, 220, 162, 819, 984, 589, 513, 495, 799, 161, 604, 958, 533,
    221, 400, 386, 867, 600, 782, 382, 596, 414, 171, 516, 375, 682, 485, 911, 276, 98,  553, 163,
    354, 666, 933, 424, 341, 533, 870, 227, 730, 475, 186, 263, 647, 537, 686, 600, 224, 469, 68,
    770, 919, 190, 373, 294, 822, 808, 206, 184, 943, 795, 384, 383, 461, 404, 758, 839, 887, 715,
    67,  618, 276, 204, 918, 873, 777, 604, 560, 951, 160, 578, 722, 79,  804, 96,  409, 713, 940,
    652, 934, 970, 447, 318, 353, 859, 672, 112, 785, 645, 863, 803, 350, 139, 93,  354, 99,  820,
    908, 609, 772, 154, 274, 580, 184, 79,  626, 630, 742, 653, 282, 762, 623, 680, 81,  927, 626,
    789, 125, 411, 521, 938, 300, 821, 78,  343, 175, 128, 250, 170, 774, 972, 275, 999, 639, 495,
    78,  352, 126, 857, 956, 358, 619, 580, 124, 737, 594, 701, 612, 669, 112, 134, 694, 363, 992,
    809, 743, 168, 974, 944, 375, 748, 52,  600, 747, 642, 182, 862, 81,  344, 805, 988, 739, 511,
    655, 814, 334, 249, 515, 897, 955, 664, 981, 649, 113, 974, 459, 893, 228, 433, 837, 553, 268,
    926, 240, 102, 654, 459, 51,  686, 754, 806, 760, 493, 403, 415, 394, 687, 700, 946, 670, 656,
    610, 738, 392, 760, 799, 887, 653, 978, 321, 576, 617, 626, 502, 894, 679, 243, 440, 680, 879,
    194, 572, 640, 724, 926, 56,  204, 700, 707, 151, 457, 449, 797, 195, 791, 558, 945, 679, 297,
    59,  87,  824, 713, 663, 412, 693, 342, 606, 134, 108, 571, 364, 631, 212, 174, 643, 304, 329,
    343, 97,  430, 751, 497, 314, 983, 374, 822, 928, 140, 206, 73,  263, 980, 736, 876, 478, 430,
    305, 170, 514, 364, 692, 829, 82,  855, 953, 676, 246, 369, 970, 294, 750, 807, 827, 150, 790,
    288, 923, 804, 378, 215, 828, 592, 281, 565, 555, 710, 82,  896, 831, 547, 261, 524, 462, 293,
    465, 502, 56,  661, 821, 976, 991, 658, 869, 905, 758, 745, 193, 768, 550, 608, 933, 378, 286,
    215, 979, 792, 961, 61,  688, 793, 644, 986, 403, 106, 366, 905, 644, 372, 567, 466, 434, 645,
    210, 389, 550, 919, 135, 780, 773, 635, 389, 707, 100, 626, 958, 165, 504, 920, 176, 193, 713,
    857, 265, 203, 50,  668, 108, 645, 990, 626, 197, 510, 357, 358, 850, 858, 364, 936, 638};

constexpr int kGroupSize = 50;
constexpr std::uint32_t kMaxSelectors = 18002;  // more are read and ignored

}  // namespace

// The state is xored into the first four bytes, and each byte is looked up in the table for the
// number of bytes after it, so byte 0 uses kCrc[7] and byte 7 uses kCrc[0]. A tail under eight
// bytes goes one byte at a time, and n = 0 returns crc unchanged.
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t a = crc ^ LoadBe32(p);
    const std::uint32_t b = LoadBe32(p + 4);
    crc = kCrc[7][a >> 24] ^ kCrc[6][(a >> 16) & 0xFF] ^ kCrc[5][(a >> 8) & 0xFF] ^
          kCrc[4][a & 0xFF] ^ kCrc[3][b >> 24] ^ kCrc[2][(b >> 16) & 0xFF] ^
          kCrc[1][(b >> 8) & 0xFF] ^ kCrc[0][b & 0xFF];
  }
  for (; n > 0; --n) crc = (crc << 8) ^ kCrc[0][(crc >> 24) ^ *p++];
  return crc;
}

// Canonical code: left counts the free codes at each length, doubling per length less those used,
// and a value below zero means the code is over-subscribed. Example: lengths {1, 2, 2} give left 1
// then 0 and first codes 0 and 2, so the codes are 0, 10 and 11.
bool HuffmanGroup::Build(const std::uint8_t* lengths, int symbols) {
  count.fill(0);
  for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
  std::int32_t left = 1;
  std::uint32_t code = 0, index = 0;
  maxLength = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    left = 2 * left - static_cast<std::int32_t>(count[len]);
    if (left < 0) return false;
    first[len] = code;
    offset[len] = index;
    code = (code + count[len]) << 1;
    index += count[len];
    if (count[len]) maxLength = len;
  }
  std::array<std::uint32_t, kMaxCodeLength + 1> next = offset;
  for (int s = 0; s < symbols; ++s) sorted[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
  // A code of length len fills all 2^(10 - len) entries it prefixes, so a 1-bit code 0 fills
  // entries 0 to 511. Real entries are never zero, because len is at least 1.
  lookup.fill(0);
  for (unsigned len = 1; len <= kLookupBits; ++len) {
    for (std::uint32_t k = 0; k < count[len]; ++k) {
      const std::uint32_t start = (first[len] + k) << (kLookupBits - len);
      const auto entry = static_cast<std::uint16_t>((sorted[offset[len] + k] << 5) | len);
      std::fill_n(lookup.begin() + start, 1u << (kLookupBits - len), entry);
    }
  }
  return true;
}

// Past the end of the input it supplies zero bytes, counted in filler_, so decoding loops can read
// without end checks and test Exhausted afterwards.
void BlockDecoder::RefillSlowly() {
  while (count_ <= 56) {
    unsigned byte = 0;
    if (pos_ != end_ || source_.Next(pos_, end_)) {
      byte = *pos_++;
    } else {
      filler_ += 8;
    }
    bits_ |= std::uint64_t{byte} << (56 - count_);
    count_ += 8;
  }
}

// Clears the buffer and filler_, then drops the bits before bit within its byte: bit 83 seeks byte
// 10 and drops 3 bits.
bool BlockDecoder::SeekBit(std::int64_t bit) {
  if (!source_.Seek(bit / 8, pos_, end_)) return false;
  bits_ = 0;
  count_ = 0;
  filler_ = 0;
  if (bit % 8) Bits(static_cast<unsigned>(bit % 8));
  return true;
}

void BlockDecoder::SetBlockMax(std::uint32_t blockMax) {
  // The arrays are replaced only for a larger size, and are left uninitialised because each block
  // writes its first blockLength_ entries before reading them.
  if (blockMax > allocated_) {
    next_ = std::make_unique_for_overwrite<std::uint32_t[]>(blockMax);
    prev_ = std::make_unique_for_overwrite<std::uint32_t[]>(blockMax);
    block_ = std::make_unique_for_overwrite<std::uint8_t[]>(blockMax);
    allocated_ = blockMax;
  }
  blockMax_ = blockMax;
}

int BlockDecoder::Decode(std::uint32_t& stored) {
  stored = Bits(32);
  randomised_ = Bits(1) != 0;
  origin_ = Bits(24);
  if (const int r = ReadTables(); r != kOk) return r;
  if (const int r = DecodeSymbols(); r != kOk) return r;
  // origin_ indexes the links, so it must be below blockLength_, which also rejects an empty
  // block. Exhausted catches a block cut short whose missing bits were read as zeros.
  if (Exhausted() || origin_ >= blockLength_) return kBad;
  Transform();
  return kOk;
}

int BlockDecoder::ReadTables() {
  // The bytes in use: 16 ranges of 16, each with a 16-bit map when its bit is set.
  const std::uint32_t ranges = Bits(16);
  inUse_ = 0;
  for (int r = 0; r < 16; ++r) {
    if (!(ranges & (0x8000u >> r))) continue;
    const std::uint32_t map = Bits(16);
    for (int b = 0; b < 16; ++b)
      if (map & (0x8000u >> b)) seqToByte_[inUse_++] = static_cast<std::uint8_t>(r * 16 + b);
  }
  if (inUse_ == 0) return kBad;
  // Symbols 0 and 1 are the run digits, 2 to inUse_ are move-to-front indexes 1 to inUse_ - 1, and
  // inUse_ + 1 ends the block; three bytes in use give an alphabet of 5.
  const int alphabet = inUse_ + 2;

  groups_ = static_cast<int>(Bits(3));
  const std::uint32_t selectors = Bits(15);
  if (groups_ < 2 || groups_ > kMaxGroups || selectors == 0) return kBad;
  selectors_ = std::min(selectors, kMaxSelectors);
  selector_.resize(selectors_);
  std::array<std::uint8_t, kMaxGroups> order{0, 1, 2, 3, 4, 5};
  // Each selector is a unary move-to-front index over the table numbers. All of them are read to
  // keep the bit position right, but those past selectors_ are dropped.
  for (std::uint32_t i = 0; i < selectors; ++i) {
    int j = 0;
    while (Bits(1)) {
      if (++j >= groups_) return kBad;
    }
    if (Exhausted()) return kBad;
    if (i >= selectors_) continue;
    const std::uint8_t g = order[j];  // move-to-front coded
    for (; j > 0; --j) order[j] = order[j - 1];
    order[0] = g;
    selector_[i] = g;
  }

  // Lengths are delta coded from a 5-bit start: the pair 10 adds one, 11 subtracts one, and a lone
  // 0 ends the symbol, with the length kept within 1 to 20. Start 5 followed by 10 10 11 0 gives
  // 6.
  std::array<std::uint8_t, kMaxAlphabet> lengths{};
  for (int t = 0; t < groups_; ++t) {
    int length = static_cast<int>(Bits(5));
    for (int s = 0; s < alphabet; ++s) {
      for (;;) {
        if (length < 1 || length > static_cast<int>(kMaxCodeLength)) return kBad;
        if (count_ < 2) Refill();
        if (!(bits_ >> 63)) {
          bits_ <<= 1;
          count_ -= 1;
          break;
        }
        length += (bits_ >> 62) & 1 ? -1 : 1;
        bits_ <<= 2;
        count_ -= 2;
      }
      lengths[s] = static_cast<std::uint8_t>(length);
    }
    if (Exhausted() || !tables_[t].Build(lengths.data(), alphabet)) return kBad;
  }
  return kOk;
}

// Leaves each byte in the low bits of next_ and the per-byte counts in byteCount_, both for
// Transform. Every 50 symbols, the table named by the next selector takes over.
int BlockDecoder::DecodeSymbols() {
  const int endOfBlock = inUse_ + 1;
  std::array<std::uint8_t, 256> mtf{};
  for (int i = 0; i < 256; ++i) mtf[i] = static_cast<std::uint8_t>(i);
  byteCount_.fill(0);
  std::uint32_t* const out = next_.get();
  std::uint32_t n = 0;
  std::uint32_t group = 0;
  int left = 0;  // symbols left in the current group
  const HuffmanGroup* table = nullptr;
  std::uint32_t run = 0, runWeight = 1;  // a pending zero run (RUNA = 1, RUNB = 2 times weight)

  for (;;) {
    if (left == 0) {
      if (group >= selectors_) return kBad;
      table = &tables_[selector_[group++]];
      left = kGroupSize;
    }
    --left;
    if (count_ < kMaxCodeLength) Refill();
    const auto peek = static_cast<std::uint32_t>(bits_ >> (64 - kMaxCodeLength));
    int symbol;
    unsigned length;
    if (const std::uint16_t e = table->lookup[peek >> (kMaxCodeLength - kLookupBits)]; e != 0) {
      symbol = e >> 5;
      length = e & 31;
    } else {
      // A prefix below first[length] wraps to a large unsigned value and so fails the count test.
      for (length = kLookupBits + 1;; ++length) {
        if (length > table->maxLength) return kBad;  // a gap in an incomplete code
        const std::uint32_t k = (peek >> (kMaxCodeLength - length)) - table->first[length];
        if (k < table->count[length]) {
          symbol = table->sorted[table->offset[length] + k];
          break;
        }
      }
    }
    bits_ <<= length;
    count_ -= length;

    // Runs are bijective base 2: RUNB then RUNA gives 2 + 2 = 4 copies. Since run stays at least
    // runWeight - 1, the limit check also stops runWeight from overflowing.
    if (symbol <= 1) {  // RUNA, RUNB
      run += runWeight << symbol;
      runWeight <<= 1;
      if (run > blockMax_) return kBad;
      continue;
    }
    // A run repeats the byte at the front of the move-to-front list, and that byte stays where it
    // is.
    if (run > 0) {
      if (run > blockMax_ - n) return kBad;
      const std::uint8_t byte = seqToByte_[mtf[0]];
      byteCount_[byte] += run;
      std::fill_n(out + n, run, byte);
      n += run;
      run = 0;
    }
    runWeight = 1;
    if (symbol == endOfBlock) break;
    if (n >= blockMax_) return kBad;
    // Move-to-front: the symbol's index moves to the front.
    const int index = symbol - 1;
    const std::uint8_t v = mtf[index];
    if (index < 16) {
      for (int i = index; i > 0; --i) mtf[i] = mtf[i - 1];
    } else {
      std::memmove(mtf.data() + 1, mtf.data(), static_cast<std::size_t>(index));
    }
    mtf[0] = v;
    const std::uint8_t byte = seqToByte_[v];
    ++byteCount_[byte];
    out[n++] = byte;
  }
  blockLength_ = n;
  return kOk;
}

void BlockDecoder::Transform() {
  // Successor and predecessor links of the transform: the byte at sorted position j is the
  // k-th of its kind in the last column; its row's successor starts at the first row of that
  // byte plus k.
  const std::uint32_t n = blockLength_;
  std::uint32_t* const next = next_.get();
  std::uint32_t* const prev = prev_.get();
  // start[b] is the count of all smaller bytes, which is the first sorted row of b. With counts of
  // 2 for 'a', 1 for 'b' and no smaller bytes, start is 0 for 'a' and 2 for 'b'.
  std::array<std::uint32_t, 256> start{};
  for (std::uint32_t i = 0, sum = 0; i < 256; ++i) {
    start[i] = sum;
    sum += byteCount_[i];
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t byte = next[i] & 0xFF;  // only the low byte is read; links go above
    const std::uint32_t j = start[byte]++;
    // Positions below 900,000 fit in the 24 bits above the byte. prev[i] holds the inverse link
    // together with the byte at i.
    next[j] |= i << 8;
    prev[i] = (j << 8) | byte;
  }
  // Byte k of the block is the low byte of next[] after k + 1 successor steps from the
  // origin; the last byte lies at the origin itself, and each predecessor step goes one back.
  std::uint8_t* const block = block_.get();
  std::uint32_t forward = next[origin_] >> 8;
  std::uint32_t backward = origin_;
  // For odd n the middle byte is left to the end: n = 5 fills bytes 0 and 1 forwards, 4 and 3
  // backwards, and then byte 2.
  const std::uint32_t half = n / 2;
  for (std::uint32_t k = 0; k < half; ++k) {
    const std::uint32_t f = next[forward];
    const std::uint32_t b = prev[backward];
    block[k] = static_cast<std::uint8_t>(f);
    block[n - 1 - k] = static_cast<std::uint8_t>(b);
    forward = f >> 8;
    backward = b >> 8;
  }
  if (n & 1) block[half] = static_cast<std::uint8_t>(next[forward]);
  if (randomised_) {
    // Table entry t covers the next kRandomNumbers[t] bytes; its last byte but one is flipped.
    for (std::uint32_t from = 0, t = 0;; t = (t + 1) & 511) {
      // With table values v0 and v1, the flipped bytes are v0 - 2 and v0 + v1 - 2, and so on until
      // an index reaches n.
      const std::uint32_t i = from + kRandomNumbers[t] - 2;
      if (i >= n) break;
      block[i] ^= 1;
      from += kRandomNumbers[t];
    }
  }
}

}  // namespace nq::codecs::bzip2
