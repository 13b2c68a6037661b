// Runs one of the codecs' entry decoders for a kind reader: compressed bytes come from a
// callback (a range of the archive, a folder's data blocks), output goes to a callback (the
// entry's sink, a checksum), and the decoder's message codes become a KindResult.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/kind_reader.h"
#include "codecs/decoder_context.h"

namespace nq::archive {

class SinkDecoderContext : public codecs::DecoderContext {
 public:
  // Fills up to count bytes; 0 at the end of the input.
  using ReadFn = std::function<std::uint32_t(std::uint8_t* buffer, std::uint32_t count)>;
  // Takes count bytes of output; false stops the decoder (Stop names why).
  using WriteFn = std::function<bool(const std::uint8_t* data, std::uint32_t count)>;

  SinkDecoderContext(ReadFn read, WriteFn write)
      : read_(std::move(read)), write_(std::move(write)) {}

  // Runs decode over an entry of the given sizes (unpacked -1: unknown).
  KindResult Decode(std::uint32_t method, std::int64_t packed, std::int64_t unpacked,
                    int (*decode)(codecs::DecoderContext&));

  // Why the output stopped: Cancelled or WriteFailed; set by the owner of the write callback.
  KindFailure Stop = KindFailure::None;

  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt) override;
  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt,
                           int checksumKind) override;
  void ReportProgress(std::int64_t, std::int64_t, std::int64_t) override {}
  void DoProgress(std::uint8_t, std::uint8_t) override {}
  bool Cancelled() const override { return Stop != KindFailure::None; }
  void ReportError(int code) override;
  void RaiseError(int code) override;
  void ShowNotice(const std::string&) override {}
  bool UsesZipCipher() const override { return false; }

 private:
  ReadFn read_;
  WriteFn write_;
  int firstError_ = 0;
};

// The user's text for a decoder's message code.
std::string DecoderMessage(int code);

}  // namespace nq::archive
