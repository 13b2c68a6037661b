// A read-only stream that inflates raw deflate data pulled from a source stream on demand,
// deciphering the compressed bytes first when asked to.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/deflate/inflate.h"
#include "codecs/stream32.h"
#include "codecs/crypto/zip_cipher.h"

namespace nq::codecs {

// Holds the source and the compressed-input buffer of a codec stream.
class TCustomStream : public TStream32 {
 public:
  static constexpr std::uint32_t kInBufferSize = 131070;

  explicit TCustomStream(TStream32& source);

  // Non-zero: decipher every refill with *CipherKeys (which must then be set).
  std::uint8_t DecryptInput = 0;
  Keys* CipherKeys = nullptr;

 protected:
  TStream32* Source;
  std::int64_t SourcePos = 0;  // Source's position after the last refill
  std::unique_ptr<std::uint8_t[]> InBuffer;  // not zeroed: only refilled bytes are read
  InflateStream Codec;
};

class TDecompressStream : public TCustomStream {
 public:
  // windowBits as for InflateInit (the engine passes -15). A failing initialisation is not
  // reported here: every later Read then gives irStreamError.
  TDecompressStream(TStream32& source, int windowBits);
  // Hands the compressed bytes read ahead but not used back to the source.
  ~TDecompressStream() override;

  // Inflates up to count bytes: the count produced (fewer at the end of the data), or a
  // negative inflate result (irDataError, irBufError when the compressed data ran out, ...).
  std::int32_t Read(void* buffer, std::uint32_t count) override;
  std::int32_t Write(const void* buffer, std::uint32_t count) override;
  // Only forward moves (decoding and discarding) and the rewind to the start (Seek(0, from the
  // beginning), which restarts from position 0 of the source) do anything; the result is the
  // position in the inflated data. The 64-bit form raises ERangeError beyond 32 bits.
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int32_t Seek32(std::int32_t offset, int origin) override;

  virtual int CodecInit(int checkValue, int windowBits);
  virtual int CodecEnd();
  virtual int CodecReset();

  std::int64_t TotalIn() const { return Codec.TotalIn; }
  std::int64_t TotalOut() const { return Codec.TotalOut; }
  // Room left in the caller's buffer after the last Read (its filled part is count - this).
  std::uint32_t AvailOut() const { return Codec.AvailOut; }
  // Whether the deflate data's final block has ended.
  bool Ended() const { return Ended_; }

  // Split archives: the compressed data goes on in a new source, from its start; the inflate
  // state carries on. Input already buffered stays in use.
  void ContinueFrom(TStream32& source);

 private:
  bool Ended_ = false;
};

}  // namespace nq::codecs
