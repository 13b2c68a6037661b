// The decoders of bzip2, xz, Zstandard, lzip and compress push their output through a
// DecoderContext; here one runs on a thread of its own and its output waits in a bounded queue
// until the reader takes it, so that a tar inside is read front to back in bounded memory.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/le_read.h"
#include "archive/streams/forward_stream.h"
#include "codecs/checksum/crc32.h"
#include "codecs/lzw/lzw_decoders.h"
#include "codecs/method_decoders.h"
#include "codecs/streamio/entry_stream.h"

namespace nq::archive {
namespace {

// Decoded bytes waiting for the reader, at most this many; a reader that found none waits for
// this many (or the end), so that the two threads hand over in large steps, not block by block.
constexpr std::size_t kQueueLimit = 4u << 20;
constexpr std::size_t kWakeBatch = 1u << 20;
constexpr std::int64_t kUnknownSize = -1;

class PushedForward : public ForwardStream, private codecs::DecoderContext {
 public:
  using Body = std::function<KindResult(PushedForward&)>;

  PushedForward(std::unique_ptr<ByteSource> source, Body body) : source_(std::move(source)), body_(std::move(body)) {
    thread_ = std::thread([this] { Work(); });
  }
  ~PushedForward() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    std::size_t done = 0;
    std::unique_lock lock(mutex_);
    while (done < size) {
      changed_.wait(lock, [&] { return queued_ >= kWakeBatch || finished_; });
      if (queue_.empty()) break;
      std::vector<std::uint8_t>& front = queue_.front();
      const std::size_t n = std::min(size - done, front.size() - frontPos_);
      std::memcpy(data + done, front.data() + frontPos_, n);
      done += n;
      frontPos_ += n;
      queued_ -= n;
      if (frontPos_ == front.size()) {
        queue_.pop_front();
        frontPos_ = 0;
      }
      changed_.notify_all();
    }
    return done;
  }

  KindResult Failure() const override {
    std::lock_guard lock(mutex_);
    return finished_ && queue_.empty() ? result_ : KindResult{};
  }

  // ---- for the bodies (on the decoding thread) ----
  ByteSource& Source() { return *source_; }
  // The decoder's input: prefix, then the source's bytes from start to end.
  void SetInput(std::vector<std::uint8_t> prefix, std::int64_t start, std::int64_t end) {
    prefix_ = std::move(prefix);
    prefixPos_ = 0;
    inPos_ = start;
    inEnd_ = end;
  }
  std::int64_t InputPosition() const { return inPos_; }
  // Runs decode over the input; the first error it reported, or 0.
  int RunDecoder(std::int64_t packed, std::int64_t unpacked, std::uint16_t flags, int (*decode)(DecoderContext&)) {
    error_ = 0;
    codecs::DecodeHeader header;
    header.PackedSize = packed;
    header.UnpackedSize = unpacked;
    header.BitFlag = flags;
    const int code = codecs::RunEntryDecoder(*this, header, decode);
    if (error_ == 0 && code != 0) error_ = code;
    if (error_ == 0 && Run().DataError) error_ = codecs::kMsgBadBlock;
    return error_;
  }
  std::uint32_t Crc() const { return Run().CrcState ^ codecs::kCrcInit; }
  bool Stopped() const { return stop_; }

 private:
  void Work() {
    KindResult result;
    try {
      result = body_(*this);
    } catch (...) {
      result = {KindFailure::Damaged, "the compressed data could not be decoded"};
    }
    std::lock_guard lock(mutex_);
    result_ = result;
    finished_ = true;
    changed_.notify_all();
  }

  // ---- DecoderContext ----
  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool) override {
    std::uint32_t done = 0;
    while (done < count && prefixPos_ < prefix_.size()) buffer[done++] = prefix_[prefixPos_++];
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - done, std::max<std::int64_t>(inEnd_ - inPos_, 0)));
    const std::size_t got = want ? source_->ReadAt(inPos_, std::span(buffer + done, want)) : 0;
    inPos_ += static_cast<std::int64_t>(got);
    return done + static_cast<std::uint32_t>(got);
  }
  void UnreadInput(std::uint32_t count) override { inPos_ -= count; }
  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool, int checksumKind) override {
    if (checksumKind == codecs::ckCrc32) Run().CrcState = codecs::CrcUpdate32(buffer, count, Run().CrcState);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < kQueueLimit || stop_; });
    if (stop_) return 0;
    queue_.emplace_back(buffer, buffer + count);
    queued_ += count;
    if (queued_ >= kWakeBatch) changed_.notify_all();
    return count;
  }
  void ReportProgress(std::int64_t, std::int64_t, std::int64_t) override {}
  void DoProgress(std::uint8_t, std::uint8_t) override {}
  bool Cancelled() const override { return stop_; }
  void ReportError(int code) override {
    if (error_ == 0) error_ = code;
  }
  void RaiseError(int code) override {
    ReportError(code);
    throw codecs::E_RAISE("decoding failed");
  }
  void ShowNotice(const std::string&) override {}
  bool UsesZipCipher() const override { return false; }

  std::unique_ptr<ByteSource> source_;
  Body body_;
  std::vector<std::uint8_t> prefix_;
  std::size_t prefixPos_ = 0;
  std::int64_t inPos_ = 0, inEnd_ = 0;
  int error_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t frontPos_ = 0;
  std::size_t queued_ = 0;
  std::atomic<bool> stop_{false};
  bool finished_ = false;
  KindResult result_;
  std::thread thread_;
};

