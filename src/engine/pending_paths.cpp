/*
 * Keeps a count for each hashed path so that the same path can be pending more than once. Add and
 * Remove update the counts for a path and for every folder above it. Clashes reads those counts,
 * and Remove must get the same text and flag that Add got.
 */
#include "engine/pending_paths.h"

namespace nq::engine {
namespace {

// FNV-1a, a byte at a time: a name's hash runs on into the hashes of longer names.
constexpr std::uint64_t kHashStart = 0xCBF29CE484222325ull;
constexpr std::uint64_t Step(std::uint64_t h, char c) {
  // The byte is mixed in before the multiply, so the hash of "a\" is Step(hash of "a", '\\').
  return (h ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
}

}  // namespace

void TPendingPaths::SetRoot(std::string_view foldedRoot) {
  root_ = foldedRoot;
  rootHash_ = kHashStart;
  for (const char c : root_) rootHash_ = Step(rootHash_, c);
}

template <typename F>
std::uint64_t TPendingPaths::ForEachFolder(std::string_view folded, F f) const {
  std::uint64_t h = kHashStart;
  // (The hashes are those of the whole names: the root's part is only not walked again.)
  if (!root_.empty() && folded.starts_with(root_)) {
    h = rootHash_;
    folded.remove_prefix(root_.size());
  }
  for (const char c : folded) {
    const std::uint64_t before = h;
    h = Step(h, c);
    // before is the folder's hash without the "\" and h is the hash with it. For "a\b\c", f runs
    // twice: once for "a" and once for "a\b".
    if (c == '\\') f(before, h);
  }
  return h;
}

bool TPendingPaths::Clashes(std::string_view folded, bool folder) const {
  bool clash = false;
  const std::uint64_t whole = ForEachFolder(folded, [&](std::uint64_t bare, std::uint64_t) {
    clash = clash || files_.contains(bare);
  });
  if (clash || folder) return clash;
  // A file clashes with a pending file of the same name, or with a pending folder, whose key is
  // that name plus "\".
  return files_.contains(whole) || folders_.contains(Step(whole, '\\'));
}

void TPendingPaths::Add(std::string_view folded, bool folder) {
  const std::uint64_t whole = ForEachFolder(folded, [&](std::uint64_t, std::uint64_t withSlash) {
    ++folders_[withSlash];
  });
  if (!folder) ++files_[whole];
}

void TPendingPaths::Remove(std::string_view folded, bool folder) {
  const auto drop = [](std::unordered_map<std::uint64_t, int>& map, std::uint64_t key) {
    const auto it = map.find(key);
    // A count that falls to zero is erased, so Empty() sees no stale keys; an unknown key is
    // ignored.
    if (it != map.end() && --it->second == 0) map.erase(it);
  };
  const std::uint64_t whole = ForEachFolder(folded, [&](std::uint64_t, std::uint64_t withSlash) {
    drop(folders_, withSlash);
  });
  if (!folder) drop(files_, whole);
}

void TPendingPaths::Clear() {
  files_.clear();
  folders_.clear();
}

}  // namespace nq::engine
