/*
 * Keeps the install record as two path lists, files (with a parallel digest list) and folders,
 * each path stored once regardless of ASCII case or trailing backslashes. AddFile and AddFolder
 * feed the lists, Merge parses an earlier record's text into them, and Text writes them back with
 * folders first, so merging and then writing combines the old and new records.
 */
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

std::size_t InstallRecord::AddUnique(std::vector<std::string>& list, std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  if (path.empty()) return list.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (SamePath(list[i], path)) return i;
  }
  list.push_back(std::move(path));
  return list.size() - 1;
}

void InstallRecord::AddFile(std::string_view path, std::string_view sha256) {
  const std::size_t i = AddUnique(files_, std::string(path));
  // AddUnique rejected an empty path by returning the list size.
  if (i >= files_.size()) return;
  // Keeps digests_ as long as files_ so FileDigest and Text can index it; a repeated path with a
  // digest replaces the old one, while a repeat without one keeps it.
  digests_.resize(files_.size());
  if (!sha256.empty()) digests_[i] = std::string(sha256);
}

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
      // A missing or different header skips the whole text.
      if (line != kInstallRecordHeader) return;  // not a record of ours
      continue;
    }
    // An entry needs a kind letter, a space and at least one path character; anything shorter is
    // skipped.
    if (line.size() < 3 || line[1] != ' ') continue;
    if (line[0] == 'F') {
      const std::string_view entry = line.substr(2);
      const std::size_t tab = entry.find('\t');
      if (tab == std::string_view::npos) AddFile(entry);
      else AddFile(entry.substr(0, tab), entry.substr(tab + 1));
    }
    else if (line[0] == 'D') AddFolder(line.substr(2));
  }
}

std::string InstallRecord::Text() const {
  std::string text(kInstallRecordHeader);
  text += "\r\n";
  for (const std::string& f : folders_) text += "D " + f + "\r\n";
  for (std::size_t i = 0; i < files_.size(); ++i) {
    text += "F " + files_[i];
    if (!digests_[i].empty()) text += "\t" + digests_[i];
    text += "\r\n";
  }
  return text;
}

}  // namespace nq::installer
