// LHA member headers of levels 0 to 3 written for the tests, with the extended headers a
// test asks for, so that the reader (and lhasa) can be held to archives no packaged tool
// writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/lha/lha_crc16.h"

namespace nq::archive::testing {

using Bytes = std::vector<std::uint8_t>;

struct LhaExt {
  std::uint8_t Type;
  Bytes Body;
};

struct LhaMemberSpec {
  int Level = 2;
  std::string Method = "-lh5-";
  std::string Name;  // the base header's name (levels 0, 1) or extension 0x01
  std::string Dir;   // extension 0x02 ('/' becomes 0xFF); none when empty
  Bytes Packed;
  Bytes Original;
  std::uint32_t Time = 0x5A2E6B20;  // DOS (levels 0, 1) or Unix (2, 3)
  std::vector<LhaExt> Extra;
  bool HeaderCrc = true;  // extension 0x00 (levels 2, 3)
  Bytes Level0Tail;       // after a level-0 header's CRC: OS id and its extension
};

inline std::uint16_t Crc16Of(const Bytes& b) {
  LhaCrc16 c;
  c.Add(b.data(), b.size());
  return c.Value();
}

inline void PutLe(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes LhaMember(const LhaMemberSpec& m) {
  std::vector<LhaExt> exts;
  if (m.Level >= 2 && m.HeaderCrc) exts.push_back({0x00, {0, 0}});
  if (m.Level >= 2) exts.push_back({0x01, Bytes(m.Name.begin(), m.Name.end())});
  if (!m.Dir.empty()) {
    Bytes d(m.Dir.begin(), m.Dir.end());
    for (auto& c : d)
      if (c == '/') c = 0xFF;
    exts.push_back({0x02, d});
  }
  for (const LhaExt& e : m.Extra) exts.push_back(e);
  const int w = m.Level == 3 ? 4 : 2;
  // Each extension carries the size of the one after it.
  Bytes extBytes;
  std::vector<std::size_t> sizes;
  for (const LhaExt& e : exts) sizes.push_back(1 + e.Body.size() + w);
  for (std::size_t i = 0; i < exts.size(); ++i) {
    extBytes.push_back(exts[i].Type);
    extBytes.insert(extBytes.end(), exts[i].Body.begin(), exts[i].Body.end());
    PutLe(extBytes, i + 1 < exts.size() ? sizes[i + 1] : 0, w);
  }
  const std::uint64_t firstSize = exts.empty() ? 0 : sizes[0];
  const std::uint16_t crc = Crc16Of(m.Original);
  Bytes h;
  if (m.Level <= 1) {
    Bytes body;
    body.insert(body.end(), m.Method.begin(), m.Method.end());
    PutLe(body, m.Packed.size() + (m.Level == 1 ? extBytes.size() : 0), 4);
    PutLe(body, m.Original.size(), 4);
    PutLe(body, m.Time, 4);
    body.push_back(m.Level == 0 ? 0x20 : 0x20);
    body.push_back(static_cast<std::uint8_t>(m.Level));
    body.push_back(static_cast<std::uint8_t>(m.Name.size()));
    body.insert(body.end(), m.Name.begin(), m.Name.end());
    PutLe(body, crc, 2);
    if (m.Level == 0) body.insert(body.end(), m.Level0Tail.begin(), m.Level0Tail.end());
    if (m.Level == 1) {
      body.push_back('U');
      PutLe(body, firstSize, 2);
    }
    std::uint8_t sum = 0;
    for (auto c : body) sum = static_cast<std::uint8_t>(sum + c);
    h.push_back(static_cast<std::uint8_t>(body.size()));
    h.push_back(sum);
    h.insert(h.end(), body.begin(), body.end());
    if (m.Level == 1) h.insert(h.end(), extBytes.begin(), extBytes.end());
  } else {
    const std::size_t fixed = m.Level == 2 ? 26 : 32;
    const std::size_t total = fixed + extBytes.size();
    if (m.Level == 2)
      PutLe(h, total, 2);
    else
      PutLe(h, 4, 2);
    h.insert(h.end(), m.Method.begin(), m.Method.end());
    PutLe(h, m.Packed.size(), 4);
    PutLe(h, m.Original.size(), 4);
    PutLe(h, m.Time, 4);
    h.push_back(0x20);
    h.push_back(static_cast<std::uint8_t>(m.Level));
    PutLe(h, crc, 2);
    h.push_back('U');
    if (m.Level == 3) PutLe(h, total, 4);
    PutLe(h, firstSize, w);
    h.insert(h.end(), extBytes.begin(), extBytes.end());
    if (m.HeaderCrc) {
      const std::uint16_t hc = Crc16Of(h);
      h[fixed + 1] = static_cast<std::uint8_t>(hc);
      h[fixed + 2] = static_cast<std::uint8_t>(hc >> 8);
    }
  }
  h.insert(h.end(), m.Packed.begin(), m.Packed.end());
  return h;
}

inline Bytes LhaArchiveOf(const std::vector<LhaMemberSpec>& members) {
  Bytes a;
  for (const auto& m : members) {
    const Bytes b = LhaMember(m);
    a.insert(a.end(), b.begin(), b.end());
  }
  a.push_back(0);
  return a;
}

}  // namespace nq::archive::testing
