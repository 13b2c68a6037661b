/*
 * Reports a failed fuzz check on standard error, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"

namespace nq::fuzz {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace nq::fuzz
