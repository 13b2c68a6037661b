/*
 * Decodes one bzip2 block ahead on a helper thread. WindowSource reads the entry into
 * reference-counted pieces that the decoding thread walks, and PiecesFrom shares those pieces with
 * the helper, whose PieceSource feeds the helper's own BlockDecoder. Post and Take pass a job and
 * its result through one mutex and condition variable, and each first waits until no job is
 * pending. The helper scans from the posted bit for a block magic, decodes and checks the
 * candidate block, and leaves its bytes, end bit and CRC, which Take hands over only for the same
 * start and block size.
 */
#include "codecs/bzip2/bzip2_lookahead.h"

#include <array>

namespace nq::codecs::bzip2 {
namespace {

constexpr std::uint64_t kMagicMask = (std::uint64_t{1} << 48) - 1;

// For each value of the second byte of seven, the shifts k (bit k of the entry) at which a
// magic beginning k bits into the first byte could be there: that byte lies wholly inside it.
constexpr std::array<std::uint8_t, 256> MakeSecondByteShifts() {
  std::array<std::uint8_t, 256> t{};
  // With the magic's top bit at bit 55 - k of the window, bits 47 to 40 hold its second byte.
  // Several shifts may share one value.
  for (unsigned k = 0; k < 8; ++k) t[((kBlockMagic << (8 - k)) >> 40) & 0xFF] |= 1u << k;
  return t;
}
constexpr auto kSecondByteShifts = MakeSecondByteShifts();

}  // namespace

bool PieceSource::Next(const std::uint8_t*& pos, const std::uint8_t*& end) {
  if (current_ >= pieces_.size()) return false;
  const Piece& p = *pieces_[current_++];
  pos = p.Bytes.data();
  end = pos + p.Bytes.size();
  return true;
}

std::int64_t PieceSource::OffsetOf(const std::uint8_t* pos) const {
  if (current_ == 0) return pieces_.empty() ? 0 : pieces_.front()->Offset;
  const Piece& p = *pieces_[current_ - 1];
  return p.Offset + (pos - p.Bytes.data());
}

// An offset equal to the end of the last piece is also held; it leaves an empty range, so the next
// read ends the input.
bool PieceSource::Seek(std::int64_t offset, const std::uint8_t*& pos, const std::uint8_t*& end) {
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& p = *pieces_[i];
    const auto size = static_cast<std::int64_t>(p.Bytes.size());
    const bool last = i + 1 == pieces_.size();
    if (offset >= p.Offset && (offset < p.Offset + size || (last && offset == p.Offset + size))) {
      current_ = i + 1;
      pos = p.Bytes.data() + (offset - p.Offset);
      end = p.Bytes.data() + size;
      return true;
    }
  }
  return false;
}

bool WindowSource::ReadPiece() {
  if (!in_.Refill()) return false;
  // The copied bytes are shared, so a helper's list of pieces keeps them alive after the window
  // drops them.
  auto piece = std::make_shared<Piece>();
  piece->Offset = readEnd_;
  piece->Bytes.assign(in_.Pos, in_.End);
  readEnd_ += static_cast<std::int64_t>(piece->Bytes.size());
  pieces_.push_back(std::move(piece));
  return true;
}

bool WindowSource::Next(const std::uint8_t*& pos, const std::uint8_t*& end) {
  // The current piece stays until a next one is held, so that pos never points at freed bytes.
  if (pieces_.size() < (begun_ ? 2u : 1u) && !ReadPiece()) return false;
  if (begun_) pieces_.pop_front();
  begun_ = true;
  pos = pieces_.front()->Bytes.data();
  end = pos + pieces_.front()->Bytes.size();
  return true;
}

std::int64_t WindowSource::OffsetOf(const std::uint8_t* pos) const {
  if (!begun_) return 0;
  return pieces_.front()->Offset + (pos - pieces_.front()->Bytes.data());
}

bool WindowSource::Seek(std::int64_t offset, const std::uint8_t*& pos, const std::uint8_t*& end) {
  // Moves only forward from the current piece, reading ahead until the target byte is held, and
  // drops the pieces wholly before it.
  if (!begun_ || offset < pieces_.front()->Offset) return false;
  ReadAhead(offset + 1);
  if (offset > readEnd_) return false;
  while (pieces_.size() > 1 && offset >= pieces_[1]->Offset) pieces_.pop_front();
  const Piece& p = *pieces_.front();
  pos = p.Bytes.data() + (offset - p.Offset);
  end = p.Bytes.data() + p.Bytes.size();
  return true;
}

void WindowSource::ReadAhead(std::int64_t until) {
  while (readEnd_ < until && ReadPiece()) {
  }
}

// Shares, rather than copies, the pieces that end after offset.
std::vector<PieceRef> WindowSource::PiecesFrom(std::int64_t offset) const {
  std::vector<PieceRef> from;
  for (const PieceRef& p : pieces_)
    if (p->Offset + static_cast<std::int64_t>(p->Bytes.size()) > offset) from.push_back(p);
  return from;
}

