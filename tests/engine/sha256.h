// SHA-256 of a file, for comparing extracted entries with the fixtures' manifest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/crypto/sha256.h"

namespace nq::engine::testing {

class Sha256 {
 public:
  void Update(const std::uint8_t* data, std::size_t n) { sha_.Update(data, n); }

  // Two lower-case hex digits per byte; buf holds the two digits and the terminator.
  std::string HexDigest() {
    std::string hex;
    char buf[3];
    for (const std::uint8_t b : sha_.Finish()) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      hex += buf;
    }
    return hex;
  }

  static std::string OfFile(const std::filesystem::path& nativePath) {
    std::ifstream f(nativePath, std::ios::binary);
    // A file that cannot be opened gives "(missing)", which cannot equal a hex digest.
    if (!f) return "(missing)";
    Sha256 sha;
    std::vector<char> buf(65536);
    // The last short read sets failbit yet leaves gcount above zero, so the tail is hashed before
    // the loop ends.
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0) {
      sha.Update(reinterpret_cast<const std::uint8_t*>(buf.data()), static_cast<std::size_t>(f.gcount()));
    }
    return sha.HexDigest();
  }

 private:
  codecs::Sha256 sha_;
};

}  // namespace nq::engine::testing
