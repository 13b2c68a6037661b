// Method 95: xz. A stream is a 12-byte header (magic, flags naming the check, CRC-32), blocks,
// an index of the blocks' sizes and a 12-byte footer; streams may follow one another with
// zero padding between them. A block is a header (its size, flags, optional sizes, the filter
// chain, CRC-32), LZMA2 data, zero padding to 4 bytes and the check of its output (none,
// CRC-32, CRC-64 or SHA-256 are verified; other check kinds are skipped by their size).
// Filters: LZMA2 last, optionally preceded by the x86 branch filter; others are refused.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "codecs/lzma/bcj_x86.h"
#include "codecs/checksum/crc32.h"
#include "codecs/checksum/crc64.h"
#include "codecs/lzma/lzma2.h"
#include "codecs/lzma/lzma_io.h"
#include "codecs/method_decoders.h"
#include "codecs/crypto/sha256.h"

namespace nq::codecs {
namespace {

constexpr std::array<std::uint8_t, 6> kMagic = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr std::array<std::uint8_t, 2> kFooterMagic = {'Y', 'Z'};
constexpr std::uint32_t kStreamHeaderSize = 12;
// Gives the size of the check field for each value of the header's 4-bit check kind. Only kinds 1,
// 4 and 10 are computed; the rest are skipped over by their size and pass.
constexpr unsigned kCheckSizes[16] = {0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64};
constexpr unsigned kCheckCrc32 = 1, kCheckCrc64 = 4, kCheckSha256 = 10;
constexpr std::uint64_t kFilterX86 = 0x04;
constexpr std::uint64_t kFilterLzma2 = 0x21;
constexpr std::uint32_t kStep = 1u << 16;  // LZMA2 output per round
constexpr int kStopped = -1;               // a short write or a cancel: not an error of ours

// xz's variable-length integers: 7 bits a byte, low first, at most 9 bytes, no zero padding.
bool ParseVarint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value) {
  value = 0;
  for (unsigned i = 0; i < 9 && p < end; ++i) {
    const std::uint8_t b = *p++;
    value |= std::uint64_t{b & 0x7Fu} << (7 * i);
    // A last byte of zero after the first would be a redundant high group, so it is refused: 0x80
    // 0x00 fails, while 0x00 alone gives 0. Running out of bytes, or going past nine, also fails.
    if ((b & 0x80) == 0) return i == 0 || b != 0;
  }
  return false;
}

// The check of one block's output.
class BlockCheck {
 public:
  explicit BlockCheck(unsigned kind) : kind_(kind) {}
  void Update(const std::uint8_t* data, std::size_t n) {
    // Only the kind named in the stream header is fed; the other states stay at their starting
    // values.
    if (kind_ == kCheckCrc32) crc32_ = CrcUpdate32(data, static_cast<std::int64_t>(n), crc32_);
    if (kind_ == kCheckCrc64) crc64_ = Crc64Update(data, n, crc64_);
    if (kind_ == kCheckSha256) sha_.Update(data, n);
  }
  // Compares with the stored field; kinds this decoder does not know pass.
  bool Matches(const std::uint8_t* stored) {
    // The running CRC is kept without its final inversion, so it is XORed with the initial value
    // before the comparison.
    if (kind_ == kCheckCrc32) return LzmaLoadLe32(stored) == (crc32_ ^ kCrcInit);
    if (kind_ == kCheckCrc64) {
      const std::uint64_t value = crc64_ ^ kCrc64Init;
      for (int i = 0; i < 8; ++i)
        if (stored[i] != static_cast<std::uint8_t>(value >> (8 * i))) return false;
      return true;
    }
    if (kind_ == kCheckSha256) {
      // Matches is called once per block, after every output byte has gone through Update.
      const Sha256::Digest digest = sha_.Finish();
      return std::memcmp(digest.data(), stored, digest.size()) == 0;
    }
    return true;
  }

 private:
  unsigned kind_;
  std::uint32_t crc32_ = kCrcInit;
  std::uint64_t crc64_ = kCrc64Init;
  Sha256 sha_;
};

struct BlockRecord {
  std::uint64_t Unpadded = 0;
  std::uint64_t Uncompressed = 0;
};

struct BlockHeader {
  std::uint32_t Size = 0;
  std::optional<std::uint64_t> Compressed, Uncompressed;
  std::uint32_t Dictionary = 0;
  bool X86 = false;
  std::uint32_t X86Start = 0;
};

class XzDecoder {
 public:
  explicit XzDecoder(DecoderContext& ctx)
      : input_(ctx), output_(ctx), sizeKnown_(ctx.Run().Header.UnpackedSize >= 0) {}

