// A one-line progress display on standard error: the current entry and the whole archive.
#pragma once

#include <cstdint>
#include <string>

namespace nq::tools {

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled);
  bool Enabled() const { return enabled_; }
  void Show(const std::string& entry, std::uint8_t byFile, std::uint8_t byArchive);
  // Removes the line (before other output, and at the end).
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  int width_ = 80;
  std::string last_;
};

}  // namespace nq::tools
