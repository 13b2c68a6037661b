// Large blocks: plain heap memory (large pages need a privilege that setups do not hold).
#include <cstdlib>

#include "os/os.h"

namespace nq::os {

void* AllocateLargeBlock(std::size_t size) { return std::malloc(size); }

void FreeLargeBlock(void* block) { std::free(block); }

}  // namespace nq::os
