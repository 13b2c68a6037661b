// A DecoderContext over memory, for decoder tests: compressed input from a byte vector (with
// optional further "volumes"), output into a vector with the CRC register fed as the engine
// does, and a record of every progress report, error and notice. Cancellation can be armed to
// trigger after a number of reads, writes or progress reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/decoder_context.h"
#include "codecs/crypto/zip_cipher.h"

namespace nq::codecs::testing {

inline std::string MessageText(int code) {
  switch (code) {
    case kMsgBadBlock:
      return "Bad block";
    case kMsgErrorWriting:
      return "Error writing to file";
    case kMsgDiskFull:
      return "Disk full";
    case kMsgStackOverflow:
      return "Stack overflow";
    case kMsgUnsupportedMethod:
      return "Unsupported compression method";
    case kMsgUserCanceled:
      return "User canceled";
    default:
      return "Error " + std::to_string(code);
  }
}

struct ProgressReport {
  std::int64_t done = 0, size = 0, total = 0;  // the ReportProgress arguments (-1 from DoProgress)
  int byFile = 0, byArchive = 0;
};

class MemoryDecoderContext : public DecoderContext {
 public:
  MemoryDecoderContext() = default;
  explicit MemoryDecoderContext(std::vector<std::uint8_t> in) : input(std::move(in)) {}

  // Prepares the run for one entry as the component does before DecodeEntry.
  void StartRun(std::int64_t totalUnpacked, std::int64_t totalPacked) {
    Run().TotalUnpacked = totalUnpacked;
    Run().TotalPacked = totalPacked;
    Run().BytesRemaining = totalUnpacked;
  }
  std::uint32_t FinalCrc() const { return Run().CrcState ^ kCrcInit; }

  // ---- input ----
  std::vector<std::uint8_t> input;
  std::size_t inputPos = 0;
  std::uint32_t maxReadChunk = 0xFFFFFFFF;        // deliver at most this much per read
  std::deque<std::vector<std::uint8_t>> volumes;  // handed out by the NextVolume hooks
  bool split = false;
  int volumeRequests = 0;
  int readCalls = 0;

  // ---- output ----
  std::vector<std::uint8_t> output;
  std::size_t diskSpace = SIZE_MAX;     // writes beyond this raise "Disk full"
  std::size_t shortWriteAt = SIZE_MAX;  // writes beyond this are cut short (reported, 25136)
  int writeCalls = 0;

  // ---- records ----
  std::vector<ProgressReport> progress;
  std::vector<int> errors;  // every OnError, raised or not
  std::vector<std::string> notices;
  bool usesZipCipher = true;

  // ---- cancellation ----
  bool cancelled = false;
  int cancelAfterReads = -1, cancelAfterWrites = -1, cancelAfterProgress = -1;
  std::function<void()> onProgress;  // runs inside DoProgress, like a host's handler

  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt) override {
    // An AES entry's input ends with its encrypted data, as in the component.
    const bool aes = Run().Aes.Active();
    if (aes) count = Run().Aes.Clamp(count);
    if (count == 0) return 0;
    ++readCalls;
    const std::size_t left = input.size() - inputPos;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({left, count, maxReadChunk}));
    if (n) std::memcpy(buffer, input.data() + inputPos, n);
    inputPos += n;
    if (aes) {
      Run().Aes.Decrypt(buffer, n);
    } else if (decrypt) {
      DecipherBuffer(Run().CipherKeys, buffer, n);
    }
    if (cancelAfterReads >= 0 && readCalls >= cancelAfterReads) cancelled = true;
    return n;
  }

  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt,
                           int checksumKind) override {
    ++writeCalls;
    DecryptBuffer(Run().CipherKeys, decrypt, usesZipCipher, buffer, count);
    std::uint32_t n = count;
    const bool diskFull = output.size() + n > diskSpace;
    const bool shortWrite = !diskFull && output.size() + n > shortWriteAt;
    if (diskFull) n = static_cast<std::uint32_t>(diskSpace - std::min(diskSpace, output.size()));
    if (shortWrite)
      n = static_cast<std::uint32_t>(shortWriteAt - std::min(shortWriteAt, output.size()));
    // What fits is written (and counted) before the failure is reported, as a file would.
    output.insert(output.end(), buffer, buffer + n);
    if (checksumKind == ckCrc32) Run().CrcState = CrcUpdate32(buffer, n, Run().CrcState);
    if (cancelAfterWrites >= 0 && writeCalls >= cancelAfterWrites) cancelled = true;
    if (diskFull) RaiseError(kMsgDiskFull);
    if (shortWrite) ReportError(kMsgErrorWriting);
    return n;
  }

  void ReportProgress(std::int64_t done, std::int64_t size, std::int64_t total) override {
    try {
      const std::uint8_t byFile = Percent(done, size);
      const std::uint8_t byArchive = Percent(total - Run().BytesRemaining, total);
      progress.push_back({done, size, total, byFile, byArchive});
      Notify();
    } catch (...) {
    }
  }

  void DoProgress(std::uint8_t byFile, std::uint8_t byArchive) override {
    progress.push_back({-1, -1, -1, byFile, byArchive});
    Notify();
  }

  bool Cancelled() const override { return cancelled; }
  void ReportError(int code) override { errors.push_back(code); }
  void RaiseError(int code) override {
    errors.push_back(code);
    if (!cancelled) throw E_RAISE(MessageText(code));
  }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }

  bool IsSplitArchive() const override { return split; }
  bool NextVolumeForStored() override { return NextVolume(); }
  bool NextVolumeForInflate() override { return NextVolume(); }
  void UnreadInput(std::uint32_t count) override {
    inputPos -= std::min<std::size_t>(count, inputPos);
  }

 private:
  bool NextVolume() {
    ++volumeRequests;
    if (volumes.empty()) return false;
    input = std::move(volumes.front());
    volumes.pop_front();
    inputPos = 0;
    return true;
  }
  void Notify() {
    if (onProgress) onProgress();
    if (cancelAfterProgress >= 0 && static_cast<int>(progress.size()) >= cancelAfterProgress) {
      cancelled = true;
    }
  }
};

}  // namespace nq::codecs::testing
