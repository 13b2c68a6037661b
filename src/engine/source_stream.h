// The archive stream over a ByteSource (an archive in memory, a caller's reader): reads go
// straight to the source at the stream's position, so an archive in memory is never copied.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/byte_source.h"
#include "codecs/stream32.h"

namespace nq::engine {

class TSourceStream : public codecs::TStream32 {
 public:
  explicit TSourceStream(std::shared_ptr<archive::ByteSource> source) : source_(std::move(source)) {}

  std::int32_t Read(void* buffer, std::uint32_t count) override;
  std::int32_t Write(const void*, std::uint32_t) override { return 0; }  // never written
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t GetSize() override { return source_->Size(); }
  void SetSize(std::int64_t) override {}

 private:
  std::shared_ptr<archive::ByteSource> source_;
  std::int64_t position_ = 0;
};

}  // namespace nq::engine
