// Random-access reading of an archive for identification and the record readers: a read at a
// position returns what lies there, never more than the file holds, and nothing on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "os/os.h"

namespace nq::archive {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::int64_t Size() const = 0;
  // Reads up to buffer.size() bytes at position; returns the count read (0 when the position
  // lies outside the file or the read fails).
  virtual std::size_t ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) = 0;
  // A stream read once from front to back: nothing can be read at its end before it arrives.
  virtual bool ForwardOnly() const { return false; }

  // Reads exactly buffer.size() bytes, or reports false.
  bool ReadExactAt(std::int64_t position, std::span<std::uint8_t> buffer) {
    return ReadAt(position, buffer) == buffer.size();
  }
};

// An archive held in memory (tests, archives built in code).
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) override;

 private:
  std::vector<std::uint8_t> bytes_;
};

// An archive in the caller's memory, read in place: nothing of it is copied. The bytes are
// borrowed and must outlive the source.
class SpanByteSource : public ByteSource {
 public:
  explicit SpanByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// An open file, read through the operating-system layer. The handle is borrowed.
class FileByteSource : public ByteSource {
 public:
  explicit FileByteSource(os::FileHandle handle);
  std::int64_t Size() const override { return size_; }
  std::size_t ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) override;

 private:
  os::FileHandle handle_;
  std::int64_t size_ = 0;
};

}  // namespace nq::archive
