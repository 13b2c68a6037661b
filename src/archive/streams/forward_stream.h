// Bytes read from the front to the back: an archive's own bytes, or what a compressed stream
// (gzip, .Z, bzip2, xz, Zstandard, lzip) decodes to, without holding more than a window of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archive/byte_source.h"
#include "archive/kind_reader.h"

namespace nq::archive {

class ForwardStream {
 public:
  virtual ~ForwardStream() = default;
  // Up to size bytes; fewer only at the end of the data or when it cannot be read any further
  // (Failure then says why).
  virtual std::size_t Read(std::uint8_t* data, std::size_t size) = 0;
  // None while the data read fine (also at a clean end).
  virtual KindResult Failure() const = 0;
  // Passes over count bytes; false when the data end first.
  virtual bool Skip(std::int64_t count);
};

// The bytes of source from offset on.
std::unique_ptr<ForwardStream> OpenPlainForward(std::unique_ptr<ByteSource> source, std::int64_t offset = 0);

// The compressed-stream kinds, told by their first bytes.
enum class StreamKind : std::uint8_t { None, Gzip, Compress, Bzip2, Xz, Zstd, Lzip };

StreamKind StreamKindOf(std::span<const std::uint8_t> head);
// How a listing names it: "gzip", "compress", "bzip2", "xz", "zstd", "lzip".
const char* StreamKindName(StreamKind kind);

// What the first member of a gzip stream records about the file it holds.
struct StreamOrigin {
  std::string Name;  // the original name, UTF-8 (empty when none)
  bool HasTime = false;
  std::int64_t MTime = 0;
};

// The decoded bytes of a compressed stream of that kind; null for a kind not decoded yet.
std::unique_ptr<ForwardStream> OpenDecodedForward(StreamKind kind, std::unique_ptr<ByteSource> source);
std::unique_ptr<ForwardStream> OpenGzipForward(std::unique_ptr<ByteSource> source);
// The others: their decoder runs on a thread of its own.
std::unique_ptr<ForwardStream> OpenPushedForward(StreamKind kind, std::unique_ptr<ByteSource> source);

// What a gzip stream's first member header records (false when it is none).
bool ReadGzipOrigin(ByteSource& source, StreamOrigin& origin);

}  // namespace nq::archive
