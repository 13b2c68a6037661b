// Every change an install run makes, in the order made, so that a failure or a cancel can undo
// them all in reverse and leave the system as it was, an earlier copy of the product included.
// Replaced product files are kept aside (moved, not copied) until the run commits; small files
// (links, the options file, the record, desktop.ini) are kept in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/install_log.h"
#include "installer/platform.h"

namespace nq::installer {

class InstallJournal {
 public:
  explicit InstallJournal(InstallLog& log) : log_(log) {}
  // The registry the undo writes through: the platform's own, not the logged one.
  void SetRegistry(Registry& registry) { registry_ = &registry; }

  void FolderCreated(const std::string& path);
  void FileCreated(const std::string& path);
  // `path` was moved to `backup` to make room for a new file.
  void FileMovedAside(const std::string& path, const std::string& backup);
  // Keeps the current bytes of a small file (or that it is absent) before it changes; only
  // the first call for a path counts.
  void KeepFile(const std::string& path);
  // Keeps a folder's attributes before the shell changes them.
  void KeepAttributes(const std::string& path);
  void KeyCreated(RegistryRoot root, const std::string& key);
  // Keeps a value before it is written (first call for a value only).
  void KeepValue(RegistryRoot root, const std::string& key, const std::string& name);

  bool Empty() const { return steps_.empty(); }
  // Undoes every step, the last first. False when something could not be undone (logged).
  bool RollBack();
  // The run succeeded: the files kept aside are deleted and the journal is cleared. One still in
  // use (a program or library that was running from it) is deleted when Windows next starts:
  // true when that was needed.
  bool Commit();

 private:
  enum class Kind { Folder, File, MovedAside, Kept, Attributes, Key, Value };
  struct Step {
    Kind kind = Kind::File;
    std::string path;  // file, folder, or registry key
    std::string other;  // backup path, or value name
    RegistryRoot root = RegistryRoot::LocalMachine;
    std::optional<std::vector<std::uint8_t>> bytes;  // Kept: nullopt = it was absent
    std::optional<std::string> text;                 // Value: an earlier string
    std::optional<std::uint32_t> number;             // Value: an earlier number
    std::uint32_t attributes = 0;
  };
  static Step NewStep(Kind kind, std::string path, std::string other = {});
  bool Undo(const Step& step);
  bool Seen(Kind kind, const std::string& path, const std::string& other) const;

  InstallLog& log_;
  Registry* registry_ = nullptr;
  std::vector<Step> steps_;
};

}  // namespace nq::installer