KindResult Verdict(int code, const char* kind) {
  if (code == 0) return {};
  if (code == codecs::kMsgDataCutShort) return {KindFailure::Truncated, std::string("the ") + kind + " data end early"};
  if (code == codecs::kMsgUnsupportedMethod) return {KindFailure::UnsupportedMethod, std::string("the ") + kind + " data use a method this program does not decode"};
  return {KindFailure::Damaged, std::string("the ") + kind + " data are damaged (error " + std::to_string(code) + ")"};
}

// A whole stream through one decoder, its size unknown.
PushedForward::Body WholeStream(int (*decode)(codecs::DecoderContext&), const char* kind) {
  return [decode, kind](PushedForward& p) {
    const std::int64_t size = p.Source().Size();
    p.SetInput({}, 0, size);
    return Verdict(p.RunDecoder(size, kUnknownSize, 0, decode), kind);
  };
}

// lzip: members of a header ("LZIP", version, coded dictionary size), LZMA data with an end
// marker (lc 3, lp 0, pb 2) and a trailer (CRC-32, data size, member size). The trailers lead
// from the end back to each member's start.
KindResult Lzip(PushedForward& p) {
  constexpr std::int64_t kHeader = 6, kTrailer = 20;
  ByteSource& source = p.Source();
  const KindResult damaged{KindFailure::Damaged, "the lzip data are damaged"};
  std::vector<std::pair<std::int64_t, std::int64_t>> members;  // start, size
  for (std::int64_t end = source.Size(); end > 0;) {
    std::array<std::uint8_t, kTrailer> trailer{};
    if (end < kHeader + kTrailer || !source.ReadExactAt(end - kTrailer, trailer)) return damaged;
    const auto size = static_cast<std::int64_t>(Le64(trailer, 12));
    if (size < kHeader + kTrailer || size > end) return {KindFailure::Truncated, "the lzip data end early"};
    members.emplace_back(end - size, size);
    end -= size;
  }
  std::reverse(members.begin(), members.end());
  for (const auto& [start, size] : members) {
    if (p.Stopped()) break;
    std::array<std::uint8_t, kHeader> header{};
    std::array<std::uint8_t, kTrailer> trailer{};
    if (!source.ReadExactAt(start, header) || !source.ReadExactAt(start + size - kTrailer, trailer)) return damaged;
    if (std::memcmp(header.data(), "LZIP", 4) != 0 || header[4] != 1) return damaged;
    const unsigned exponent = header[5] & 0x1F;
    if (exponent < 12 || exponent > 29) return damaged;
    const std::uint32_t base = 1u << exponent;
    const std::uint32_t dictionary = base - (base / 16) * (header[5] >> 5);
    const auto dataSize = static_cast<std::int64_t>(Le64(trailer, 4));
    if (dataSize < 0) return damaged;
    // The LZMA decoder takes the properties the way ZIP stores them.
    std::vector<std::uint8_t> prefix = {0, 0, 5, 0, 0x5D, static_cast<std::uint8_t>(dictionary),
                                        static_cast<std::uint8_t>(dictionary >> 8),
                                        static_cast<std::uint8_t>(dictionary >> 16),
                                        static_cast<std::uint8_t>(dictionary >> 24)};
    const std::int64_t packed = size - kHeader - kTrailer;
    p.SetInput(std::move(prefix), start + kHeader, start + kHeader + packed);
    const int code = p.RunDecoder(packed + 9, dataSize, 2, codecs::DecodeLzmaEntry);
    if (code != 0) return Verdict(code, "lzip");
    if (p.Crc() != Le32(trailer, 0)) return {KindFailure::BadChecksum, "the data do not match the lzip CRC"};
  }
  return {};
}

}  // namespace

std::unique_ptr<ForwardStream> OpenPushedForward(StreamKind kind, std::unique_ptr<ByteSource> source) {
  PushedForward::Body body;
  switch (kind) {
    case StreamKind::Compress: body = WholeStream(codecs::DecodeCompressZ, "compress"); break;
    case StreamKind::Bzip2: body = WholeStream(codecs::DecodeBzip2, "bzip2"); break;
    case StreamKind::Xz: body = WholeStream(codecs::DecodeXzEntry, "xz"); break;
    case StreamKind::Zstd: body = WholeStream(codecs::DecodeZstd, "zstd"); break;
    case StreamKind::Lzip: body = Lzip; break;
    default: return nullptr;
  }
  return std::make_unique<PushedForward>(std::move(source), std::move(body));
}

}  // namespace nq::archive
