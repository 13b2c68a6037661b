// The archive as the engine reads it: a read-only stream over a file that serves the many small
// reads of the engine (record headers, names, extra fields, the decoders' input blocks) from two
// memory windows and seeks lazily, so that reading an archive costs a few large reads instead of
// several system calls per entry.
//
// Two windows, because the directory scan alternates between the central directory and each
// entry's local header; the window that is not used longest is replaced. A window is refilled
// small after a jump and grows while reading goes on at its end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "codecs/stream32.h"

namespace nq::engine {

class TBufferedReadStream : public codecs::TStream32 {
 public:
  static constexpr std::uint32_t kWindowSize = 256 * 1024;
  // After a jump: enough for a record header with its name and extra field.
  static constexpr std::uint32_t kFirstFill = 512;
  // Reading this close after a window's end still counts as reading on.
  static constexpr std::uint32_t kNearGap = 4096;
  // Reads this large that no window holds go straight to the caller's buffer (the decoders'
  // input): a copy through a window would gain nothing.
  static constexpr std::uint32_t kDirectRead = 64 * 1024;

  // Takes over a stream opened for reading.
  explicit TBufferedReadStream(std::unique_ptr<codecs::TStream32> file);

  // Opens a file for reading with the given open mode; null when it cannot be opened.
  static std::unique_ptr<TBufferedReadStream> Open(std::string_view fileName, std::uint16_t mode);

  std::int32_t Read(void* buffer, std::uint32_t count) override;
  // The archive is never written.
  std::int32_t Write(const void* buffer, std::uint32_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t GetSize() override;
  void SetSize(std::int64_t newSize) override;

 private:
  struct Window {
    std::vector<std::uint8_t> Bytes;  // allocated on first use
    std::int64_t Start = 0;
    std::uint32_t Length = 0;
    std::uint32_t LastFill = 0;
    std::uint64_t LastUse = 0;
    std::int64_t End() const { return Start + Length; }
  };

  // The window holding position_, filled (with at least wanted bytes, up to a window) when
  // none does; null at the end of the file.
  Window* WindowAtPosition(std::uint32_t wanted);
  bool Holds(std::int64_t position) const;
  // Reads from the file at the given position; the count read (0 at the end or on failure).
  std::uint32_t ReadFile(std::int64_t at, std::uint8_t* buffer, std::uint32_t count);
  void Fill(Window& w, std::int64_t at, std::uint32_t size);
  void Forget();

  std::unique_ptr<codecs::TStream32> file_;
  codecs::THandleStream32* handle_ = nullptr;  // file_ when it is a file: read by offset
  std::array<Window, 2> windows_;
  std::int64_t position_ = 0;      // where the next read starts
  std::int64_t filePosition_ = 0;  // where the file's own pointer stands
  std::uint64_t uses_ = 0;
};

}  // namespace nq::engine
