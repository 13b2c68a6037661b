// Method 93: Zstandard. The entry's data is a series of frames (Zstandard frames and skippable
// frames) whose outputs, concatenated, make the entry.
//
// Each frame decodes into one buffer that holds the history its matches may reach: the
// frame's window, or less when the frame (or the rest of the entry) is smaller, plus room for
// the blocks to come. Blocks are decoded whole into the buffer and written out in 32 KB
// pieces; when the next block no longer fits, a history of up to 4 MB moves back to the
// buffer's start (with up to 8 MB of room ahead of it, moves are rare), and with a larger one
// decoding goes on at the buffer's start while the older part stays readable as the tail of
// the history. The data decides every size: a frame may not
// produce more than it declares or than the entry has left, and the entry must come out at
// exactly its declared size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/method_decoders.h"
#include "codecs/checksum/xxhash64.h"
#include "codecs/zstd/zstd_limits.h"
#include "codecs/zstd/zstd_literals.h"
#include "codecs/zstd/zstd_sequences.h"

namespace nq::codecs {
namespace {

constexpr std::uint32_t kFrameMagic = 0xFD2FB528;
constexpr std::uint32_t kSkippableMagic = 0x184D2A50;  // the low 4 bits are free
constexpr std::size_t kMaxBlock = 128 * 1024;
constexpr std::size_t kSlack = 64;        // room for the copies that run ahead
constexpr std::uint32_t kReadBlock = 32768;
constexpr std::size_t kWriteBlock = 32768;
constexpr std::size_t kInputCapacity = 2 * kMaxBlock;
constexpr std::uint64_t kSlideHistory = std::uint64_t{4} << 20;
constexpr std::uint64_t kSlideAhead = std::uint64_t{8} << 20;  // moves at most half a byte per byte

struct Failure {
  int code;
};

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The entry's compressed bytes, with enough of them at hand to hold a whole block.
class ZstdInput {
 public:
  explicit ZstdInput(DecoderContext& ctx)
      : ctx_(ctx),
        capacity_(static_cast<std::size_t>(std::clamp<std::int64_t>(
            ctx.Run().Header.PackedSize, 16, static_cast<std::int64_t>(kInputCapacity)))),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)),
        decrypt_((ctx.Run().Header.BitFlag & 1) != 0) {}

  // Makes n (<= 256 KB) bytes available at Data(); false when the entry ends first. The buffer
  // is no larger than the entry's data.
  bool Ensure(std::size_t n) {
    if (end_ - pos_ >= n) return true;
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    DecodeRun& run = ctx_.Run();
    while (end_ < n && run.PackedRemaining > 0) {
      const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(
          {run.PackedRemaining, kReadBlock, static_cast<std::int64_t>(capacity_ - end_)}));
      const std::uint32_t got = std::min(want, ctx_.ReadBlock(buffer_.get() + end_, want, decrypt_));
      if (got == 0) break;
      run.PackedRemaining -= got;
      end_ += got;
    }
    return end_ >= n;
  }
  // Copies the next n bytes to dst: what is buffered, then the rest read straight into dst
  // (a raw block's data goes to the history without a stop in the buffer). False when the
  // entry ends first.
  bool Read(std::uint8_t* dst, std::size_t n) {
    const std::size_t buffered = std::min(n, end_ - pos_);
    std::memcpy(dst, buffer_.get() + pos_, buffered);
    pos_ += buffered;
    dst += buffered;
    n -= buffered;
    DecodeRun& run = ctx_.Run();
    while (n > 0 && run.PackedRemaining > 0) {
      const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(
          {run.PackedRemaining, kReadBlock, static_cast<std::int64_t>(n)}));
      const std::uint32_t got = std::min(want, ctx_.ReadBlock(dst, want, decrypt_));
      if (got == 0) break;
      run.PackedRemaining -= got;
      dst += got;
      n -= got;
    }
    return n == 0;
  }
  const std::uint8_t* Data() const { return buffer_.get() + pos_; }
  void Consume(std::size_t n) { pos_ += n; }
  // True when no byte of the entry is left.
  bool AtEnd() { return !Ensure(1); }
  // Passes over n bytes; false when the entry ends first.
  bool Skip(std::uint64_t n) {
    while (n > 0) {
      if (!Ensure(1)) return false;
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
      pos_ += step;
      n -= step;
    }
    return true;
  }

 private:
  DecoderContext& ctx_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool decrypt_;
};

class ZstdDecoder {
 public:
  explicit ZstdDecoder(DecoderContext& ctx) : ctx_(ctx), input_(ctx) {}

