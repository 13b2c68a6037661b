// Where an entry's output lands: a file that replaces another is written under a temporary
// name beside it and moved over it only once checked; symbolic links are made after every
// file, and folders get their modes and times after their contents.
#include <algorithm>
#include <cstdio>
#include <random>

#include "engine/custom_dclass.h"
#include "engine/engine_messages.h"
#include "engine/path_parts.h"
#include "engine/stored_names.h"
#include "os/os.h"

namespace nq::engine {

namespace {

constexpr std::uint32_t kNormalAttributes = 0x80;

// Drops a temporary file of ours, read-only or not.
void DropTemp(const std::string& path) {
  if (path.empty()) return;
  os::SetFileAttributes(path, kNormalAttributes);
  os::DeleteFile(path);
}

}  // namespace

std::string TemporaryNameBeside(const std::string& fileName, std::uint32_t& sequence) {
  // A run's names start at a random point (another run beside it picks other names) and go on
  // one by one; the create that refuses an existing name keeps them apart all the same.
  if (sequence == 0) sequence = static_cast<std::uint32_t>(std::random_device{}()) | 1u;
  sequence = sequence * 1664525u + 1013904223u;
  char name[24];
  std::snprintf(name, sizeof name, ".~nq%08x.tmp", static_cast<unsigned>(sequence));
  return FolderWithTail(fileName) + name;
}

std::unique_ptr<codecs::TFileStream32> CreateTemporaryBeside(const std::string& fileName,
                                                             std::string& tempName,
                                                             std::uint32_t& sequence) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    tempName = TemporaryNameBeside(fileName, sequence);
    auto stream = std::make_unique<codecs::TFileStream32>(tempName, os::fmCreateNew);
    if (stream->Handle != os::kInvalidHandle) return stream;
    // Only a name that happens to be taken is worth another try.
    if (os::GetPathKind(tempName) == os::PathKind::None) break;
  }
  tempName.clear();
  return nullptr;
}

bool TCustomDClass::ForceFolderBelow(const std::string& root, const std::string& folder) {
  std::string path = folder;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  if (root.empty() || path.size() < root.size() || path.compare(0, root.size(), root) != 0)
    return ForceDirs(path);
  if (!DirExists(root) && !ForceDirs(root)) return false;
  for (std::size_t at = root.size(); at <= path.size();) {
    std::size_t end = path.find('\\', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) {
      const std::string level = path.substr(0, end);
      switch (os::GetPathKind(level)) {
        case os::PathKind::Folder: break;
        case os::PathKind::Link:
          // A link where a folder of the path belongs is replaced, never written through.
          if (!os::DeleteLink(level) || !os::CreateDir(level)) return false;
          break;
        case os::PathKind::None:
          if (!os::CreateDir(level)) return false;
          break;
        default: return false;  // a file stands in the way
      }
    }
    at = end + 1;
  }
  return true;
}

bool TCustomDClass::CommitOutput(bool good) {
  if (OutputTemp_.empty()) return good;
  const std::string temp = std::move(OutputTemp_);
  OutputTemp_.clear();
  if (!good) {
    DropTemp(temp);  // the old file stays as it was
    return false;
  }
  if (LinkEntry_) {
    std::vector<std::uint8_t> bytes;
    os::ReadWholeFile(temp, bytes);
    const std::string target(bytes.begin(), bytes.end());
    if (!LinkStaysInside(StoredName_, target, UseStoredDirs)) {
      ReportError(FileName_, target, VolumeName_, kMsgLinkOutside);
      DropTemp(temp);
      return false;
    }
    PendingLinks_.push_back({FileName_, temp, target, StoredName_});
    return true;
  }
  if (!os::ReplaceFile(temp, FileName_)) {
    ReportError(FileName_, os::LastErrorText(), VolumeName_, kMsgErrorWriting);
    DropTemp(temp);
    return false;
  }
  return true;
}

void TCustomDClass::RememberFolder(const std::string& folder, std::uint32_t stamp) {
  if (OutputKind_ != okFile) return;
  TPendingFolder f;
  f.Path = folder;
  while (!f.Path.empty() && f.Path.back() == '\\') f.Path.pop_back();
  if (f.Path.empty()) return;
  f.UnixMode = UnixMode_;
  f.Exact = HasExactTime_ && DateAttribute == daFileDate;
  f.Seconds = ExactTime_;
  f.Nanos = ExactNanos_;
  f.DosStamp = FileDateFor(stamp);
  PendingFolders_.push_back(std::move(f));
}

void TCustomDClass::CreatePendingLink(const TPendingLink& link) {
  const std::string folder = ExtractDirPart(link.Path);
  const os::PathKind there = os::GetPathKind(link.Path);
  if (there == os::PathKind::Folder || !ForceFolderBelow(ExtractDir_, folder)) {
    ReportError(link.Path, "", VolumeName_, kMsgErrorOpening);
    DropTemp(link.DataFile);
    return;
  }
  // Made under a name of its own, then moved over whatever stands at the path.
  const std::string linkTemp = TemporaryNameBeside(link.Path, TempSequence_);
  if (os::CreateSymbolicLink(link.Target, linkTemp)) {
    if (os::ReplaceFile(linkTemp, link.Path)) {
      DropTemp(link.DataFile);
      return;
    }
    os::DeleteLink(linkTemp);
  }
  // Where no link can be made, a file holding the target, as other tools leave it.
  if (!os::ReplaceFile(link.DataFile, link.Path)) {
    ReportError(link.Path, os::LastErrorText(), VolumeName_, kMsgErrorWriting);
    DropTemp(link.DataFile);
  }
}

void TCustomDClass::FinishLinksAndFolders() {
  std::vector<TPendingLink> links = std::move(PendingLinks_);
  PendingLinks_.clear();
  for (const TPendingLink& link : links) CreatePendingLink(link);
  std::vector<TPendingFolder> folders = std::move(PendingFolders_);
  PendingFolders_.clear();
  // The deepest first: setting a folder's time after its subfolders' keeps it.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const TPendingFolder& a, const TPendingFolder& b) { return a.Path.size() > b.Path.size(); });
  for (const TPendingFolder& f : folders) {
    if (os::GetPathKind(f.Path) != os::PathKind::Folder) continue;
    if (f.Exact) os::SetPathUnixTime(f.Path, f.Seconds, f.Nanos);
    else os::SetFileDosDateTime(f.Path, f.DosStamp);
    if (f.UnixMode != 0) os::SetPathMode(f.Path, f.UnixMode);
  }
}

}  // namespace nq::engine
