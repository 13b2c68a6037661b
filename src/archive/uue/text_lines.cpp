#include "archive/uue/text_lines.h"

namespace nq::archive::uue {

int TextLines::Byte() {
  if (position_ < bufferAt_ || position_ >= bufferAt_ + static_cast<std::int64_t>(fill_)) {
    bufferAt_ = position_;
    fill_ = source_.ReadAt(position_, buffer_);
    if (fill_ == 0) return -1;
  }
  return buffer_[static_cast<std::size_t>(position_++ - bufferAt_)];
}

bool TextLines::Next(std::string& line) {
  line.clear();
  cut_ = false;
  int c = Byte();
  if (c < 0) return false;
  ++number_;
  while (c >= 0 && c != '\n') {
    if (line.size() < kMaxLine)
      line.push_back(static_cast<char>(c));
    else
      cut_ = true;
    c = Byte();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void TextLines::Seek(std::int64_t position, std::int64_t lineNumber) {
  position_ = position;
  number_ = lineNumber;
}

}  // namespace nq::archive::uue
