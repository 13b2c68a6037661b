#include "codecs/lzh/simple_codings.h"

#include <array>
#include <cstdint>

#include "codecs/lzh/msb_bits.h"

namespace nq::codecs {
namespace {

DecodeEnd EndOfInput(const StreamWindow& out) {
  return out.Missing() > 0 ? DecodeEnd::CutShort : DecodeEnd::Done;
}

bool Stopped(const StreamWindow& out) {
  return out.Full() || out.Overrun || out.Cancelled();
}

// LArc's rings address matches by absolute position; every byte written also goes into it.
template <std::uint32_t Size>
struct Ring {
  std::array<std::uint8_t, Size> Bytes;
  std::uint32_t Pos;
  void Put(StreamWindow& out, std::uint8_t b) {
    out.Put(b);
    Bytes[Pos] = b;
    Pos = (Pos + 1) & (Size - 1);
  }
  void Copy(StreamWindow& out, std::uint32_t from, std::uint32_t length) {
    for (std::uint32_t k = 0; k < length && !out.Overrun && !out.Cancelled(); ++k)
      Put(out, Bytes[(from + k) & (Size - 1)]);
  }
};

}  // namespace

DecodeEnd CopyStoredStream(StreamInput& in, StreamWindow& out) {
  while (!Stopped(out)) {
    const int byte = in.Byte();
    if (byte < 0) return EndOfInput(out);
    out.Put(static_cast<std::uint8_t>(byte));
  }
  return DecodeEnd::Done;
}

// A flag bit per token, most significant first: 1 and a byte, or 0 and an 11-bit ring position
// with a 4-bit length (2 more than the field).
DecodeEnd DecodeLzs(StreamInput& in, StreamWindow& out) {
  Ring<2048> ring;
  ring.Bytes.fill(' ');
  ring.Pos = 2048 - 17;
  MsbBits bits(in);
  while (!Stopped(out)) {
    bits.Fill();
    if (bits.Read(1)) {
      const auto byte = static_cast<std::uint8_t>(bits.Read(8));
      if (bits.Exhausted()) return EndOfInput(out);
      ring.Put(out, byte);
    } else {
      const std::uint32_t from = bits.Read(11);
      const std::uint32_t length = bits.Read(4) + 2;
      if (bits.Exhausted()) return EndOfInput(out);
      ring.Copy(out, from, length);
    }
  }
  return DecodeEnd::Done;
}

// A flag byte per eight tokens, least significant bit first: 1 and a byte, or 0 and two bytes
// holding a 12-bit ring position and a 4-bit length (3 more than the field). The ring starts
// with a fixed pattern that early matches may copy from.
DecodeEnd DecodeLz5(StreamInput& in, StreamWindow& out) {
  Ring<4096> ring;
  std::uint32_t at = 0;
  for (unsigned v = 0; v < 256; ++v) {
    for (int k = 0; k < 13; ++k) ring.Bytes[at++] = static_cast<std::uint8_t>(v);
  }
  for (unsigned v = 0; v < 256; ++v) ring.Bytes[at++] = static_cast<std::uint8_t>(v);
  for (unsigned v = 256; v-- > 0;) ring.Bytes[at++] = static_cast<std::uint8_t>(v);
  for (int k = 0; k < 128; ++k) ring.Bytes[at++] = 0;
  while (at < 4096) ring.Bytes[at++] = ' ';
  ring.Pos = 4096 - 18;
  while (!Stopped(out)) {
    const int flags = in.Byte();
    if (flags < 0) return EndOfInput(out);
    for (int bit = 0; bit < 8 && !Stopped(out); ++bit) {
      if ((flags >> bit) & 1) {
        const int byte = in.Byte();
        if (byte < 0) return EndOfInput(out);
        ring.Put(out, static_cast<std::uint8_t>(byte));
      } else {
        const int b0 = in.Byte();
        const int b1 = in.Byte();
        if (b1 < 0) return EndOfInput(out);
        ring.Copy(out, static_cast<std::uint32_t>(b0 | (b1 & 0xF0) << 4),
                  static_cast<std::uint32_t>(b1 & 0x0F) + 3);
      }
    }
  }
  return DecodeEnd::Done;
}

// Lengths and distances in unary-prefixed widths: up to 7 one bits w, then w bits, give c;
// c = 0 is a literal byte, else a match of c + 2 bytes whose distance has up to 4 one bits w
// and then 9 + w bits.
DecodeEnd DecodeArjFast(StreamInput& in, StreamWindow& out) {
  MsbBits bits(in);
  while (!Stopped(out)) {
    bits.Fill();
    unsigned w = 0;
    while (w < 7 && bits.Read(1)) ++w;
    const std::uint32_t c = (1u << w) - 1 + bits.Read(w);
    if (c == 0) {
      const auto byte = static_cast<std::uint8_t>(bits.Read(8));
      if (bits.Exhausted()) return EndOfInput(out);
      out.Put(byte);
      continue;
    }
    w = 0;
    while (w < 4 && bits.Read(1)) ++w;
    const std::uint32_t distance = (1u << (9 + w)) - (1u << 9) + bits.Read(9 + w);
    if (bits.Exhausted()) return EndOfInput(out);
    out.Copy(distance + 1, c + 2);
  }
  return DecodeEnd::Done;
}

}  // namespace nq::codecs
