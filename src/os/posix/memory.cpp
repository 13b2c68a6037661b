// Large blocks: 2 MB aligned, with transparent huge pages asked for where the kernel has them.
#include <sys/mman.h>

#include <cstdlib>

#include "os/os.h"

namespace nq::os {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void* AllocateLargeBlock(std::size_t size) {
  if (size < kLargePage) return std::malloc(size);
  const std::size_t rounded = (size + kLargePage - 1) & ~(kLargePage - 1);
  void* block = std::aligned_alloc(kLargePage, rounded);
#ifdef MADV_HUGEPAGE
  if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);  // only a hint
#endif
  return block;
}

void FreeLargeBlock(void* block) { std::free(block); }

}  // namespace nq::os