  void Run() {
    const std::int64_t declared = ctx_.Run().Header.UnpackedSize;
    try {
      while (!stopped_ && !input_.AtEnd()) {
        if (!input_.Ensure(4)) throw Failure{kMsgBadBlock};
        const std::uint32_t magic = Le32(input_.Data());
        if ((magic & 0xFFFFFFF0) == kSkippableMagic) {
          if (!input_.Ensure(8)) throw Failure{kMsgBadBlock};
          const std::uint32_t size = Le32(input_.Data() + 4);
          input_.Consume(8);
          if (!input_.Skip(size)) throw Failure{kMsgBadBlock};
        } else if (magic == kFrameMagic) {
          input_.Consume(4);
          DecodeFrame();
        } else {
          throw Failure{kMsgBadBlock};
        }
      }
      if (!stopped_ && declared >= 0 && produced_ != declared) throw Failure{kMsgZstdSizeMismatch};
    } catch (const Failure& f) {
      Fail(f.code);
    } catch (const std::bad_alloc&) {
      Fail(kMsgZstdWindowTooLarge);
    }
  }

 private:
  struct FrameHeader {
    std::uint64_t windowSize = 0;
    std::uint64_t contentSize = 0;
    bool hasContentSize = false;
    bool hasChecksum = false;
  };

  FrameHeader ReadFrameHeader() {
    if (!input_.Ensure(1)) throw Failure{kMsgBadBlock};
    const std::uint8_t descriptor = input_.Data()[0];
    const unsigned sizeFlag = descriptor >> 6;
    const bool singleSegment = (descriptor & 0x20) != 0;
    if (descriptor & 0x08) throw Failure{kMsgBadBlock};  // reserved bit
    static constexpr unsigned kDictionaryBytes[4] = {0, 1, 2, 4};
    static constexpr unsigned kSizeBytes[4] = {0, 2, 4, 8};
    const unsigned dictionaryBytes = kDictionaryBytes[descriptor & 3];
    const unsigned sizeBytes = sizeFlag == 0 && singleSegment ? 1 : kSizeBytes[sizeFlag];
    const std::size_t length = 1 + (singleSegment ? 0 : 1) + dictionaryBytes + sizeBytes;
    if (!input_.Ensure(length)) throw Failure{kMsgBadBlock};
    const std::uint8_t* p = input_.Data() + 1;

    FrameHeader h;
    h.hasChecksum = (descriptor & 0x04) != 0;
    if (!singleSegment) {
      const unsigned exponent = *p >> 3, mantissa = *p & 7;
      const std::uint64_t base = std::uint64_t{1} << (10 + exponent);
      h.windowSize = base + (base / 8) * mantissa;
      ++p;
    }
    std::uint32_t dictionary = 0;
    for (unsigned i = 0; i < dictionaryBytes; ++i) dictionary |= std::uint32_t{p[i]} << (8 * i);
    p += dictionaryBytes;
    if (dictionary != 0) throw Failure{kMsgZstdDictionary};
    if (sizeBytes > 0) {
      h.hasContentSize = true;
      for (unsigned i = 0; i < sizeBytes; ++i) h.contentSize |= std::uint64_t{p[i]} << (8 * i);
      if (sizeBytes == 2) h.contentSize += 256;
    }
    if (singleSegment) h.windowSize = h.contentSize;
    input_.Consume(length);
    return h;
  }

  void DecodeFrame() {
    const FrameHeader h = ReadFrameHeader();
    const std::uint64_t left = static_cast<std::uint64_t>(ctx_.Run().Header.UnpackedSize - produced_);
    if (h.hasContentSize && h.contentSize > left) throw Failure{kMsgZstdSizeMismatch};
    const std::uint64_t frameLimit = h.hasContentSize ? h.contentSize : left;
    const std::uint64_t blockMax = std::min<std::uint64_t>(h.windowSize, kMaxBlock);
    const auto blockCap = static_cast<std::size_t>(std::min(blockMax, frameLimit));
    const std::uint64_t history = std::min(h.windowSize, frameLimit);
    if (history > kMaxZstdWindow) throw Failure{kMsgZstdWindowTooLarge};
    // A history of up to kSlideHistory slides: room for up to kSlideAhead of output follows
    // it, and once that is used the last history's worth moves back to the start, so that
    // every match reaches into one piece of memory. A larger one wraps around instead: the
    // buffer holds it and two blocks, and decoding goes on at the start with the older part
    // still readable behind the end.
    const bool slides = history <= kSlideHistory;
    const std::uint64_t ahead =
        slides ? std::clamp<std::uint64_t>(frameLimit - history + blockCap, 2 * blockCap,
                                           std::max<std::uint64_t>(kSlideAhead, 2 * blockCap))
               : 2 * blockCap;
    const auto capacity = static_cast<std::size_t>(history + ahead) + 2 * kSlack;
    if (windowCapacity_ < capacity) {
      // Left uninitialised: matches are checked against the output so far, and only decoded
      // bytes are written out.
      window_.reset();
      window_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
      windowCapacity_ = capacity;
    }
    if (!literals_) literals_ = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxBlock + kSlack);

