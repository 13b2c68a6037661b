// ARC archives built in the tests: members with any method byte, folders, the end marker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/streamio/stream_test_support.h"

namespace nq::archive::testing {

using codecs::testing::Bytes;

// One member: its header (the 25-byte form for method 1) and its data as given.
inline Bytes ArcMember(std::uint8_t method, const std::string& name, const Bytes& data,
                       std::uint32_t size, std::uint16_t crc, std::uint32_t dosTime = 0x5A4E2345) {
  Bytes b{0x1A, method};
  std::string n = name;
  n.resize(13, '\0');
  b.insert(b.end(), n.begin(), n.end());
  const auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(data.size()), 4);
  put(dosTime >> 16, 2);
  put(dosTime & 0xFFFF, 2);
  put(crc, 2);
  if (method != 1) put(size, 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline Bytes StoredArcMember(const std::string& name, const Bytes& data, std::uint8_t method = 2) {
  return ArcMember(method, name, data, static_cast<std::uint32_t>(data.size()),
                   codecs::testing::Crc16(data));
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline const Bytes kArcEnd{0x1A, 0x00};

}  // namespace nq::archive::testing
