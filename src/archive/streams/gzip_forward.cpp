// gzip: members back to back, each a header, raw deflate data and a trailer with the CRC-32
// and the size (modulo 2^32) of what it decodes to. Inflating pulls the compressed bytes, so
// no thread is needed here.
#include <algorithm>
#include <array>
#include <vector>

#include "archive/le_read.h"
#include "archive/streams/forward_stream.h"
#include "codecs/checksum/crc32.h"
#include "codecs/deflate/decompress_stream.h"
#include "os/os.h"

namespace nq::archive {
namespace {

// Flag bits of header byte 3. Any of the reserved bits 0xE0 makes ParseMember refuse the member.
// kMaxHeaderText caps how many bytes of a name or comment are searched for the ending NUL.
constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;
constexpr std::uint8_t kFlagReserved = 0xE0;
constexpr std::size_t kMaxHeaderText = 1 << 16;

// The archive as the inflater's source.
class SourceStream32 : public codecs::TStream32 {
 public:
  // Every read goes through ReadAt at pos_, so no file position is shared with other readers of
  // the source. pos_ is public because GzipForward sets it to a member's data start and, after the
  // inflater is reset, reads it to find the trailer.
  explicit SourceStream32(ByteSource& source) : source_(source) {}
  std::int32_t Read(void* buffer, std::uint32_t count) override {
    // Clamped so that the count of bytes read always fits the int32_t return value.
    count = std::min<std::uint32_t>(count, 0x7fffffff);
    const std::size_t got = source_.ReadAt(pos_, std::span(static_cast<std::uint8_t*>(buffer), count));
    pos_ += static_cast<std::int64_t>(got);
    return static_cast<std::int32_t>(got);
  }
  std::int32_t Write(const void*, std::uint32_t) override { return 0; }
  // soCurrent counts from pos_, soEnd from the source's size, any other origin from 0. A target
  // before 0 returns -1 and leaves pos_ unchanged.
  std::int64_t Seek(std::int64_t offset, int origin) override {
    std::int64_t base = origin == os::soCurrent ? pos_ : origin == os::soEnd ? source_.Size() : 0;
    if (base + offset < 0) return -1;
    pos_ = base + offset;
    return pos_;
  }
  std::int64_t GetSize() override { return source_.Size(); }
  void SetSize(std::int64_t) override {}
  std::int64_t pos_ = 0;

 private:
  ByteSource& source_;
};

// Reads a member header at pos; false (with why) when it is not a sound one.
struct MemberHeader {
  // Offset of the first deflate byte, just past the optional fields.
  std::int64_t DataStart = 0;
  StreamOrigin Origin;
};

// Each byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Reads the fixed 10 bytes (magic 1F 8B, method, flags, mtime at 4), then the optional fields in
// the order the stream stores them: extra, name, comment, header CRC. Fewer than 2 bytes or a
// wrong magic gives Damaged, and a header that stops early gives Truncated.
KindResult ParseMember(ByteSource& source, std::int64_t pos, MemberHeader& header) {
  KindResult bad{KindFailure::Damaged, "not a gzip member header"};
  const KindResult cut{KindFailure::Truncated, "the gzip header is cut short"};
  std::array<std::uint8_t, 10> fixed{};
  const std::size_t got = source.ReadAt(pos, fixed);
  if (got < 2 || fixed[0] != 0x1F || fixed[1] != 0x8B) return bad;
  if (got < fixed.size()) return cut;
  if (fixed[2] != 8) return {KindFailure::UnsupportedMethod, "gzip compression method " + std::to_string(fixed[2]) + " is not deflate"};
  const std::uint8_t flags = fixed[3];
  if (flags & kFlagReserved) return {KindFailure::Damaged, "the gzip header has reserved flags set"};
  const std::uint32_t mtime = Le32(fixed, 4);
  // An mtime of 0 counts as no time recorded.
  header.Origin.HasTime = mtime != 0;
  header.Origin.MTime = mtime;
  std::int64_t at = pos + 10;
  if (flags & kFlagExtra) {
    std::array<std::uint8_t, 2> len{};
    if (!source.ReadExactAt(at, len)) return cut;
    // The extra field is skipped unread, for example a length of 6 moves at 8 bytes on.
    at += 2 + Le16(len, 0);
  }
  // Reads 256-byte chunks from at up to the NUL, appending to into when it is not null, and leaves
  // at just past the NUL. For "a.txt\0" used is 5, and at moves 6. It gives false when the data
  // end or kMaxHeaderText bytes pass with no NUL.
  auto text = [&](std::string* into) -> bool {
    std::array<std::uint8_t, 256> chunk{};
    for (std::size_t total = 0; total < kMaxHeaderText;) {
      const std::size_t n = source.ReadAt(at, chunk);
      if (n == 0) return false;
      const auto end = std::find(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n), 0);
      const std::size_t used = static_cast<std::size_t>(end - chunk.begin());
      if (into) into->append(chunk.begin(), end);
      at += static_cast<std::int64_t>(used);
      total += used;
      if (used < n) {
        ++at;  // the NUL
        return true;
      }
    }
    return false;
  };
  if (flags & kFlagName) {
    std::string raw;
    if (!text(&raw)) return cut;
    header.Origin.Name = Latin1ToUtf8(raw);
  }
  if ((flags & kFlagComment) && !text(nullptr)) return cut;
  // The two header-CRC bytes are passed over, not checked.
  if (flags & kFlagHeaderCrc) at += 2;
  // A header with not even one data byte after it counts as cut short.
  if (at >= source.Size()) return cut;
  header.DataStart = at;
  return {};
}

class GzipForward : public ForwardStream {
 public:
  explicit GzipForward(std::unique_ptr<ByteSource> source) : source_(std::move(source)), input_(*source_) {}