    SequenceState sequences;
    HuffmanTable huffman;
    Xxh64 checksum;
    std::uint8_t* const buffer = window_.get();
    std::size_t pos = 0;
    const std::uint8_t* olderEnd = nullptr;
    std::size_t olderSize = 0;
    std::uint64_t frameProduced = 0;

    for (bool last = false; !last && !stopped_;) {
      if (!input_.Ensure(3)) throw Failure{kMsgBadBlock};
      const std::uint8_t* p = input_.Data();
      const std::uint32_t header = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
      input_.Consume(3);
      last = (header & 1) != 0;
      const unsigned type = (header >> 1) & 3;
      const std::size_t size = header >> 3;
      // The frame's block bound (its window, at most 128 KB) limits a compressed block's
      // input as well as every block's output.
      if (type == 3 || size > blockMax) throw Failure{kMsgBadBlock};

      if (pos + blockCap + kSlack > capacity) {
        if (slides) {
          const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(pos, history));
          std::memmove(buffer, buffer + pos - keep, keep);
          pos = keep;
        } else {
          olderEnd = buffer + pos;
          olderSize = pos;
          pos = 0;
        }
      }
      const std::size_t room =
          static_cast<std::size_t>(std::min<std::uint64_t>(blockCap, frameLimit - frameProduced));
      std::size_t produced;
      if (type == 0 || type == 1) {  // raw, or one byte repeated
        if (size > room) throw Failure{kMsgZstdSizeMismatch};
        if (type == 0) {
          if (!input_.Read(buffer + pos, size)) throw Failure{kMsgBadBlock};
        } else {
          if (!input_.Ensure(1)) throw Failure{kMsgBadBlock};
          std::memset(buffer + pos, input_.Data()[0], size);
          input_.Consume(1);
        }
        produced = size;
      } else {
        if (!input_.Ensure(size)) throw Failure{kMsgBadBlock};
        const std::uint8_t* block = input_.Data();
        std::size_t count = 0;
        const std::size_t taken =
            DecodeLiterals(block, size, room, huffman, literals_.get(), count);
        if (taken == 0) throw Failure{kMsgBadBlock};
        BlockOutput out{buffer, buffer + pos, buffer + pos + room, olderEnd, olderSize,
                        h.windowSize};
        if (!ExecuteSequences(block + taken, size - taken, sequences, literals_.get(), count,
                              out)) {
          throw Failure{kMsgBadBlock};
        }
        input_.Consume(size);
        produced = static_cast<std::size_t>(out.out - (buffer + pos));
      }
      if (h.hasChecksum) checksum.Update(buffer + pos, produced);
      Write(buffer + pos, produced);
      pos += produced;
      frameProduced += produced;
    }
    if (stopped_) return;
    if (h.hasContentSize && frameProduced != h.contentSize) throw Failure{kMsgZstdSizeMismatch};
    if (h.hasChecksum) {
      if (!input_.Ensure(4)) throw Failure{kMsgBadBlock};
      const std::uint32_t stored = Le32(input_.Data());
      input_.Consume(4);
      if (stored != static_cast<std::uint32_t>(checksum.Digest())) {
        throw Failure{kMsgZstdChecksum};
      }
    }
  }

  // Writes decoded bytes out in pieces of 32 KB, counting and reporting each.
  void Write(std::uint8_t* data, std::size_t size) {
    DecodeRun& run = ctx_.Run();
    const std::int64_t entrySize = run.Header.UnpackedSize;
    ctx_.ProcessMessages();
    while (size > 0) {
      const auto n = static_cast<std::uint32_t>(std::min(size, kWriteBlock));
      if (ctx_.WriteBlock(data, n, false, ckCrc32) == 0) ctx_.RaiseError(kMsgErrorWriting);
      data += n;
      size -= n;
      produced_ += n;
      run.BytesRemaining -= n;
      run.EntryRemaining -= n;
      ctx_.ReportProgress(entrySize - run.EntryRemaining, entrySize, run.TotalUnpacked);
      if (ctx_.Cancelled()) {
        stopped_ = true;
        return;
      }
    }
  }

  // The rest of the entry will not come: it is written off once, then the error is raised.
  void Fail(int code) {
    DecodeRun& run = ctx_.Run();
    run.BytesRemaining -= run.EntryRemaining;
    run.EntryRemaining = 0;
    run.PackedRemaining = 0;
    ctx_.ReportProgress(run.Header.UnpackedSize, run.Header.UnpackedSize, run.TotalUnpacked);
    ctx_.RaiseError(code);
  }

  DecoderContext& ctx_;
  ZstdInput input_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::size_t windowCapacity_ = 0;
  std::unique_ptr<std::uint8_t[]> literals_;
  std::int64_t produced_ = 0;
  bool stopped_ = false;
};

}  // namespace

int DecodeZstd(DecoderContext& ctx) {
  ZstdDecoder decoder(ctx);
  decoder.Run();
  return 0;
}

}  // namespace nq::codecs
