// Decoding bzip2 blocks ahead on a helper thread. Blocks are independent once their first bit
// is known, but that bit is known only when the block before has been decoded. So while the
// decoding thread decodes one block, the helper searches the compressed bytes after that
// block's start for the next block magic and decodes the block it finds into a buffer of its
// own. The decoding thread takes that result only when it begins exactly where its own block
// ended, in a stream of the same block size, and its CRC matched: it is then exactly what the
// decoding thread would have made itself. Anything else (a magic that was only compressed
// data, a block that fails, output too large to hold) is dropped and the block decoded on the
// decoding thread as always, so errors and their place stay the same.
//
// The compressed bytes are read on the decoding thread only (through the context, which may
// decipher them), a bounded distance ahead, in pieces that never change once read: the helper
// keeps the pieces of its job alive by holding them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/bzip2/bzip2_block.h"
#include "codecs/entry_io.h"

namespace nq::codecs::bzip2 {

struct Piece {
  std::int64_t Offset = 0;  // of its first byte in the entry's compressed data
  std::vector<std::uint8_t> Bytes;
};
using PieceRef = std::shared_ptr<const Piece>;

// Reads pieces over a list of pieces that follow one another.
class PieceSource : public ByteSource {
 public:
  // Starts over on other pieces (none are current until Next or Seek).
  void Reset(std::vector<PieceRef> pieces) {
    pieces_ = std::move(pieces);
    current_ = 0;
  }
  bool Next(const std::uint8_t*& pos, const std::uint8_t*& end) override;
  std::int64_t OffsetOf(const std::uint8_t* pos) const override;
  bool Seek(std::int64_t offset, const std::uint8_t*& pos, const std::uint8_t*& end) override;
  const std::vector<PieceRef>& Pieces() const { return pieces_; }

 private:
  std::vector<PieceRef> pieces_;
  std::size_t current_ = 0;  // index of the current piece + 1 (0 before the first)
};

// The decoding thread's input when blocks are decoded ahead: the entry's compressed bytes,
// read from the context on demand and by ReadAhead, forgotten once passed.
class WindowSource : public ByteSource {
 public:
  explicit WindowSource(DecoderContext& ctx) : in_(ctx) {}
  bool Next(const std::uint8_t*& pos, const std::uint8_t*& end) override;
  std::int64_t OffsetOf(const std::uint8_t* pos) const override;
  bool Seek(std::int64_t offset, const std::uint8_t*& pos, const std::uint8_t*& end) override;

  // Reads until the bytes before offset `until` are held or the input ends.
  void ReadAhead(std::int64_t until);
  // The held pieces from the one holding `offset` on.
  std::vector<PieceRef> PiecesFrom(std::int64_t offset) const;

 private:
  bool ReadPiece();

  EntryInput in_;
  std::deque<PieceRef> pieces_;  // the current piece first, once reading has begun
  bool begun_ = false;
  std::int64_t readEnd_ = 0;  // the offset after the last byte read
};

// The first bit at or after `from` where kBlockMagic begins in the pieces, or -1.
std::int64_t FindBlockMagic(const std::vector<PieceRef>& pieces, std::int64_t from);

// What the helper made of the block it found.
struct AheadBlock {
  std::int64_t Start = -1;  // the bit where its magic begins
  std::int64_t End = 0;     // the bit after its last
  std::uint32_t BlockMax = 0;
  std::uint32_t Crc = 0;  // its CRC, which matched the stored one
  std::vector<std::uint8_t> Output;
};

class Lookahead {
 public:
  // The most output one block may leave with the helper; a block that makes more is decoded
  // on the decoding thread.
  static constexpr std::size_t kMaxOutput = 2 * 900000;
  // The most candidate magics tried for one job, so that data full of false ones cannot keep
  // the helper busy for long.
  static constexpr int kMaxCandidates = 4;

  Lookahead() = default;
  // Stops the helper (after the block it is decoding) and waits for it.
  ~Lookahead();
  Lookahead(const Lookahead&) = delete;
  Lookahead& operator=(const Lookahead&) = delete;

  // Sets the helper on the block after the one whose magic begins at bit `start`, in a stream
  // with blocks of up to blockMax bytes. Waits for the job before, whose result is dropped.
  // False when no helper thread could be started.
  bool Post(std::vector<PieceRef> pieces, std::int64_t start, std::uint32_t blockMax);
  // Waits for the helper's job and takes its result when it is the block whose magic begins at
  // `start` in a stream of blocks of up to blockMax bytes; true then, with block.Output
  // swapped for the caller's buffer.
  bool Take(std::int64_t start, std::uint32_t blockMax, AheadBlock& block);

 private:
  struct Job {
    std::vector<PieceRef> Pieces;
    std::int64_t From = 0;
    std::uint32_t BlockMax = 0;
  };
  void Loop();
  // Fills result_ (outside the lock: the caller waits while pending_).
  void Work(const Job& job, PieceSource& source, BlockDecoder& decoder);
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stop_ = false;  // read by the helper between candidates
  bool pending_ = false;            // a job posted and not finished
  Job job_;
  AheadBlock result_;  // valid when result_.Start >= 0
  std::thread thread_;
};

}  // namespace nq::codecs::bzip2
