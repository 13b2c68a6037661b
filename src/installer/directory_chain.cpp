/*
 * Creates a folder and each missing parent, one backslash-ended prefix at a time, optionally
 * listing what it made.
 */
#include "installer/additional_functions.h"
#include "os/os.h"

namespace nq::installer {

bool CreateDirectoryChain(std::string_view path) { return CreateDirectoryChain(path, nullptr); }

bool CreateDirectoryChain(std::string_view path, std::vector<std::string>* made) {
  std::string full(path);
  if (!full.empty() && full.back() == '\\') full.pop_back();
  if (full.empty()) return false;
  full.push_back('\\');

  std::string prefix;
  for (char c : full) {
    prefix.push_back(c);
    if (c != '\\') continue;
    if (os::DirectoryExists(prefix)) continue;
    if (!os::CreateDir(prefix)) return false;
    // Parents come first: "C:\A\B" with neither present adds "C:\A", then "C:\A\B". A failure
    // returns false and leaves the earlier ones in place.
    if (made != nullptr) made->push_back(prefix.substr(0, prefix.size() - 1));
  }
  return true;
}

}  // namespace nq::installer
