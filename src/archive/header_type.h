// The kinds of ZIP record, and the one-byte set of them that records what was found.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nq::archive {

enum THeaderType : std::uint8_t {
  htLocal = 0,
  htCentral = 1,
  htEnding = 2,
  htLocator = 3,
  htEnding64 = 4,
  htNone = 5,
};

std::string_view HeaderTypeName(THeaderType type);  // "htLocal", ...

// A set of THeaderType held in one byte, bit n for value n.
class THeaderTypeState {
 public:
  constexpr THeaderTypeState() = default;
  constexpr THeaderTypeState(std::initializer_list<THeaderType> types) {
    for (THeaderType t : types) Include(t);
  }
  static constexpr THeaderTypeState FromBits(std::uint8_t bits) {
    THeaderTypeState s;
    s.bits_ = bits & 0x3F;
    return s;
  }

  constexpr bool Contains(THeaderType t) const { return (bits_ >> t) & 1u; }
  constexpr void Include(THeaderType t) { bits_ = static_cast<std::uint8_t>(bits_ | (1u << t)); }
  constexpr void Exclude(THeaderType t) { bits_ = static_cast<std::uint8_t>(bits_ & ~(1u << t)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr void Clear() { bits_ = 0; }
  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const THeaderTypeState&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

// "{htLocal,htCentral,htEnding}", members in ordinal order; "{}" when empty.
std::string HeadFlagText(THeaderTypeState set);

}  // namespace nq::archive
