// The output paths of the entries handed out to workers and not yet replayed, and the folders
// above them: an entry that touches one of them waits for its turn.
//
// Each path is kept as a 64-bit hash of its folded name, and one pass over a name gives the
// hashes of all the folders above it. Two paths that share a hash only make an entry wait for
// its turn, which is always safe. The folders of the root that every output path starts with
// are never kept: no entry's output is one of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nq::engine {

class TPendingPaths {
 public:
  // The folder (folded, with its final "\") that the paths to come start with; paths that do
  // not start with it are kept whole. Set while nothing is pending.
  void SetRoot(std::string_view foldedRoot);
  bool Empty() const { return files_.empty() && folders_.empty(); }
  // Whether an entry whose output path (folded case; a folder's ends in "\") is `folded`
  // touches a pending one: a pending file stands where it needs a folder, or, for a file,
  // the same path is pending as a file or as a folder.
  bool Clashes(std::string_view folded, bool folder) const;
  void Add(std::string_view folded, bool folder);
  void Remove(std::string_view folded, bool folder);
  void Clear();

 private:
  // Calls f(bare, withSlash) for each folder below the root in the path, with the hashes of its
  // path without and with the final "\"; gives the hash of the whole path.
  template <typename F>
  std::uint64_t ForEachFolder(std::string_view folded, F f) const;

  std::string root_;
  std::uint64_t rootHash_ = 0;  // the hash of root_
  std::unordered_map<std::uint64_t, int> files_;
  std::unordered_map<std::uint64_t, int> folders_;  // with the number of pending paths below
};

}  // namespace nq::engine
