// Lines of a text archive read through a ByteSource, without their line ends (LF or CRLF).
// A line longer than the limit is cut there and marked, so that no line costs unbounded memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_source.h"

namespace nq::archive::uue {

class TextLines {
 public:
  static constexpr std::size_t kMaxLine = 4096;

  explicit TextLines(ByteSource& source) : source_(source) {}

  // The next line; false at the end of the text.
  bool Next(std::string& line);
  bool LastWasCut() const { return cut_; }
  std::int64_t LineNumber() const { return number_; }
  std::int64_t Position() const { return position_; }
  void Seek(std::int64_t position, std::int64_t lineNumber);

 private:
  ByteSource& source_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
  std::int64_t bufferAt_ = 0;
  std::size_t fill_ = 0;
  std::int64_t position_ = 0;  // of the next byte
  std::int64_t number_ = 0;
  bool cut_ = false;
};

}  // namespace nq::archive::uue
