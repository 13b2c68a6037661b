#include <cmath>
#include <limits>

#include "codecs/decoder_context.h"

namespace nq::codecs {

std::uint8_t Percent(std::int64_t part, std::int64_t total) {
  if (total <= 0 || part <= 0) return 0;
  if (part >= total) return 100;
  // Exact integer rounding (half to even) while part * 100 fits; beyond that the long double
  // quotient is precise enough for a percentage.
  if (part <= std::numeric_limits<std::int64_t>::max() / 100) {
    const std::int64_t scaled = part * 100;
    std::int64_t quotient = scaled / total;
    const std::int64_t rest = scaled % total;
    const std::int64_t toNext = total - rest;  // compared instead of doubling: no overflow
    if (rest > toNext || (rest == toNext && (quotient & 1) != 0)) ++quotient;
    return static_cast<std::uint8_t>(quotient);
  }
  const long double exact =
      static_cast<long double>(part) * 100.0L / static_cast<long double>(total);
  return static_cast<std::uint8_t>(std::nearbyint(exact));
}

}  // namespace nq::codecs
