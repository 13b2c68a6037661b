// The commands of nqstore. Each returns the process exit status and prints a one-line reason to
// the error stream when it fails. Paths are in the system's (Windows) form.
#pragma once

#include <string>
#include <vector>

namespace nq::tools::nqstore {

// An SFP1 container of the files (stored under their names without folders); framed as the
// "StoredData" form property when frame is set.
int Pack(const std::string& out, const std::vector<std::string>& files, bool frame);
// Name, size and packed size of each entry; with verbose also each block's length and mode.
int List(const std::string& container, bool verbose);
int Extract(const std::string& container, const std::string& name, const std::string& dest);
// Every entry into folder (created when missing).
int Unpack(const std::string& container, const std::string& folder);

}  // namespace nq::tools::nqstore
