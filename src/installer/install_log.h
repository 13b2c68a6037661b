// The install log asked for with /LOG: a UTF-8 text file, one step a line, written as each step
// happens so that a run that stops still leaves its log. Inactive without /LOG.
#pragma once

#include <string>
#include <string_view>

namespace nq::installer {

class InstallLog {
 public:
  // Starts the log at `path` (an existing file is replaced). False when it cannot be written;
  // the log then stays inactive.
  bool Open(const std::string& path);
  bool Active() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  void Line(std::string_view text);

 private:
  std::string path_;
  std::string text_;
};

// "Setup Log YYYY-MM-DD #NNN.txt" in `tempFolder`, the first number not taken (001 to 999).
std::string DefaultLogPath(const std::string& tempFolder);

}  // namespace nq::installer
