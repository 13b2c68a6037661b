// Writes ZIP archives in the form the installer's payload takes: every entry, folders
// included, encrypted with the traditional ZIP cipher, sizes and CRC in data descriptors;
// entries either stored or deflated with the fixed Huffman codes. Used by the payload build and
// by the tests, which also make damaged and differently keyed archives with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nq::archive {

struct ZipEntry {
  std::string name;  // "/" separators; a folder ends with "/"
  std::vector<std::uint8_t> data;
  bool folder = false;
  bool deflate = false;
};

// The whole archive. The encryption headers' filler is fixed, so equal input gives equal bytes.
std::vector<std::uint8_t> WriteEncryptedZip(const std::vector<ZipEntry>& entries,
                                            const std::string& password);

// The entries of a folder tree below parent/top, "top/" first, then in path order; text-like
// files (.txt, .url, .ini, .skin) marked for deflating.
std::vector<ZipEntry> CollectZipEntries(const std::string& parent, const std::string& top);

}  // namespace nq::archive
