// Helpers for the tests of the older archive kinds' decoders: peer programs run in a scratch
// folder to make fixtures, sample data, and a driver that decodes one entry over memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codecs/fixture_zip.h"
#include "codecs/memory_context.h"
#include "codecs/streamio/entry_stream.h"

namespace nq::codecs::testing {

using Bytes = std::vector<std::uint8_t>;

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A scratch folder of its own, removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag) {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("nq_" + tag + "_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Runs a shell command inside the folder; true when it exits with 0.
  bool Run(const std::string& command) const {
    return std::system(
               ("cd '" + path_.string() + "' && { " + command + " ; } >/dev/null 2>&1").c_str()) ==
           0;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Text of a small vocabulary with the odd run of one byte and of noise: it compresses well,
// has long matches and bytes of every value.
inline Bytes SampleText(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  static const char* const kWords[] = {"window ", "code ", "table ", "string ", "prefix ",
                                       "the ",    "of ",   "clear ", "width ",  "group\r\n"};
  Bytes t;
  while (t.size() < size) {
    const unsigned r = rng() % 60;
    if (r == 0) t.insert(t.end(), 3 + rng() % 300, static_cast<std::uint8_t>(rng()));
    if (r == 1) {
      for (unsigned n = 1 + rng() % 40; n > 0; --n) t.push_back(static_cast<std::uint8_t>(rng()));
    }
    const char* w = kWords[rng() % 10];
    t.insert(t.end(), w, w + std::char_traits<char>::length(w));
  }
  t.resize(size);
  return t;
}

inline Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Decodes `packed` as one entry with decode; unpacked < 0 leaves the size unknown.
inline MemoryDecoderContext DecodeStream(int (*decode)(DecoderContext&), const Bytes& packed,
                                         std::int64_t unpacked, std::uint32_t method = 0,
                                         std::uint32_t readChunk = 0xFFFFFFFF) {
  MemoryDecoderContext ctx(packed);
  ctx.maxReadChunk = readChunk;
  ctx.StartRun(unpacked < 0 ? 0 : unpacked, static_cast<std::int64_t>(packed.size()));
  DecodeHeader h;
  h.Method = method;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  h.UnpackedSize = unpacked;
  h.RunTotal = unpacked;
  RunEntryDecoder(ctx, h, decode);
  return ctx;
}

inline std::uint16_t Le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(Le16(b, at) | static_cast<std::uint32_t>(Le16(b, at + 2))
                                                      << 16);
}

// CRC-16 with the reflected polynomial 0xA001 (ARC, LHA, ZOO).
inline std::uint16_t Crc16(const Bytes& b) {
  std::uint16_t crc = 0;
  for (const std::uint8_t x : b) {
    crc ^= x;
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

}  // namespace nq::codecs::testing
