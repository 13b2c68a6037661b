/*
 * Records every folder and regular file below a root as a path-keyed fingerprint, then compares
 * two such records to list what changed between them. TakeSnapshot stores "folder" for a folder
 * and "size:hash" of the full contents for a file, so two snapshots taken around a run show
 * content changes even when the size stays the same. DescribeChanges first walks the later
 * snapshot in path order for created folders and new or changed files, then walks the earlier one
 * for deletions, so deletion lines follow all the others.
 */
#include "file_snapshot.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/os.h"

namespace nq::install_sim {

namespace fs = std::filesystem;

FileSnapshot TakeSnapshot(const std::string& root) {
  FileSnapshot snapshot;
  std::error_code ec;
  // Any iteration error ends the walk quietly, and the snapshot keeps whatever was gathered up to
  // that point.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec)) {
      snapshot[it->path().string()] = "folder";
      continue;
    }
    if (!it->is_regular_file(ec) || it->path().filename() == "registry.reg") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(in), {}};
    // A 12-byte file becomes "12:" followed by its hash; DescribeChanges reads the size back as
    // the text before the first ':'. Both snapshots must come from the same process for their
    // hashes to compare.
    snapshot[it->path().string()] = std::to_string(content.size()) + ":" +
                                    std::to_string(std::hash<std::string>{}(content));
  }
  return snapshot;
}

std::vector<std::string> DescribeChanges(const FileSnapshot& before, const FileSnapshot& after) {
  std::vector<std::string> lines;
  for (const auto& [path, print] : after) {
    auto old = before.find(path);
    if (print == "folder") {
      if (old == before.end()) lines.push_back("folder created: " + os::FromNativePath(path));
    } else if (old == before.end() || old->second != print) {
      const std::string size = print.substr(0, print.find(':'));
      lines.push_back("file written: " + os::FromNativePath(path) + " (" + size + " bytes)");
    }
  }
  // Deletions are found only in this second pass, so they follow every creation and write line.
  for (const auto& [path, print] : before) {
    if (after.find(path) == after.end()) {
      lines.push_back((print == "folder" ? "folder deleted: " : "file deleted: ") +
                      os::FromNativePath(path));
    }
  }
  return lines;
}

}  // namespace nq::install_sim