  int Run() {
    bool first = true;
    for (;;) {
      if (!first) {
        // Stream padding (zeros, 4 at a time) or the next stream; or the end.
        if (!input_.Ensure(1)) break;
        // One to three trailing bytes can be neither padding nor a stream header, so they count as
        // damage.
        if (!input_.Ensure(4)) return kMsgBadBlock;
        if (LzmaLoadLe32(input_.Pos) == 0) {
          input_.Pos += 4;
          continue;
        }
      }
      first = false;
      if (const int code = Stream(); code != 0) return code;
    }
    // An unknown size (a .xz file of its own) is whatever the streams hold.
    return output_.Remaining() == 0 || !sizeKnown_ ? 0 : kMsgBadBlock;
  }

  LzmaOutput& Output() { return output_; }

 private:
  int Stream() {
    if (!input_.Ensure(kStreamHeaderSize)) return kMsgBadBlock;
    const std::uint8_t* h = input_.Pos;
    if (!std::equal(kMagic.begin(), kMagic.end(), h)) return kMsgBadBlock;
    // The header's CRC covers only the two flag bytes at offsets 6 and 7.
    if (LzmaLoadLe32(h + 8) != Crc32Of(h + 6, 2)) return kMsgBadBlock;
    // Only the check kind may be set. Any other flag bit is reported as unsupported rather than
    // damaged.
    if (h[6] != 0 || (h[7] & 0xF0) != 0) return kMsgXzUnsupportedHeader;
    // The flags are copied because later Ensure calls move the buffer's contents, so h stops
    // pointing at the header. The footer must repeat these bytes.
    const std::uint8_t flags[2] = {h[6], h[7]};
    checkKind_ = h[7] & 0x0F;
    input_.Pos += kStreamHeaderSize;

    // Each block's sizes are recorded as it is decoded, so the index can be checked against them.
    std::vector<BlockRecord> blocks;
    for (;;) {
      if (!input_.Ensure(1)) return kMsgBadBlock;
      if (*input_.Pos == 0) break;  // the index
      BlockRecord record;
      if (const int code = Block(record); code != 0) return code;
      blocks.push_back(record);
    }
    std::uint64_t indexSize = 0;
    if (const int code = Index(blocks, indexSize); code != 0) return code;

    if (!input_.Ensure(kStreamHeaderSize)) return kMsgBadBlock;
    const std::uint8_t* f = input_.Pos;
    // The footer holds a CRC of the backward size and flags, then the backward size stored as
    // index size / 4 - 1 (a 16-byte index is stored as 3), the repeated flags and the magic.
    if (LzmaLoadLe32(f) != Crc32Of(f + 4, 6) ||
        (std::uint64_t{LzmaLoadLe32(f + 4)} + 1) * 4 != indexSize || f[8] != flags[0] ||
        f[9] != flags[1] || !std::equal(kFooterMagic.begin(), kFooterMagic.end(), f + 10)) {
      return kMsgBadBlock;
    }
    input_.Pos += kStreamHeaderSize;
    return 0;
  }

