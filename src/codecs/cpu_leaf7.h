// Processor features that not every compiler's __builtin_cpu_supports knows by name (clang 14
// lacks "sha" and "vaes"): read straight from CPUID leaf 7.
#pragma once

#include <cpuid.h>

namespace nq::codecs {

inline bool CpuLeaf7Bit(bool inEbx, unsigned bit) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (((inEbx ? b : c) >> bit) & 1u) != 0;
}

inline bool CpuHasSha() { return CpuLeaf7Bit(true, 29); }
inline bool CpuHasVaes() { return CpuLeaf7Bit(false, 9); }

}  // namespace nq::codecs
