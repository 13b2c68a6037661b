/*
 * Reads a stored-data container's header and entry table from a byte span through ByteReader,
 * which returns spans into that span, so the entries point into the caller's data and are valid
 * only while it lives. The first header word picks the layout: if it equals the SFP1 magic, the
 * second word is the count. Otherwise the first word is the count and the second is read and
 * ignored. ReadEntry then reads each entry in turn and hands back its name, sizes and data span;
 * nothing is unpacked.
 */
#include "storage/container_layout.h"

#include "storage/little_endian.h"

namespace nq::storage {
namespace {

bool ReadEntry(ByteReader& in, bool isPacked, ContainerEntry& entry, std::string& error) {
  std::uint32_t nameLength = 0;
  std::span<const std::uint8_t> name;
  // The name is a 32-bit length followed by that many bytes; the read fails when fewer bytes than
  // the length remain.
  if (!in.ReadU32(nameLength) || !in.ReadBytes(nameLength, name)) {
    error = "the entry name runs past the end of the container";
    return false;
  }
  entry.name.assign(name.begin(), name.end());
  if (!in.ReadU32(entry.storedLength)) {
    error = "the entry length runs past the end of the container";
    return false;
  }
  if (!isPacked) {
    entry.size = entry.storedLength;
    if (!in.ReadBytes(entry.size, entry.data)) {
      error = "the file data runs past the end of the container";
      return false;
    }
    return true;
  }
  std::span<const std::uint8_t> packed;
  // A packed entry begins with its 4-byte little-endian unpacked size, so a stored length under 4
  // is refused. With P = 100, size comes from bytes 0-3 and data is the 96 bytes after them.
  if (entry.storedLength < 4 || !in.ReadBytes(entry.storedLength, packed)) {
    error = "the packed data runs past the end of the container";
    return false;
  }
  entry.size = GetLe32(packed.data());
  entry.data = packed.subspan(4);
  return true;
}

}  // namespace

bool ReadContainerLayout(std::span<const std::uint8_t> data, ContainerLayout& layout,
                         std::string& error) {
  // The layout is reset first, so after a failure it holds only the entries read before the
  // failing one.
  layout = ContainerLayout{};
  ByteReader in(data);
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  if (!in.ReadU32(first) || !in.ReadU32(second)) {
    error = "the container is shorter than its header";
    return false;
  }
  layout.isPacked = first == kStoredDataMagic;
  // In the legacy layout the first word is the count and the second is dropped.
  layout.declaredCount = layout.isPacked ? second : first;
  // Entries are appended as they are found, never reserved by the declared count.
  for (std::uint32_t i = 0; i < layout.declaredCount; ++i) {
    ContainerEntry entry;
    std::string why;
    if (!ReadEntry(in, layout.isPacked, entry, why)) {
      error = "entry " + std::to_string(i + 1) + " of " + std::to_string(layout.declaredCount) +
              ": " + why;
      return false;
    }
    layout.entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace nq::storage
