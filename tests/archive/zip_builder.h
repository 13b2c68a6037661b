// Builds small ZIP archives in memory for the archive tests, with the knobs those tests need:
// bytes in front, a shifted directory, comments, Zip64 records, extra fields, long names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/le_read.h"
#include "archive/zip_records.h"

namespace nq::archive::testing {

using Bytes = std::vector<std::uint8_t>;

inline void Append16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Append32(Bytes& b, std::uint32_t v) {
  Append16(b, static_cast<std::uint16_t>(v));
  Append16(b, static_cast<std::uint16_t>(v >> 16));
}
inline void Append64(Bytes& b, std::uint64_t v) {
  Append32(b, static_cast<std::uint32_t>(v));
  Append32(b, static_cast<std::uint32_t>(v >> 32));
}
inline void AppendText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

struct ZipSpec {
  std::vector<std::string> names = {"a.txt"};
  std::string content = "hello";
  Bytes prefix;                        // bytes before the first local header
  bool adjustOffsets = true;           // stored offsets count the prefix
  std::uint32_t directoryShift = 0;    // extra bytes between the data and the directory
  std::string comment;                 // archive comment after the end record
  bool zip64 = false;                  // Zip64 record + locator before the end record
  std::uint16_t thisDisk = 0;
};

struct BuiltZip {
  Bytes bytes;
  std::int64_t directoryStart = 0;  // real position of the first central header
  std::int64_t endRecord = 0;       // position of the end record
};

inline BuiltZip BuildZip(const ZipSpec& spec) {
  BuiltZip out;
  Bytes& b = out.bytes;
  b = spec.prefix;
  const std::uint32_t base = spec.adjustOffsets ? 0 : static_cast<std::uint32_t>(spec.prefix.size());
  std::vector<std::uint32_t> offsets;
  for (const std::string& name : spec.names) {
    offsets.push_back(static_cast<std::uint32_t>(b.size()) - base);
    Append32(b, kLocalSig);
    Append16(b, 10);  // version needed
    Append16(b, 0);   // flags
    Append16(b, 0);   // stored
    Append32(b, 0x5A8C0000);
    Append32(b, 0);   // CRC (not checked here)
    Append32(b, static_cast<std::uint32_t>(spec.content.size()));
    Append32(b, static_cast<std::uint32_t>(spec.content.size()));
    Append16(b, static_cast<std::uint16_t>(name.size()));
    Append16(b, 0);
    AppendText(b, name);
    AppendText(b, spec.content);
  }
  b.insert(b.end(), spec.directoryShift, 0);
  out.directoryStart = static_cast<std::int64_t>(b.size());
  for (std::size_t i = 0; i < spec.names.size(); ++i) {
    const std::string& name = spec.names[i];
    Append32(b, kCentralSig);
    Append16(b, 20);
    Append16(b, 10);
    Append16(b, 0);
    Append16(b, 0);
    Append32(b, 0x5A8C0000);
    Append32(b, 0);
    Append32(b, static_cast<std::uint32_t>(spec.content.size()));
    Append32(b, static_cast<std::uint32_t>(spec.content.size()));
    Append16(b, static_cast<std::uint16_t>(name.size()));
    Append16(b, 0);
    Append16(b, 0);
    Append16(b, 0);
    Append16(b, 0);
    Append32(b, 0x20);
    Append32(b, offsets[i]);
    AppendText(b, name);
  }
  const auto dirSize = static_cast<std::uint32_t>(b.size() - out.directoryStart);
  // The stored offset does not count the shift (nor an unadjusted prefix).
  const auto storedOffset =
      static_cast<std::uint32_t>(out.directoryStart) - spec.directoryShift - base;
  if (spec.zip64) {
    const auto zip64At = static_cast<std::uint64_t>(b.size());
    Append32(b, kZip64EndSig);
    Append64(b, 44);
    Append16(b, 45);
    Append16(b, 45);
    Append32(b, 0);
    Append32(b, 0);
    Append64(b, spec.names.size());
    Append64(b, spec.names.size());
    Append64(b, dirSize);
    Append64(b, storedOffset);
    Append32(b, kZip64LocatorSig);
    Append32(b, 0);
    Append64(b, zip64At);
    Append32(b, 1);
  }
  out.endRecord = static_cast<std::int64_t>(b.size());
  Append32(b, kEndSig);
  Append16(b, spec.zip64 ? 0xFFFF : spec.thisDisk);
  Append16(b, spec.zip64 ? 0xFFFF : spec.thisDisk);
  Append16(b, spec.zip64 ? 0xFFFF : static_cast<std::uint16_t>(spec.names.size()));
  Append16(b, spec.zip64 ? 0xFFFF : static_cast<std::uint16_t>(spec.names.size()));
  Append32(b, spec.zip64 ? 0xFFFFFFFF : dirSize);
  Append32(b, spec.zip64 ? 0xFFFFFFFF : storedOffset);
  Append16(b, static_cast<std::uint16_t>(spec.comment.size()));
  AppendText(b, spec.comment);
  return out;
}

}  // namespace nq::archive::testing

namespace nq::archive::testing {

// BuildZipWith([](ZipSpec& s) { s.names = {"a", "b"}; s.zip64 = true; })
template <class Edit>
BuiltZip BuildZipWith(Edit edit) {
  ZipSpec spec;
  edit(spec);
  return BuildZip(spec);
}

}  // namespace nq::archive::testing
