/*
 * Provides a pull-driven inflating stream. Read points the codec at the caller's buffer and
 * refills InBuffer from the source whenever the compressed input runs dry, deciphering each refill
 * when asked. SourcePos records where the source stood after the last refill, so a source moved by
 * someone else is put back before reading resumes. Seeking only decodes forward or restarts from
 * the beginning, and the destructor moves the source back by the input not yet inflated.
 */
#include "codecs/deflate/decompress_stream.h"

#include <algorithm>
#include <limits>

namespace nq::codecs {

TCustomStream::TCustomStream(TStream32& source)
    : Source(&source), SourcePos(source.Position()), InBuffer(std::make_unique_for_overwrite<std::uint8_t[]>(kInBufferSize)) {}

TDecompressStream::TDecompressStream(TStream32& source, int windowBits) : TCustomStream(source) {
  Codec.NextIn = InBuffer.get();
  Codec.AvailIn = 0;
  CodecInit(kInflateCheckValue, windowBits);
}

TDecompressStream::~TDecompressStream() {
  try {
    if (Codec.AvailIn > 0) Source->Seek(-static_cast<std::int64_t>(Codec.AvailIn), os::soCurrent);
  } catch (...) {
    // a destructor must not throw; the source is then simply left where it is
  }
  CodecEnd();
}

int TDecompressStream::CodecInit(int checkValue, int windowBits) {
  return InflateInit(Codec, windowBits, checkValue);
}
int TDecompressStream::CodecEnd() {
  return InflateEnd(Codec);
}
int TDecompressStream::CodecReset() {
  return InflateReset(Codec);
}

std::int32_t TDecompressStream::Read(void* buffer, std::uint32_t count) {
  count = std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max());
  Codec.NextOut = static_cast<std::uint8_t*>(buffer);
  Codec.AvailOut = count;
  // The source may be shared, so inflate has to resume exactly after its last refill.
  if (Source->Position() != SourcePos) Source->SetPosition(SourcePos);
  while (Codec.AvailOut > 0) {
    if (Codec.AvailIn == 0) {
      // A refill asks for no more than count bytes: a Read of 100 bytes pulls at most 100
      // compressed bytes ahead.
      const std::int32_t n = Source->Read(InBuffer.get(), std::min(count, kInBufferSize));
      Codec.AvailIn = n > 0 ? static_cast<std::uint32_t>(n) : 0;
      Codec.NextIn = InBuffer.get();
      SourcePos = Source->Position();
      if (Codec.AvailIn > 0) {
        // Deciphering happens per refill and before inflate, so the keys advance in the order of
        // the compressed stream.
        if (DecryptInput && CipherKeys) DecipherBuffer(*CipherKeys, InBuffer.get(), Codec.AvailIn);
        Progress(*this);
      }
    }
    const int r = Inflate(Codec, 0);
    if (r == irStreamEnd) {
      Ended_ = true;
      return static_cast<std::int32_t>(count - Codec.AvailOut);
    }
    // A negative inflate result goes straight back, without the count already produced in this
    // call.
    if (r < 0) return r;
  }
  return static_cast<std::int32_t>(count);
}

std::int32_t TDecompressStream::Write(const void*, std::uint32_t) {
  return -1;
}

std::int32_t TDecompressStream::Seek32(std::int32_t offset, int origin) {
  if (offset == 0 && origin == os::soBeginning) {
    CodecReset();
    Ended_ = false;
    Codec.NextIn = InBuffer.get();
    Codec.AvailIn = 0;
    Source->SetPosition(0);
    SourcePos = 0;
  } else if ((offset >= 0 && origin == os::soCurrent) ||
             (origin == os::soBeginning && offset > Codec.TotalOut)) {
    // From the beginning, the skip is offset minus TotalOut: at TotalOut 1000, Seek32(5000,
    // soBeginning) decodes and discards 4000 bytes.
    std::int64_t skip = origin == os::soCurrent ? offset : offset - Codec.TotalOut;
    std::uint8_t discard[4096];
    while (skip > 0) {
      const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(skip, sizeof discard));
      ReadBuffer(discard, n);
      skip -= n;
    }
  }
  return static_cast<std::int32_t>(Codec.TotalOut);
}

std::int64_t TDecompressStream::Seek(std::int64_t offset, int origin) {
  if (offset < std::numeric_limits<std::int32_t>::min() ||
      offset > std::numeric_limits<std::int32_t>::max()) {
    throw ERangeError();
  }
  Seek32(static_cast<std::int32_t>(offset), origin);
  return Codec.TotalOut;
}

void TDecompressStream::ContinueFrom(TStream32& source) {
  Source = &source;
  Source->SetPosition(0);
  SourcePos = 0;
}

}  // namespace nq::codecs
