/*
 * Splits a ByteSource into lines through a 64 KiB window that is reread whenever position_ leaves
 * it, so Seek may move anywhere. Bytes of a line beyond kMaxLine are consumed but dropped, which
 * sets cut_.
 */
#include "archive/uue/text_lines.h"

#include <algorithm>
#include <cstring>

namespace nq::archive::uue {

bool TextLines::Next(std::string& line) {
  line.clear();
  cut_ = false;
  bool any = false;
  for (;;) {
    // The window is reread when the position lies outside it; a read of 0 bytes means the end of
    // the source.
    if (position_ < bufferAt_ || position_ >= bufferAt_ + static_cast<std::int64_t>(fill_)) {
      bufferAt_ = position_;
      fill_ = source_.ReadAt(position_, buffer_);
      if (fill_ == 0) break;
    }
    const auto from = static_cast<std::size_t>(position_ - bufferAt_);
    const std::uint8_t* start = buffer_.data() + from;
    const std::size_t left = fill_ - from;
    const auto* newline = static_cast<const std::uint8_t*>(std::memchr(start, '\n', left));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - start) : left;
    any = true;
    const std::size_t room = kMaxLine - std::min(kMaxLine, line.size());
    if (take > room) cut_ = true;
    line.append(reinterpret_cast<const char*>(start), std::min(take, room));
    position_ += static_cast<std::int64_t>(take);
    if (newline) {
      ++position_;
      break;
    }
  }
  // A final line without a newline is still returned; only an end with no bytes at all gives
  // false.
  if (!any) return false;
  ++number_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void TextLines::Seek(std::int64_t position, std::int64_t lineNumber) {
  position_ = position;
  number_ = lineNumber;
}

}  // namespace nq::archive::uue