  int ParseBlockHeader(BlockHeader& header) {
    // The first byte gives the header size in units of 4, less one: 0x02 means 12 bytes. A 0 here
    // would be the index indicator, which Stream has already tested for.
    const std::uint32_t size = (std::uint32_t{*input_.Pos} + 1) * 4;
    if (!input_.Ensure(size)) return kMsgBadBlock;
    const std::uint8_t* const h = input_.Pos;
    // The CRC covers every header byte except its own last four.
    if (LzmaLoadLe32(h + size - 4) != Crc32Of(h, size - 4)) return kMsgBadBlock;
    header.Size = size;
    const std::uint8_t flags = h[1];
    // Bits 2 to 5 are reserved. Bits 0 and 1 give the filter count less one, and 0x40 and 0x80
    // flag the compressed and uncompressed sizes.
    if (flags & 0x3C) return kMsgXzUnsupportedHeader;
    const std::uint8_t* p = h + 2;
    const std::uint8_t* const end = h + size - 4;
    std::uint64_t value = 0;
    if (flags & 0x40) {
      if (!ParseVarint(p, end, value) || value == 0) return kMsgBadBlock;
      header.Compressed = value;
    }
    if (flags & 0x80) {
      if (!ParseVarint(p, end, value)) return kMsgBadBlock;
      header.Uncompressed = value;
    }
    const unsigned filters = (flags & 3u) + 1;
    for (unsigned i = 0; i < filters; ++i) {
      std::uint64_t id = 0, propsSize = 0;
      if (!ParseVarint(p, end, id) || !ParseVarint(p, end, propsSize) ||
          propsSize > static_cast<std::uint64_t>(end - p)) {
        return kMsgBadBlock;
      }
      const bool last = i + 1 == filters;
      // The chain's order is enforced: LZMA2 only last, x86 only before it and at most once. An
      // LZMA2 anywhere else is damage, and any other ID is unsupported.
      if (last && id == kFilterLzma2) {
        if (propsSize != 1 || !Lzma2DictionarySize(p[0], header.Dictionary)) return kMsgBadBlock;
      } else if (!last && id == kFilterX86 && !header.X86) {
        if (propsSize != 0 && propsSize != 4) return kMsgBadBlock;
        header.X86 = true;
        // With no properties, the x86 filter's start offset is 0.
        header.X86Start = propsSize == 4 ? LzmaLoadLe32(p) : 0;
      } else {
        return id == kFilterLzma2 ? kMsgBadBlock : kMsgXzUnsupportedFilter;
      }
      p += propsSize;
    }
    // The bytes left between the filters and the CRC must be zero padding.
    for (; p < end; ++p)
      if (*p != 0) return kMsgXzUnsupportedHeader;
    input_.Pos += size;
    return 0;
  }

  // Checks and writes one block's output.
  int Emit(const std::uint8_t* data, std::size_t n, BlockCheck& check, std::uint64_t& produced) {
    if (n == 0) return 0;
    // Output beyond what is left of the entry's declared size is refused before any of it is
    // checked or written.
    if (n > static_cast<std::uint64_t>(output_.Remaining())) return kMsgBadBlock;  // too much
    produced += n;
    check.Update(data, n);
    // A false from Write becomes kStopped, which DecodeXzEntry returns without raising an error.
    return output_.Write(data, n) ? 0 : kStopped;
  }

  int Block(BlockRecord& record) {
    BlockHeader header;
    if (const int code = ParseBlockHeader(header); code != 0) return code;

    // The buffer is the block's dictionary, at least 4096 bytes, capped by what is left of the
    // entry and by the block's declared uncompressed size. A 64 MiB dictionary for a block
    // declaring 10000 bytes allocates 10000 bytes.
    std::uint64_t buffer = std::max<std::uint32_t>(header.Dictionary, 4096);
    buffer = std::min<std::uint64_t>(buffer, static_cast<std::uint64_t>(output_.Remaining()));
    if (header.Uncompressed) buffer = std::min(buffer, *header.Uncompressed);
    if (buffer > kMaxLzmaDictionary) return kMsgDictionaryTooLarge;
    if (!lzma2_.Start(static_cast<std::uint32_t>(buffer))) return kMsgDictionaryTooLarge;
    LzmaDecoder& dict = lzma2_.Dictionary();

    BlockCheck check(checkKind_);
    std::optional<BcjX86Decoder> x86;
    if (header.X86) {
      x86.emplace(header.X86Start);
      // One round adds at most kStep bytes to the few carried over from the round before.
      filtered_.resize(kStep + 4);
    }
    std::size_t held = 0;  // bytes in filtered_ not yet final
    std::uint64_t produced = 0;
    // This is taken after the header is parsed, so the compressed count covers only the LZMA2
    // data.
    const std::int64_t start = input_.Consumed();
    for (;;) {
      const std::uint32_t room = dict.Size() - dict.Pos();
      // Each round decodes at most kStep bytes and never goes past the end of the dictionary
      // buffer.
      const Lzma2Result result = lzma2_.Run(input_, dict.Pos() + std::min(kStep, room));
      if (result == Lzma2Result::kBadData) return kMsgBadBlock;
      const std::uint8_t* data = dict.Data() + dict.FlushStart();
      const std::uint32_t n = dict.Pos() - dict.FlushStart();
      int code = 0;
      if (x86) {
        std::memcpy(filtered_.data() + held, data, n);
        held += n;
        // Convert returns how many leading bytes are final. The rest is moved to the front and
        // waits for the next round's bytes.
        const std::size_t done = x86->Convert(filtered_.data(), held);
        code = Emit(filtered_.data(), done, check, produced);
        std::memmove(filtered_.data(), filtered_.data() + done, held - done);
        held -= done;
      } else {
        code = Emit(data, n, check, produced);
      }
      if (code != 0) return code;
      // The output is marked as taken only after it has been written, so the next round's flush
      // starts after it.
      dict.Flushed();
      if (result == Lzma2Result::kEnd) break;
    }
    // The bytes still held after the last round are written as they stand. Without the filter,
    // held is 0 and Emit returns at once.
    if (const int code = Emit(filtered_.data(), held, check, produced); code != 0) return code;

    const auto compressed = static_cast<std::uint64_t>(input_.Consumed() - start);
    if ((header.Compressed && *header.Compressed != compressed) ||
        (header.Uncompressed && *header.Uncompressed != produced)) {
      return kMsgBadBlock;
    }
    // The block header plus its compressed data is padded to a multiple of 4. A 12-byte header
    // with 1001 compressed bytes gives (4 - 1013 % 4) % 4 = 3 zero bytes.
    const std::uint32_t padding = (4 - (header.Size + compressed) % 4) % 4;
    const unsigned checkSize = kCheckSizes[checkKind_];
    if (!input_.Ensure(padding + checkSize)) return kMsgBadBlock;
    for (std::uint32_t i = 0; i < padding; ++i)
      if (input_.Pos[i] != 0) return kMsgBadBlock;
    input_.Pos += padding;
    if (!check.Matches(input_.Pos)) return kMsgXzCheckFailed;
    input_.Pos += checkSize;
    // The unpadded size leaves out the padding, matching what the index records.
    record.Unpadded = header.Size + compressed + checkSize;
    record.Uncompressed = produced;
    return 0;
  }

