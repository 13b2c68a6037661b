#include "engine/internal_mask.h"

#include "engine/path_parts.h"

namespace nq::engine {

TInternalMask::TInternalMask(std::string_view mask) {
  bool star = false;
  for (char c : mask) {
    if (c == '*') {
      star = true;
    } else if (c == '?') {
      // A "?" right after a "*" adds nothing: the star already covers it.
      if (!star) Elements_.push_back({false, kAnyChar, 0});
    } else {
      Elements_.push_back({star, kLiteral, static_cast<std::uint8_t>(UpperAscii(c))});
      star = false;
    }
  }
  Elements_.push_back({star, kLiteral, 0});
  EndsWithDot_ = !mask.empty() && mask.back() == '.';
}

bool TInternalMask::MatchFrom(std::string_view name, std::size_t p, std::size_t k,
                              std::vector<Resume>& stack) const {
  auto charAt = [&](std::size_t i) -> std::uint8_t {
    return i < name.size() ? static_cast<std::uint8_t>(UpperAscii(name[i])) : 0;
  };
  for (; k < Elements_.size(); ++k, ++p) {
    const MaskElement& e = Elements_[k];
    if (e.StarBefore) {
      if (e.Kind == kLiteral) {
        while (p < name.size() && charAt(p) != e.Char) ++p;
      }
      if (p < name.size()) stack.push_back({p + 1, k});
    }
    if (e.Kind == kLiteral) {
      if (charAt(p) != e.Char) return false;
    } else if (p >= name.size()) {
      return false;
    }
  }
  return true;
}

bool TInternalMask::Matches(std::string_view name) const {
  std::string dotted;
  if (EndsWithDot_ && name.find('.') == std::string_view::npos) {
    dotted = std::string(name) + ".";
    name = dotted;
  }
  // The stack holds at most one entry per starred element, so it grows with the mask, not
  // with the name. A resume point that was already tried is not tried again: its outcome and
  // what it pushes depend on (position, element) alone, and without this a mask with many
  // stars would take exponential time.
  std::vector<Resume> stack;
  std::vector<bool> tried;
  const std::size_t width = Elements_.size();
  std::size_t p = 0;
  std::size_t k = 0;
  for (;;) {
    if (MatchFrom(name, p, k, stack)) return true;
    for (;;) {
      if (stack.empty()) return false;
      p = stack.back().pos;
      k = stack.back().element;
      stack.pop_back();
      if (tried.empty()) tried.assign((name.size() + 2) * width, false);
      const std::size_t slot = p * width + k;
      if (!tried[slot]) {
        tried[slot] = true;
        break;
      }
    }
  }
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  return TInternalMask(mask).Matches(name);
}

}  // namespace nq::engine
