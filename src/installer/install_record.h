// The record of what an install wrote: every file and folder (product files, links, the
// per-user folders, the options file), kept as "Uninstall.lst" in the product folder. The
// uninstaller removes exactly these; an install over an earlier copy merges its record in.
//
// File format (UTF-8 text, CR LF): the first line is kInstallRecordHeader; then one entry a
// line, "F <path>" for a file or "D <path>" for a folder (absolute Windows paths, folders
// without a trailing "\"). A product file's line ends with a tab and the SHA-256 of the file as
// written (lower-case hex), so that the uninstaller can tell a file the user changed. Unknown
// lines are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nq::installer {

inline constexpr std::string_view kInstallRecordHeader = "NQ Moltravix 3 install record 1";
inline constexpr std::string_view kInstallRecordName = "Uninstall.lst";

class InstallRecord {
 public:
  // `sha256` may be empty (links, the options file: files that change in use).
  void AddFile(std::string_view path, std::string_view sha256 = {});
  void AddFolder(std::string_view path);
  // Adds the entries of a record file's text.
  void Merge(std::string_view text);
  std::string Text() const;

  const std::vector<std::string>& Files() const { return files_; }
  const std::vector<std::string>& Folders() const { return folders_; }
  // The digest recorded for Files()[i] ("" when none).
  const std::string& FileDigest(std::size_t i) const { return digests_[i]; }

 private:
  // The index of `path` in `list` after adding it.
  static std::size_t AddUnique(std::vector<std::string>& list, std::string path);
  std::vector<std::string> files_;
  std::vector<std::string> digests_;
  std::vector<std::string> folders_;
};

}  // namespace nq::installer
