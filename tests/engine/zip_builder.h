// Builds small ZIP archives in memory for the engine tests: stored entries (or any method
// number with raw data), optional traditional encryption, data descriptors and folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/crypto/zip_cipher.h"

namespace nq::engine::testing {

struct ZipEntrySpec {
  std::string name;
  std::string data;             // plain content (stored), or the raw compressed bytes
  std::uint16_t method = 0;
  std::string password;         // with encrypt or non-empty: traditional encryption
  bool encrypt = false;
  bool dataDescriptor = false;  // flag bit 3: CRC and sizes after the data, 0 in the header
  std::uint32_t externalAttributes = 0x20;
  std::uint16_t versionMadeBy = 20;  // high byte: the host (0 FAT, 3 Unix, 10 NTFS)
  std::uint32_t dosDateTime = 0x5A8C6000;  // 2025-04-12 12:00:00
  std::int64_t crcOverride = -1;           // store this CRC instead of the data's
  std::uint16_t extraFlags = 0;
  std::uint32_t unpackedOverride = 0xFFFFFFFF;  // for raw methods: the declared size
  std::string localName;  // when not empty: the local header's name (the central one is name)
  std::string extra;                            // extra field of both headers
};

class ZipBuilder {
 public:
  ZipBuilder& Add(ZipEntrySpec e) {
    entries_.push_back(std::move(e));
    return *this;
  }
  ZipBuilder& Folder(const std::string& name) {
    ZipEntrySpec e;
    e.name = name;
    e.externalAttributes = 0x10;
    return Add(e);
  }
  ZipBuilder& File(const std::string& name, const std::string& data) {
    ZipEntrySpec e;
    e.name = name;
    e.data = data;
    return Add(e);
  }
  // Zero bytes inserted before the first local header; the central directory's offsets of
  // the local headers leave them out (so they point short by n), its own offset does not.
  ZipBuilder& Prefix(std::size_t n) {
    prefix_ = n;
    return *this;
  }
  ZipBuilder& OmitCentralDirectory() {
    noCentral_ = true;
    return *this;
  }
  // The archive comment after the end record (up to 65,535 bytes).
  ZipBuilder& Comment(std::string text) {
    comment_ = std::move(text);
    return *this;
  }

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> out(prefix_, 0);
    std::vector<std::uint8_t> central;
    for (const ZipEntrySpec& e : entries_) {
      const std::uint32_t crc = e.crcOverride >= 0 ? static_cast<std::uint32_t>(e.crcOverride)
                                                   : codecs::Crc32Of(e.data.data(), e.data.size());
      std::string body = e.data;
      std::uint16_t flags = e.extraFlags;
      if (e.dataDescriptor) flags |= 0x0008;
      if (e.encrypt || !e.password.empty()) {
        flags |= 0x0001;
        codecs::Keys keys;
        codecs::InitKeys(keys, e.password);
        std::uint8_t header[12];
        for (int i = 0; i < 11; ++i) header[i] = static_cast<std::uint8_t>(0x5A + i);
        header[11] = e.dataDescriptor ? static_cast<std::uint8_t>((e.dosDateTime >> 8) & 0xFF)
                                      : static_cast<std::uint8_t>(crc >> 24);
        std::string plain(reinterpret_cast<const char*>(header), 12);
        plain += body;
        codecs::EncipherBuffer(keys, reinterpret_cast<std::uint8_t*>(plain.data()), plain.size());
        body = plain;
      }
      const auto packed = static_cast<std::uint32_t>(body.size());
      const std::uint32_t unpacked =
          e.unpackedOverride != 0xFFFFFFFF ? e.unpackedOverride : static_cast<std::uint32_t>(e.data.size());
      const auto offset = static_cast<std::uint32_t>(out.size() - prefix_);
      Put32(out, 0x04034B50);
      Put16(out, 20);
      Put16(out, flags);
      Put16(out, e.method);
      Put32(out, e.dosDateTime);
      Put32(out, e.dataDescriptor ? 0 : crc);
      Put32(out, e.dataDescriptor ? 0 : packed);
      Put32(out, e.dataDescriptor ? 0 : unpacked);
      const std::string& localName = e.localName.empty() ? e.name : e.localName;
      Put16(out, static_cast<std::uint16_t>(localName.size()));
      Put16(out, static_cast<std::uint16_t>(e.extra.size()));
      out.insert(out.end(), localName.begin(), localName.end());
      out.insert(out.end(), e.extra.begin(), e.extra.end());
      out.insert(out.end(), body.begin(), body.end());
      if (e.dataDescriptor) {
        Put32(out, 0x08074B50);
        Put32(out, crc);
        Put32(out, packed);
        Put32(out, unpacked);
      }
      Put32(central, 0x02014B50);
      Put16(central, e.versionMadeBy);
      Put16(central, 20);
      Put16(central, flags);
      Put16(central, e.method);
      Put32(central, e.dosDateTime);
      Put32(central, crc);
      Put32(central, packed);
      Put32(central, unpacked);
      Put16(central, static_cast<std::uint16_t>(e.name.size()));
      Put16(central, static_cast<std::uint16_t>(e.extra.size()));
      Put16(central, 0);
      Put16(central, 0);
      Put16(central, 0);
      Put32(central, e.externalAttributes);
      Put32(central, offset);
      central.insert(central.end(), e.name.begin(), e.name.end());
      central.insert(central.end(), e.extra.begin(), e.extra.end());
    }
    if (noCentral_) return out;
    const auto dirOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint16_t>(entries_.size()));
    Put16(out, static_cast<std::uint16_t>(entries_.size()));
    Put32(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, dirOffset);
    Put16(out, static_cast<std::uint16_t>(comment_.size()));
    out.insert(out.end(), comment_.begin(), comment_.end());
    return out;
  }

  void WriteTo(const std::filesystem::path& nativePath) const {
    const std::vector<std::uint8_t> bytes = Build();
    std::ofstream f(nativePath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  static void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  }
  static void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  }

  std::vector<ZipEntrySpec> entries_;
  std::size_t prefix_ = 0;
  bool noCentral_ = false;
  std::string comment_;
};

}  // namespace nq::engine::testing
