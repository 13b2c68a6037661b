// ARC and PAK members: stored, packed (run-length with the 0x90 escape), squeezed (Huffman
// tree, then run-length), crunched (the first hashed 12-bit LZW, alone or before run-length;
// later LZW up to 12 bits, then run-length) and squashed (LZW up to 13 bits).
#include <cstdint>
#include <vector>

#include "codecs/lzw/lzw_core.h"
#include "codecs/lzw/lzw_decoders.h"
#include "codecs/lzw/old_crunch.h"

namespace nq::codecs {
namespace {

constexpr std::uint8_t kRunEscape = 0x90;

// 0x90 0 is a literal 0x90; 0x90 n repeats the byte before so that it stands n times in all.
class Rle90Sink {
 public:
  explicit Rle90Sink(StreamWindow& out) : out_(out) {}

  void Put(std::uint8_t byte) {
    if (escaped_) {
      escaped_ = false;
      if (byte == 0) {
        out_.Put(kRunEscape);
        any_ = true;
      } else if (!any_) {
        bad_ = true;  // a run with nothing before it
      } else if (byte > 1) {
        out_.Copy(1, byte - 1u);
      }
    } else if (byte == kRunEscape) {
      escaped_ = true;
    } else {
      out_.Put(byte);
      any_ = true;
    }
  }
  bool Stop() const { return bad_ || out_.Overrun || out_.Cancelled(); }
  bool Full() const { return out_.Full(); }
  DecodeEnd End(DecodeEnd end) const { return bad_ ? DecodeEnd::BadData : end; }

 private:
  StreamWindow& out_;
  bool escaped_ = false;
  bool any_ = false;
  bool bad_ = false;
};

template <class Sink>
DecodeEnd CopyAll(StreamInput& in, Sink& sink) {
  while (!sink.Stop()) {
    const int byte = in.Byte();
    if (byte < 0) break;
    sink.Put(static_cast<std::uint8_t>(byte));
  }
  return DecodeEnd::Done;
}

// A node count (at most 256), the nodes' two children (>= 0: a node; < 0: leaf -(child + 1),
// 256 ending the data), then the codes, least significant bit first, from node 0.
DecodeEnd Unsqueeze(StreamInput& in, Rle90Sink& sink) {
  constexpr int kEndOfData = 256;
  const int lo = in.Byte();
  const int hi = in.Byte();
  if (hi < 0) return DecodeEnd::CutShort;
  const int count = lo | hi << 8;
  if (count > 256) return DecodeEnd::BadData;
  if (count == 0) return DecodeEnd::Done;
  std::vector<std::int16_t> children(static_cast<std::size_t>(count) * 2);
  for (auto& child : children) {
    const int a = in.Byte();
    const int b = in.Byte();
    if (b < 0) return DecodeEnd::CutShort;
    child = static_cast<std::int16_t>(static_cast<std::uint16_t>(a | b << 8));
    if (child >= count || child < -(kEndOfData + 1)) return DecodeEnd::BadData;
  }
  int node = 0;
  while (!sink.Stop()) {
    const int byte = in.Byte();
    // arc may leave the end code's last bits out once the size is reached.
    if (byte < 0) return sink.Full() ? DecodeEnd::Done : DecodeEnd::CutShort;
    for (int bit = 0; bit < 8; ++bit) {
      const int child = children[static_cast<std::size_t>(node) * 2 + ((byte >> bit) & 1)];
      if (child >= 0) {
        node = child;
        continue;
      }
      const int value = -(child + 1);
      if (value == kEndOfData) return DecodeEnd::Done;
      sink.Put(static_cast<std::uint8_t>(value));
      node = 0;
    }
  }
  return DecodeEnd::Done;
}

}  // namespace

int DecodeArc(DecoderContext& ctx) {
  const std::uint32_t method = ctx.Run().Header.Method;
  if (method < 1 || method > 9 || method == 7) {
    ctx.ReportError(kMsgUnsupportedMethod);
    return kMsgUnsupportedMethod;
  }
  StreamInput in(ctx);
  StreamWindow out(ctx, 1);
  WindowSink plain{out};
  Rle90Sink runs(out);
  switch (method) {
    case 1:
    case 2:
      return FinishEntry(out, CopyAll(in, plain));
    case 3:
      return FinishEntry(out, runs.End(CopyAll(in, runs)));
    case 4:
      return FinishEntry(out, runs.End(Unsqueeze(in, runs)));
    case 5:
      return FinishEntry(out, DecodeOldCrunch(in, plain));
    case 6:
      return FinishEntry(out, runs.End(DecodeOldCrunch(in, runs)));
    case 8: {
      const int bits = in.Byte();
      if (bits < 0) return FinishEntry(out, DecodeEnd::CutShort);
      if (bits < 9 || bits > 12) return FinishEntry(out, DecodeEnd::BadData);
      LzwParams params;
      params.maxBits = static_cast<unsigned>(bits);
      return FinishEntry(out, runs.End(DecodeLzw(in, params, runs)));
    }
    default: {  // 9
      LzwParams params;
      params.maxBits = 13;
      return FinishEntry(out, DecodeLzw(in, params, plain));
    }
  }
}

}  // namespace nq::codecs
