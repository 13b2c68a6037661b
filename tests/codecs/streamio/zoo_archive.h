// A ZOO archive of one member (type-1 directory entries), for peers to judge streams made in
// the tests.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs::testing {

inline Bytes ZooArchive(std::uint8_t method, const Bytes& packed, const Bytes& original) {
  Bytes a;
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) a.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::string text = "ZOO 2.10 Archive.\x1a";
  for (std::size_t i = 0; i < 20; ++i)
    a.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  le(0xFDC4A7DC, 4);
  le(34, 4);
  le(static_cast<std::uint32_t>(-34), 4);
  a.push_back(2);
  a.push_back(0);
  constexpr std::uint32_t kEntry = 51;
  auto entry = [&](std::uint8_t m, std::uint32_t next, std::uint32_t at, std::uint16_t crc,
                   std::uint32_t size, std::uint32_t packedSize, const std::string& name) {
    le(0xFDC4A7DC, 4);
    a.push_back(1);
    a.push_back(m);
    le(next, 4);
    le(at, 4);
    le(0x5A2E, 2);
    le(0x6B20, 2);
    le(crc, 2);
    le(size, 4);
    le(packedSize, 4);
    a.push_back(2);
    a.push_back(0);
    a.push_back(0);
    a.push_back(0);
    le(0, 4);
    le(0, 2);
    for (std::size_t i = 0; i < 13; ++i)
      a.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  };
  const auto dataAt = static_cast<std::uint32_t>(34 + kEntry);
  entry(method, dataAt + static_cast<std::uint32_t>(packed.size()), dataAt, Crc16(original),
        static_cast<std::uint32_t>(original.size()), static_cast<std::uint32_t>(packed.size()),
        "DATA.BIN");
  for (const std::uint8_t b : packed) a.push_back(b);
  entry(0, 0, 0, 0, 0, 0, "");  // the end of the chain
  return a;
}

// What unar extracts from a ZOO archive of one member, or nothing when it fails.
inline Bytes UnarZoo(const Bytes& archive) {
  ScratchDir dir("zoo");
  WriteBytes(dir / "a.zoo", archive);
  if (!dir.Run("unar -q -f -o out a.zoo")) return {};
  return ReadFileBytes(dir / "out/DATA.BIN");
}

}  // namespace nq::codecs::testing
