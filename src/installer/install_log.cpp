#include "installer/install_log.h"

#include <chrono>
#include <cstdio>

#include "os/os.h"

namespace nq::installer {

bool InstallLog::Open(const std::string& path) {
  text_ = "\xEF\xBB\xBF";  // UTF-8 mark, so that Notepad shows the Russian texts
  if (!os::WriteWholeFile(path, text_.data(), text_.size())) {
    text_.clear();
    return false;
  }
  path_ = path;
  return true;
}

void InstallLog::Line(std::string_view text) {
  if (!Active()) return;
  text_.append(text);
  text_.append("\r\n");
  // Rewritten whole: a log is a few dozen lines, and every line is on disk at once.
  os::WriteWholeFile(path_, text_.data(), text_.size());
}

std::string DefaultLogPath(const std::string& tempFolder) {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day ymd{today};
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  std::string path;
  for (int n = 1; n <= 999; ++n) {
    char name[48];
    std::snprintf(name, sizeof name, "Setup Log %s #%03d.txt", date, n);
    path = tempFolder + name;
    if (!os::FileExists(path)) break;
  }
  return path;
}

}  // namespace nq::installer
