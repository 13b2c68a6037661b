// The decoder context the method benchmarks share: input from memory, output copied into a
// preallocated buffer (or dropped), with the CRC-32 fed as extraction feeds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"

namespace nq::bench {

class MemoryContext : public codecs::DecoderContext {
 public:
  // out may be null: only the CRC is kept. crc false leaves the register alone.
  MemoryContext(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out, bool crc = true)
      : in_(in), out_(out), crc_(crc) {}
  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool) override {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, in_.size() - inPos_));
    std::memcpy(buffer, in_.data() + inPos_, n);
    inPos_ += n;
    return n;
  }
  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool, int kind) override {
    if (out_ != nullptr) std::memcpy(out_->data() + outPos_, buffer, count);
    outPos_ += count;
    if (crc_ && kind == codecs::ckCrc32) Run().CrcState = codecs::CrcUpdate32(buffer, count, Run().CrcState);
    return count;
  }
  void ReportProgress(std::int64_t, std::int64_t, std::int64_t) override {}
  void DoProgress(std::uint8_t, std::uint8_t) override {}
  bool Cancelled() const override { return false; }
  void ReportError(int code) override { error = code; }
  void RaiseError(int code) override { error = code; }
  void ShowNotice(const std::string&) override {}
  bool Failed() const { return error != 0; }
  int error = 0;

 private:
  const std::vector<std::uint8_t>& in_;
  std::vector<std::uint8_t>* out_;
  bool crc_;
  std::size_t inPos_ = 0, outPos_ = 0;
};

}  // namespace nq::bench