  // Starts members as needed and asks for at most 2^30 bytes at once so the count fits uint32_t.
  // Once failure_ or ended_ is set, every later call returns 0.
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size && failure_.Ok() && !ended_) {
      if (!inflater_ && !StartMember()) break;
      const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(size - done, 1u << 30));
      const std::int32_t n = inflater_->Read(data + done, want);
      if (n < 0) {
        // irBufError means the compressed input ran out; any other negative code counts as damaged
        // data.
        failure_ = n == codecs::irBufError ? KindResult{KindFailure::Truncated, "the gzip data end early"}
                                           : KindResult{KindFailure::Damaged, "the deflate data are damaged"};
        break;
      }
      crc_ = codecs::CrcUpdate32(data + done, static_cast<std::uint32_t>(n), crc_);
      // Wraps modulo 2^32, the same way the trailer's size field does.
      size_ += static_cast<std::uint32_t>(n);
      done += static_cast<std::size_t>(n);
      // A short read whose inflater has ended finishes the member. The loop then goes on into the
      // next member within the same call.
      if (static_cast<std::uint32_t>(n) < want) {
        if (!inflater_->Ended()) {
          failure_ = {KindFailure::Truncated, "the gzip data end early"};
          break;
        }
        EndMember();
      }
    }
    return done;
  }
  KindResult Failure() const override { return failure_; }

 private:
  // The first member is parsed at pos_ 0 without the check below. A later one must start with 1F
  // 8B; otherwise the stream ends, as damaged unless everything left is zeros.
  bool StartMember() {
    if (members_ > 0) {
      // After a member: another one, or the end (zeros padding the last block are accepted).
      if (pos_ >= source_->Size()) {
        ended_ = true;
        return false;
      }
      std::array<std::uint8_t, 2> sig{};
      source_->ReadAt(pos_, sig);
      if (!(sig[0] == 0x1F && sig[1] == 0x8B)) {
        if (!RestIsZeros()) failure_ = {KindFailure::Damaged, "unexpected data after the gzip stream"};
        ended_ = true;
        return false;
      }
    }
    MemberHeader header;
    failure_ = ParseMember(*source_, pos_, header);
    if (!failure_.Ok()) return false;
    // The inflater reads from input_, so it starts exactly at the deflate data.
    input_.pos_ = header.DataStart;
    inflater_ = std::make_unique<codecs::TDecompressStream>(input_, -15);
    crc_ = codecs::kCrcInit;
    size_ = 0;
    ++members_;
    return true;
  }

  // After the reset, input_.pos_ sits at the 8-byte trailer: the CRC, then the size. Only a match
  // moves pos_ past it to the next member; a mismatch leaves failure_ set, which stops Read.
  void EndMember() {
    inflater_.reset();  // gives back the bytes it read ahead
    std::array<std::uint8_t, 8> trailer{};
    if (!source_->ReadExactAt(input_.pos_, trailer)) {
      failure_ = {KindFailure::Truncated, "the gzip trailer is missing"};
      return;
    }
    if (Le32(trailer, 0) != (crc_ ^ codecs::kCrcInit)) {
      failure_ = {KindFailure::BadChecksum, "the data do not match the gzip CRC"};
      return;
    }
    if (Le32(trailer, 4) != size_) {
      failure_ = {KindFailure::BadChecksum, "the data do not have the size the gzip trailer records"};
      return;
    }
    pos_ = input_.pos_ + 8;
  }

  // Scans from pos_ to the end in 4096-byte chunks; a read that returns 0 ends the scan as if the
  // rest were zeros.
  bool RestIsZeros() {
    std::array<std::uint8_t, 4096> chunk{};
    for (std::int64_t at = pos_; at < source_->Size();) {
      const std::size_t n = source_->ReadAt(at, chunk);
      if (n == 0) break;
      if (std::any_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n), [](std::uint8_t b) { return b != 0; }))
        return false;
      at += static_cast<std::int64_t>(n);
    }
    return true;
  }

  std::unique_ptr<ByteSource> source_;
  SourceStream32 input_;
  std::unique_ptr<codecs::TDecompressStream> inflater_;
  // Start of the next member's header. crc_ and size_ run over the current member's output only.
  std::int64_t pos_ = 0;
  int members_ = 0;
  std::uint32_t crc_ = codecs::kCrcInit;
  std::uint32_t size_ = 0;
  bool ended_ = false;
  KindResult failure_;
};

}  // namespace

std::unique_ptr<ForwardStream> OpenGzipForward(std::unique_ptr<ByteSource> source) {
  return std::make_unique<GzipForward>(std::move(source));
}

// Only the first member's header at offset 0 is read.
bool ReadGzipOrigin(ByteSource& source, StreamOrigin& origin) {
  MemberHeader header;
  if (!ParseMember(source, 0, header).Ok()) return false;
  origin = header.Origin;
  return true;
}

}  // namespace nq::archive
