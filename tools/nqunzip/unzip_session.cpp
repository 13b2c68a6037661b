#include "unzip_session.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "archive/arc_type.h"
#include "engine/engine_messages.h"
#include "os/os.h"
#include "terminal.h"

namespace nq::tools {

namespace engine = nq::engine;

std::string SystemPathOf(const std::string& native) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(native, ec);
  return nq::os::FromNativePath(ec ? native : absolute.lexically_normal().string());
}

UnzipSession::UnzipSession(const UnzipOptions& options)
    : options_(options), progress_(!options.quiet && !options.json && IsTerminal(stderr)) {
  for (std::string spec : options.fileSpecs) {
    std::replace(spec.begin(), spec.end(), '/', '\\');
    unzip_.FileSpec.push_back(spec);
  }
  if (unzip_.FileSpec.empty()) unzip_.FileSpec = {"*.*"};
  for (std::string x : options.excludes) {
    std::replace(x.begin(), x.end(), '/', '\\');
    unzip_.ExcludeSpec.push_back(x);
  }
  unzip_.Passwords = options.passwords;
  unzip_.OemCodePage = options.codePage;
  unzip_.UseStoredDirs = !options.junkPaths;
  AssignEvents();
}

std::string UnzipSession::DisplayName(const std::string& storedName) {
  std::string name = storedName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void UnzipSession::PrintFailure(const std::string& entry, const std::string& text) {
  progress_.Clear();
  std::fprintf(stderr, "nqunzip: %s: %s\n", entry.c_str(), text.c_str());
}

void UnzipSession::EntryFailed(const std::string& entry, const std::string& text) {
  if (failed_.emplace(entry, text).second) PrintFailure(entry, text);
}

int UnzipSession::ExitCode() const {
  if (archiveFailed_) return kExitArchiveFailed;
  return failed_.empty() ? kExitOk : kExitEntryFailed;
}

bool UnzipSession::OpenArchive() {
  archiveSystemPath_ = SystemPathOf(options_.archive);
  unzip_.SetArchiveFile(archiveSystemPath_);
  if (unzip_.ArchiveFile().empty()) {
    PrintFailure(options_.archive, engine::MessageText(engine::kMsgFileNotFound));
    archiveFailed_ = true;
    return false;
  }
  if (!nq::archive::IsZipFamily(unzip_.ArcType()) || unzip_.HeadFlag.Empty()) {
    PrintFailure(options_.archive, "not a ZIP archive (or it cannot be read)");
    archiveFailed_ = true;
    return false;
  }
  return true;
}

void UnzipSession::AssignEvents() {
  using engine::TUnZip;
  unzip_.OnError = [this](TUnZip& u, const std::string& fileName, const std::string& extendedMsg,
                          const std::string& volumeId, int code) {
    std::string text = engine::MessageText(code);
    if (code == engine::kMsgEventNotAssigned && extendedMsg == "OnGetPassword")
      text += " (no password fits; give one with -P)";
    if (fileName.empty() && u.FileName().empty()) {
      // The archive or a volume of it, not an entry.
      // The archive itself goes by the name it was given on the command line.
      PrintFailure(volumeId.empty() || volumeId == u.ArchiveFile() ? options_.archive : volumeId, text);
      if (code == engine::kMsgErrorOpening || code == engine::kMsgFileNotFound) archiveFailed_ = true;
      else failed_.emplace(volumeId, text);
      return;
    }
    const std::string entry = DisplayName(u.StoredName().empty() ? fileName : u.StoredName());
    EntryFailed(entry, text);
  };
  unzip_.OnShowMessage = [this](const std::string& text) { PrintFailure(DisplayName(unzip_.StoredName()), text); };
  unzip_.OnCorruptZipHeader = [this](TUnZip&, nq::archive::THeaderTypeState, bool& cancel) {
    // An archive without its directory is damaged: what its local headers show is still read,
    // but the run does not end as a success.
    failed_.emplace(options_.archive, "no central directory");
    PrintFailure(options_.archive, "no central directory; reading the local headers");
    cancel = false;
  };
  unzip_.OnNextVolume = [this](TUnZip&, std::string& volume, int, bool exists, bool& cancel) {
    if (!exists) PrintFailure(volume, "volume not found");
    cancel = !exists;
  };
  // Without a bar to draw nobody listens: the engine then skips the event altogether.
  if (progress_.Enabled()) {
    unzip_.OnProgress = [this](TUnZip& u, std::uint8_t byFile, std::uint8_t byArchive) {
      progress_.Show(DisplayName(u.StoredName()), byFile, byArchive);
    };
  }
  if (IsTerminal(stdin)) {
    unzip_.OnGetPassword = [this](TUnZip& u, const std::string&, std::string& password, bool& tryAgain) {
      progress_.Clear();
      std::string line;
      if (!ReadHiddenLine("[" + options_.archive + "] " + DisplayName(u.StoredName()) + " password: ", line) ||
          line.empty()) {
        tryAgain = false;
        return;
      }
      password = line;
    };
  }
}

}  // namespace nq::tools
