/*
 * Classifies an entry as file, folder or link and picks its permission bits. Unix-style hosts
 * contribute a mode from the attributes' high half. Attributes that contradict themselves mark the
 * entry Odd, which keeps it a plain file with no mode.
 */
#include "engine/entry_nature.h"

namespace nq::engine {

namespace {

constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeFile = 0100000;
constexpr std::uint32_t kTypeFolder = 0040000;
constexpr std::uint32_t kTypeLink = 0120000;
constexpr std::uint32_t kDosFolder = 0x10;

// Hosts that keep a Unix mode in the high half of the external attributes.
bool KeepsUnixMode(int host) { return host == 3 || host == 19; }  // Unix, OS X

}  // namespace

TEntryNature EntryNatureOf(int host, std::uint32_t external, bool nameIsFolder, bool hasData,
                           bool keepSetuid) {
  TEntryNature n;
  const bool unix = KeepsUnixMode(host);
  // For any other host the mode is 0, so the type is 0 and only the DOS folder bit can make a
  // folder.
  const std::uint32_t mode = unix ? external >> 16 : 0;
  const std::uint32_t type = mode & kTypeMask;
  // Example: external 0x000000FF makes the entry Odd whatever the host. A Unix type of 0140000
  // does too, being none of the three accepted types.
  n.Odd = (external & 0xFF) == 0xFF ||
          (type != 0 && type != kTypeFile && type != kTypeFolder && type != kTypeLink);
  // A name marked as a folder wins over any attributes, odd ones included.
  if (nameIsFolder) {
    n.What = TEntryNature::Folder;
  } else if (!n.Odd && type == kTypeLink) {
    n.What = TEntryNature::Link;
  } else if (!n.Odd && !hasData &&
             (type == kTypeFolder || (type == 0 && (external & kDosFolder) != 0))) {
    n.What = TEntryNature::Folder;
  }
  // Example: mode 0104755 gives 0755 with keepSetuid false and 04755 with it true. A mode with no
  // 0777 bits leaves UnixMode 0.
  if (unix && !n.Odd && (mode & 0777) != 0) n.UnixMode = mode & (keepSetuid ? 07777u : 0777u);
  return n;
}

}  // namespace nq::engine
