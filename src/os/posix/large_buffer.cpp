// Large buffers on POSIX: blocks of a few megabytes and more are mapped directly, aligned to
// the 2 MB large-page size and marked for large pages where the system knows the request.
#include "os/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace nq::os {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Smaller blocks come from the heap: they gain little and may be many.
constexpr std::size_t kMapFrom = kLargePage;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

bool LargeBuffer::Allocate(std::size_t size) {
  Release();
  if (size > kMaxSize) return false;
  if (size < kMapFrom) {
    data_ = new (std::nothrow) std::uint8_t[size == 0 ? 1 : size];
    size_ = data_ ? size : 0;
    return data_ != nullptr;
  }
  // Map one large page more than needed and give back the unaligned head and the tail.
  const std::size_t length = RoundUp(size, kLargePage);
  const std::size_t span = length + kLargePage;
  void* const p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  auto* const start = static_cast<std::uint8_t*>(p);
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  std::uint8_t* const aligned = start + (RoundUp(address, kLargePage) - address);
  if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
  const std::size_t tail = static_cast<std::size_t>(start + span - (aligned + length));
  if (tail > 0) munmap(aligned + length, tail);
#ifdef MADV_HUGEPAGE
  madvise(aligned, length, MADV_HUGEPAGE);  // a hint: the block works without it
#endif
  data_ = aligned;
  size_ = size;
  mapped_ = true;
  return true;
}

void LargeBuffer::Release() {
  if (data_ == nullptr) return;
  if (mapped_) {
    munmap(data_, RoundUp(size_, kLargePage));
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

}  // namespace nq::os
