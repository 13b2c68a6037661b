// What the run changed in the simulated drives: files before and after, compared by content.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace nq::install_sim {

// Native path -> content fingerprint ("folder" for a folder), for everything below root
// (registry.reg left out).
using FileSnapshot = std::map<std::string, std::string>;
FileSnapshot TakeSnapshot(const std::string& root);
// "file written: C:\...", "folder created: C:\...", "file deleted: ..." lines, in path order.
std::vector<std::string> DescribeChanges(const FileSnapshot& before, const FileSnapshot& after);

}  // namespace nq::install_sim
