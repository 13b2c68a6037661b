/*
 * Records each install change as a Step appended to steps_, then either replays the steps
 * backwards to restore the earlier state or commits them. Some recording calls note that something
 * new now exists (folder, file, key, file moved aside). The Keep* calls capture the prior state
 * before a change (file bytes, attributes, a registry value), and only the first capture of each
 * counts. RollBack undoes and logs every step, newest first; Commit only disposes of the backups
 * of files moved aside. Without SetRegistry, KeepValue records nothing and Key steps count as
 * undone.
 */
#include "installer/install_journal.h"

#include "os/os.h"

namespace nq::installer {
namespace {

// Prefix for registry paths in log lines; any root other than LocalMachine is written as
// HKEY_CURRENT_USER.
std::string RootName(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
}

}  // namespace

InstallJournal::Step InstallJournal::NewStep(Kind kind, std::string path, std::string other) {
  Step step;
  step.kind = kind;
  step.path = std::move(path);
  step.other = std::move(other);
  return step;
}

// Linear search for an identical step, so each Keep* call records only the first state of a path;
// a later capture would hold a state this run had already changed.
bool InstallJournal::Seen(Kind kind, const std::string& path, const std::string& other) const {
  for (const Step& s : steps_) {
    if (s.kind == kind && s.path == path && s.other == other) return true;
  }
  return false;
}

void InstallJournal::FolderCreated(const std::string& path) {
  steps_.push_back(NewStep(Kind::Folder, path));
}

void InstallJournal::FileCreated(const std::string& path) {
  steps_.push_back(NewStep(Kind::File, path));
}

void InstallJournal::FileMovedAside(const std::string& path, const std::string& backup) {
  steps_.push_back(NewStep(Kind::MovedAside, path, backup));
}

void InstallJournal::KeepFile(const std::string& path) {
  if (Seen(Kind::Kept, path, {})) return;
  Step step = NewStep(Kind::Kept, path);
  std::vector<std::uint8_t> bytes;
  // If the file is absent or cannot be read, bytes stays nullopt, and undo then deletes the file
  // instead of rewriting it.
  if (os::FileExists(path) && os::ReadWholeFile(path, bytes)) step.bytes = std::move(bytes);
  steps_.push_back(std::move(step));
}

void InstallJournal::KeepAttributes(const std::string& path) {
  if (Seen(Kind::Attributes, path, {})) return;
  Step step = NewStep(Kind::Attributes, path);
  step.attributes = os::GetFileAttributes(path);
  steps_.push_back(std::move(step));
}

void InstallJournal::KeyCreated(RegistryRoot root, const std::string& key) {
  Step step = NewStep(Kind::Key, key);
  step.root = root;
  steps_.push_back(std::move(step));
}

void InstallJournal::KeepValue(RegistryRoot root, const std::string& key,
                               const std::string& name) {
  // Seen gets the value name as `other`, so each key and name pair is captured once.
  if (registry_ == nullptr || Seen(Kind::Value, key, name)) return;
  Step step = NewStep(Kind::Value, key, name);
  step.root = root;
  step.text = registry_->ReadString(root, key, name);
  // A value that reads as neither string nor DWORD leaves both empty, which undo treats as absent
  // and deletes.
  if (!step.text) step.number = registry_->ReadDword(root, key, name);
  steps_.push_back(std::move(step));
}

bool InstallJournal::Undo(const Step& s) {
  switch (s.kind) {
    // Counts as undone when the folder is gone, was removed, or FindFiles still finds something in
    // it.
    case Kind::Folder:
      // A folder that now holds something of the user's stays.
      return !os::DirectoryExists(s.path) || os::RemoveDir(s.path) ||
             !os::FindFiles(s.path + "\\*").empty();
    case Kind::File:
      if (!os::FileExists(s.path)) return true;
      // Attributes are reset to archive first so that a read-only flag does not block the delete.
      os::SetFileAttributes(s.path, os::faArchive);
      return os::DeleteFile(s.path);
    case Kind::MovedAside:
      if (os::FileExists(s.path)) {
        os::SetFileAttributes(s.path, os::faArchive);
        if (!os::DeleteFile(s.path)) return false;
      }
      // The backup can only be renamed back once the new file is gone, hence the early false when
      // that delete fails.
      return os::RenameFile(s.other, s.path);
    case Kind::Kept:
      if (!s.bytes) {
        if (!os::FileExists(s.path)) return true;
        os::SetFileAttributes(s.path, os::faArchive);
        return os::DeleteFile(s.path);
      }
      if (os::FileExists(s.path)) os::SetFileAttributes(s.path, os::faArchive);
      return os::WriteWholeFile(s.path, s.bytes->data(), s.bytes->size());
    case Kind::Attributes:
      // kNoAttributes means nothing was read at capture time, so there is nothing to restore.
      return s.attributes == os::kNoAttributes || os::SetFileAttributes(s.path, s.attributes);
    case Kind::Key:
      return registry_ == nullptr || !registry_->KeyExists(s.root, s.path) ||
             registry_->DeleteKey(s.root, s.path);
    case Kind::Value:
      if (registry_ == nullptr) return false;
      if (s.text) return registry_->WriteString(s.root, s.path, s.other, *s.text);
      if (s.number) return registry_->WriteDword(s.root, s.path, s.other, *s.number);
      // No earlier value: succeeds when the key is gone, the value is deleted, or it no longer
      // reads as either type.
      return !registry_->KeyExists(s.root, s.path) ||
             registry_->DeleteValue(s.root, s.path, s.other) ||
             (!registry_->ReadString(s.root, s.path, s.other) &&
              !registry_->ReadDword(s.root, s.path, s.other));
  }
  return false;
}

// Each step is popped before its undo, so the journal ends empty even when an undo fails, and a
// failure does not stop the remaining steps.
bool InstallJournal::RollBack() {
  bool all = true;
  while (!steps_.empty()) {
    const Step s = std::move(steps_.back());
    steps_.pop_back();
    const bool ok = Undo(s);
    all = all && ok;
    std::string what;
    switch (s.kind) {
      case Kind::Folder: what = "folder " + s.path; break;
      case Kind::File: what = "file " + s.path; break;
      case Kind::MovedAside: what = "earlier file " + s.path; break;
      case Kind::Kept: what = "file " + s.path; break;
      case Kind::Attributes: what = "attributes of " + s.path; break;
      case Kind::Key: what = "registry key " + RootName(s.root) + s.path; break;
      case Kind::Value:
        what = "registry value " + RootName(s.root) + s.path + " " + s.other;
        break;
    }
    log_.Line((ok ? "Undone: " : "Error: not undone: ") + what);
  }
  return all;
}

bool InstallJournal::Commit() {
  bool atRestart = false;
  // Only MovedAside steps need work: once the new files stand, their backups can go, and every
  // other step is simply forgotten.
  for (const Step& s : steps_) {
    if (s.kind != Kind::MovedAside) continue;
    os::SetFileAttributes(s.other, os::faArchive);
    if (os::DeleteFile(s.other)) continue;
    // A backup still locked is scheduled for deletion at restart; for example, two locked backups
    // log two lines and make Commit return true.
    if (os::DeleteAtRestart(s.other)) {
      log_.Line("Removed at restart: " + s.other + " (the earlier " + s.path + ", in use)");
      atRestart = true;
    } else {
      log_.Line("Error: an earlier file kept aside stays: " + s.other);
    }
  }
  steps_.clear();
  return atRestart;
}

}  // namespace nq::installer