  // The index: indicator 0, the count, (unpadded, uncompressed) per block, padding, CRC-32.
  int Index(const std::vector<BlockRecord>& blocks, std::uint64_t& indexSize) {
    std::uint32_t crc = kCrcInit;
    std::uint64_t size = 0;
    std::uint8_t byte = 0;
    // Each byte read through next adds to the CRC and to the size, so the indicator, fields and
    // padding are all covered.
    const auto next = [&] {
      if (!input_.Ensure(1)) return false;
      byte = *input_.Pos++;
      crc = CrcStep(crc, byte);
      ++size;
      return true;
    };
    const auto varint = [&](std::uint64_t& value) {
      value = 0;
      for (unsigned i = 0; i < 9; ++i) {
        if (!next()) return false;
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        // This applies the same rule as ParseVarint: no trailing zero byte.
        if ((byte & 0x80) == 0) return i == 0 || byte != 0;
      }
      return false;
    };
    std::uint64_t count = 0;
    // The first next() takes the indicator byte, which Stream has already seen to be 0.
    if (!next() || !varint(count) || count != blocks.size()) return kMsgBadBlock;
    for (const BlockRecord& block : blocks) {
      std::uint64_t unpadded = 0, uncompressed = 0;
      if (!varint(unpadded) || !varint(uncompressed) || unpadded != block.Unpadded ||
          uncompressed != block.Uncompressed) {
        return kMsgBadBlock;
      }
    }
    // The padding that brings the index to a multiple of 4 must be zeros, and it is included in
    // the CRC.
    while (size % 4 != 0) {
      if (!next() || byte != 0) return kMsgBadBlock;
    }
    if (!input_.Ensure(4) || LzmaLoadLe32(input_.Pos) != (crc ^ kCrcInit)) return kMsgBadBlock;
    input_.Pos += 4;
    // The size includes the 4-byte CRC, which is what the footer's backward size describes.
    indexSize = size + 4;
    return 0;
  }

  LzmaInput input_;
  LzmaOutput output_;
  bool sizeKnown_;
  Lzma2Decoder lzma2_;
  // This buffer is kept across blocks so it can be reused without reallocating.
  std::vector<std::uint8_t> filtered_;
  unsigned checkKind_ = 0;
};

}  // namespace

int DecodeXzEntry(DecoderContext& ctx) {
  XzDecoder decoder(ctx);
  const int code = decoder.Run();
  // Success and kStopped are returned as they stand. Any other code goes through Fail, which
  // writes off the rest of the entry and raises the error.
  if (code == kStopped || code == 0) return code;
  decoder.Output().Fail(code);
  return code;
}

}  // namespace nq::codecs
