// What an entry is on disk (a file, a folder or a symbolic link) and which permission bits it
// gets, from the host that made it, its external attributes, its name and whether it holds data.
#pragma once

#include <cstdint>

namespace nq::engine {

struct TEntryNature {
  enum Kind : std::uint8_t { File, Folder, Link };
  Kind What = File;
  // Permission bits to give (07777 at most); 0 = none stored: the DOS attribute rule applies.
  std::uint32_t UnixMode = 0;
  // The attributes contradict themselves (every DOS bit set, a Unix type that is none of
  // file, folder or link): the entry is an ordinary file and no attribute is applied.
  bool Odd = false;
};

// host: the high byte of "version made by" (-1 = unknown, as in local-header mode).
// Setuid, setgid and sticky are dropped unless keepSetuid.
TEntryNature EntryNatureOf(int host, std::uint32_t externalAttributes, bool nameIsFolder,
                           bool hasData, bool keepSetuid);

}  // namespace nq::engine
