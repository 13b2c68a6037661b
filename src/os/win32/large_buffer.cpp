// Large buffers on Windows come from the heap: large pages there need a privilege that an
// installer cannot count on.
#include "os/large_buffer.h"

#include <new>

namespace nq::os {

bool LargeBuffer::Allocate(std::size_t size) {
  Release();
  if (size > kMaxSize) return false;
  data_ = new (std::nothrow) std::uint8_t[size == 0 ? 1 : size];
  size_ = data_ ? size : 0;
  return data_ != nullptr;
}

void LargeBuffer::Release() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace nq::os
