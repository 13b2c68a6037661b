// Reads string resources out of a Windows executable image as plain data. It never loads or
// runs the file: it follows the PE headers, the section table and the resource directory with
// bounds-checked reads and gives up quietly on anything malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/byte_source.h"

namespace nq::archive {

class PeStringResources {
 public:
  // Finds the resource directory of the image in source; Valid() is false when there is none.
  explicit PeStringResources(ByteSource& source);

  bool Valid() const { return resourceRva_ != 0; }

  // The string with identifier id (language-neutral when present, else the first language),
  // as UTF-16 code units. Nothing when the image has no such string.
  std::optional<std::u16string> LoadString(std::uint32_t id) const;

 private:
  struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
  };

  // The file position of rva, when count bytes from there lie in one section's file data.
  std::optional<std::int64_t> FileOffset(std::uint32_t rva, std::uint32_t count) const;
  // Within the resource directory at dirOffset (relative to the resource section), the entry
  // for id (or, with anyId, the preferred entry). Returns its raw OffsetToData field.
  std::optional<std::uint32_t> FindEntry(std::uint32_t dirOffset, std::uint32_t id,
                                         bool anyId) const;

  ByteSource& source_;
  std::uint32_t resourceRva_ = 0;
  std::uint32_t resourceSize_ = 0;
  std::vector<Section> sections_;
};

// The first (at most five) characters of string resource id, as the executable path of
// identification loads them into its six-byte buffer; characters outside ASCII become '?'.
std::string LoadShortResourceString(const PeStringResources& resources, std::uint32_t id);

}  // namespace nq::archive
