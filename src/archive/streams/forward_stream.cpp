/*
 * Gives ForwardStream a generic Skip that reads and discards bytes, plus a plain stream that reads
 * a ByteSource from an offset onward. It also spots compressed-stream kinds from their leading
 * bytes and opens a decoding stream for each. OpenDecodedForward sends gzip to its own reader and
 * every other known kind to the pushed reader; None yields nullptr.
 */
#include "archive/streams/forward_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nq::archive {

bool ForwardStream::Skip(std::int64_t count) {
  // The buffer is at most 64 KiB and smaller for a smaller count; a count of zero allocates
  // nothing and succeeds at once.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
    const std::size_t got = Read(buffer.data(), want);
    count -= static_cast<std::int64_t>(got);
    // A short read means the stream ended; the bytes read so far stay consumed and the skip fails.
    if (got < want) return false;
  }
  return true;
}

namespace {

class PlainForward : public ForwardStream {
 public:
  PlainForward(std::unique_ptr<ByteSource> source, std::int64_t offset)
      : source_(std::move(source)), pos_(offset) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    std::size_t done = 0;
    // ReadAt may return fewer bytes than asked, so reading repeats until size is met or a read
    // returns nothing; a total below size means the source has ended.
    while (done < size) {
      const std::size_t got = source_->ReadAt(pos_, std::span(data + done, size - done));
      if (got == 0) break;
      pos_ += static_cast<std::int64_t>(got);
      done += got;
    }
    return done;
  }
  KindResult Failure() const override { return {}; }
  bool Skip(std::int64_t count) override {
    // Skipping past the end moves to the end and fails: size 100, position 90 and count 20 leave
    // the position at 100 and return false.
    if (count > source_->Size() - pos_) {
      pos_ = source_->Size();
      return false;
    }
    pos_ += count;
    return true;
  }

 private:
  std::unique_ptr<ByteSource> source_;
  std::int64_t pos_;
};

bool Starts(std::span<const std::uint8_t> head, std::initializer_list<std::uint8_t> bytes) {
  // A head shorter than the pattern never matches, so short inputs are safe.
  if (head.size() < bytes.size()) return false;
  return std::equal(bytes.begin(), bytes.end(), head.begin());
}

}  // namespace

std::unique_ptr<ForwardStream> OpenPlainForward(std::unique_ptr<ByteSource> source, std::int64_t offset) {
  return std::make_unique<PlainForward>(std::move(source), offset);
}

StreamKind StreamKindOf(std::span<const std::uint8_t> head) {
  if (Starts(head, {0x1F, 0x8B})) return StreamKind::Gzip;
  if (Starts(head, {0x1F, 0x9D})) return StreamKind::Compress;
  // Beyond its three letters, bzip2 also needs a fourth byte that is a digit from 1 to 9.
  if (Starts(head, {'B', 'Z', 'h'}) && head.size() >= 4 && head[3] >= '1' && head[3] <= '9') return StreamKind::Bzip2;
  if (Starts(head, {0xFD, '7', 'z', 'X', 'Z', 0x00})) return StreamKind::Xz;
  if (Starts(head, {0x28, 0xB5, 0x2F, 0xFD})) return StreamKind::Zstd;
  if (Starts(head, {'L', 'Z', 'I', 'P'})) return StreamKind::Lzip;
  return StreamKind::None;
}

std::unique_ptr<ForwardStream> OpenDecodedForward(StreamKind kind, std::unique_ptr<ByteSource> source) {
  switch (kind) {
    case StreamKind::Gzip: return OpenGzipForward(std::move(source));
    case StreamKind::None: return nullptr;
    default: return OpenPushedForward(kind, std::move(source));
  }
}

const char* StreamKindName(StreamKind kind) {
  switch (kind) {
    case StreamKind::Gzip: return "gzip";
    case StreamKind::Compress: return "compress";
    case StreamKind::Bzip2: return "bzip2";
    case StreamKind::Xz: return "xz";
    case StreamKind::Zstd: return "zstd";
    case StreamKind::Lzip: return "lzip";
    case StreamKind::None: break;
  }
  // Reached only for None, which has the empty string as its name.
  return "";
}

}  // namespace nq::archive
