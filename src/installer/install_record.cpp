#include "installer/install_record.h"

#include <algorithm>
#include <cctype>

namespace nq::installer {
namespace {

// Windows paths compare without regard to ASCII case.
bool SamePath(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void InstallRecord::AddUnique(std::vector<std::string>& list, std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  if (path.empty()) return;
  for (const std::string& p : list) {
    if (SamePath(p, path)) return;
  }
  list.push_back(std::move(path));
}

void InstallRecord::AddFile(std::string_view path) { AddUnique(files_, std::string(path)); }

void InstallRecord::AddFolder(std::string_view path) { AddUnique(folders_, std::string(path)); }

void InstallRecord::Merge(std::string_view text) {
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      if (line != kInstallRecordHeader) return;  // not a record of ours
      continue;
    }
    if (line.size() < 3 || line[1] != ' ') continue;
    if (line[0] == 'F') AddFile(line.substr(2));
    else if (line[0] == 'D') AddFolder(line.substr(2));
  }
}

std::string InstallRecord::Text() const {
  std::string text(kInstallRecordHeader);
  text += "\r\n";
  for (const std::string& f : folders_) text += "D " + f + "\r\n";
  for (const std::string& f : files_) text += "F " + f + "\r\n";
  return text;
}

}  // namespace nq::installer
