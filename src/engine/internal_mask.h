// The selection masks: "*" matches any run of characters (also "\"), "?" exactly one, every
// other character itself, ASCII letters without regard to case. A mask ending in "." also
// matches a name without any ".".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nq::engine {

struct MaskElement {
  bool StarBefore = false;     // one or more "*" came right before this element
  std::uint8_t Kind = 0;       // 0 = literal, 1 = any single character
  std::uint8_t Char = 0;       // a literal's character, ASCII upper case; 0 = end marker
};

inline constexpr std::uint8_t kLiteral = 0;
inline constexpr std::uint8_t kAnyChar = 1;

class TInternalMask {
 public:
  explicit TInternalMask(std::string_view mask);

  bool Matches(std::string_view name) const;

  const std::vector<MaskElement>& Elements() const { return Elements_; }
  bool EndsWithDot() const { return EndsWithDot_; }

 private:
  struct Resume {
    std::size_t pos;
    std::size_t element;
  };
  // Walks the elements from k; pushes where a star could swallow one more character.
  bool MatchFrom(std::string_view name, std::size_t p, std::size_t k,
                 std::vector<Resume>& stack) const;

  std::vector<MaskElement> Elements_;  // the last one is the end marker
  bool EndsWithDot_ = false;
};

bool MatchesMask(std::string_view name, std::string_view mask);

}  // namespace nq::engine