std::int64_t FindBlockMagic(const std::vector<PieceRef>& pieces, std::int64_t from) {
  // The last seven bytes seen, the newest lowest; a magic k bits into the oldest of them
  // fills bits 55 - k down to 8 - k. Most bytes are passed over by their second byte alone.
  std::uint64_t window = 0;
  const std::int64_t first = from / 8;
  for (const PieceRef& p : pieces) {
    const auto size = static_cast<std::int64_t>(p->Bytes.size());
    if (p->Offset + size <= first) continue;
    const std::uint8_t* bytes = p->Bytes.data();
    // Starts at the byte holding bit from. The window carries across pieces, so a magic that spans
    // two pieces is still found.
    for (std::int64_t i = std::max<std::int64_t>(first - p->Offset, 0); i < size; ++i) {
      window = (window << 8) | bytes[i];
      const unsigned shifts = kSecondByteShifts[(window >> 40) & 0xFF];
      if (shifts == 0) [[likely]]
        continue;
      const std::int64_t oldest = p->Offset + i - 6;
      if (oldest < first) continue;  // the window is not full yet
      for (unsigned k = 0; k < 8; ++k) {
        // The full 48-bit comparison confirms the hint from the second byte; a magic that starts
        // before from is skipped.
        if ((shifts >> k & 1) && ((window >> (8 - k)) & kMagicMask) == kBlockMagic &&
            8 * oldest + k >= from)
          return 8 * oldest + k;
      }
    }
  }
  return -1;
}

// Joins the thread so that it never outlives the members it uses; a running job stops trying
// candidates once stop_ is set.
Lookahead::~Lookahead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Lookahead::WaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !pending_; });
}

// Waits until the helper is idle before touching job_ and result_. The thread is created on first
// use, and when it cannot be created the false result lets the caller drop the helper.
bool Lookahead::Post(std::vector<PieceRef> pieces, std::int64_t start, std::uint32_t blockMax) {
  std::unique_lock lock(mutex_);
  WaitIdle(lock);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (...) {
      return false;  // the blocks are decoded on the decoding thread alone
    }
  }
  // Searching starts after this block's 48-bit magic, so the helper finds the next block.
  job_ = Job{std::move(pieces), start + 48, blockMax};
  result_.Start = -1;
  pending_ = true;
  changed_.notify_all();
  return true;
}

// Swapping the output hands the bytes over without a copy and gives the helper the old buffer to
// reuse. Setting Start to -1 lets each result be taken only once.
bool Lookahead::Take(std::int64_t start, std::uint32_t blockMax, AheadBlock& block) {
  std::unique_lock lock(mutex_);
  WaitIdle(lock);
  if (result_.Start < 0 || result_.Start != start || result_.BlockMax != blockMax) return false;
  block.Start = result_.Start;
  block.End = result_.End;
  block.BlockMax = result_.BlockMax;
  block.Crc = result_.Crc;
  block.Output.swap(result_.Output);
  result_.Start = -1;
  return true;
}

void Lookahead::Loop() {
  std::unique_ptr<PieceSource> source;
  std::unique_ptr<BlockDecoder> decoder;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || pending_; });
    if (stop_) return;
    Job job = std::move(job_);
    lock.unlock();
    try {
      if (!decoder) {
        source = std::make_unique<PieceSource>();
        decoder = std::make_unique<BlockDecoder>(*source);
      }
      Work(job, *source, *decoder);
    } catch (...) {
      result_.Start = -1;  // the decoding thread decodes the block itself
    }
    // Releasing the piece references lets their bytes be freed once the window drops them.
    if (source) source->Reset({});
    job.Pieces.clear();
    lock.lock();
    pending_ = false;
    changed_.notify_all();
  }
}

// A 48-bit pattern can also occur by chance inside compressed data, so up to kMaxCandidates magics
// are tried. Each is accepted only if it decodes and its CRC matches, and from = start + 1 moves
// past a rejected one.
void Lookahead::Work(const Job& job, PieceSource& source, BlockDecoder& decoder) {
  result_.Start = -1;
  source.Reset(job.Pieces);
  std::int64_t from = job.From;
  for (int tries = 0; tries < kMaxCandidates && !stop_; ++tries) {
    const std::int64_t start = FindBlockMagic(source.Pieces(), from);
    if (start < 0 || !decoder.SeekBit(start + 48)) return;
    from = start + 1;
    decoder.SetBlockMax(job.BlockMax);
    std::uint32_t stored = 0;
    if (decoder.Decode(stored) != kOk) continue;
    const std::int64_t end = decoder.BitPosition();
    std::vector<std::uint8_t>& out = result_.Output;
    out.clear();
    std::uint32_t crc = 0xFFFFFFFF;
    const int r = decoder.Emit(crc, [&out](const std::uint8_t* p, std::uint32_t n) {
      // Output beyond kMaxOutput stops this candidate.
      if (out.size() + n > kMaxOutput) return static_cast<int>(kStopped);
      out.insert(out.end(), p, p + n);
      return static_cast<int>(kOk);
    });
    if (r != kOk || ~crc != stored) continue;
    result_.End = end;
    result_.BlockMax = job.BlockMax;
    result_.Crc = stored;
    // Start is set last, so the result counts only once every field has been filled.
    result_.Start = start;
    return;
  }
}

}  // namespace nq::codecs::bzip2
