// The corpora the benchmarks share: real licence text and an 8 MB word salad.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace nq::bench {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Real English text: the licence texts every Debian system carries.
inline Bytes LicenceText() {
  Bytes all;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
    if (!e.is_regular_file()) continue;
    const Bytes b = ReadFile(e.path());
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// Word salad with a skewed vocabulary, 8 MB: long enough to leave the caches.
inline Bytes SyntheticText() {
  std::mt19937 rng(42);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    const int len = 2 + static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 26);
    vocabulary.push_back(w);
  }
  Bytes out;
  std::geometric_distribution<int> pick(0.004);
  while (out.size() < (8u << 20)) {
    const std::string& w = vocabulary[static_cast<std::size_t>(pick(rng)) % vocabulary.size()];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  return out;
}

}  // namespace nq::bench
