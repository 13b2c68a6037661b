#include "unzip_session.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "archive/arc_type.h"
#include "engine/engine_messages.h"
#include "os/os.h"
#include "terminal.h"

namespace nq::tools {

namespace engine = nq::engine;

namespace {

// An archive that is its end record alone (a comment may follow): a valid archive with no
// entries, which must not be taken for one whose directory is missing.
bool IsEmptyArchive(const std::string& native) {
  std::ifstream f(native, std::ios::binary);
  unsigned char end[22] = {};
  if (!f.read(reinterpret_cast<char*>(end), sizeof end)) return false;
  auto le16 = [&](int at) { return end[at] | (end[at + 1] << 8); };
  f.seekg(0, std::ios::end);
  const auto size = static_cast<long long>(f.tellg());
  // Bytes after the comment do not make it anything else (they are warned about).
  return end[0] == 'P' && end[1] == 'K' && end[2] == 5 && end[3] == 6 && le16(8) == 0 && le16(10) == 0 &&
         size >= 22 + le16(20);
}

}  // namespace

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
  unzip_.Threads = options.threads > 0
                       ? options.threads
                       : static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  AssignEvents();
}

std::string UnzipSession::DisplayName(const std::string& storedName) {
  std::string name = storedName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void UnzipSession::PrintFailure(const std::string& entry, const std::string& text) {
  progress_.Clear();
  std::fprintf(stderr, "nqunzip: %s: %s\n", Printable(entry).c_str(), Printable(text).c_str());
}

std::string UnzipSession::DisplayPath(const std::string& systemPath) const {
  if (systemPath.empty() || systemPath == archiveSystemPath_) return options_.archive;
  std::string native;
  if (!nq::os::ToNativePath(systemPath, native)) return systemPath;
  // A volume beside the archive keeps the folder the way the archive was typed.
  std::string archiveNative;
  if (nq::os::ToNativePath(archiveSystemPath_, archiveNative)) {
    const std::filesystem::path folder = std::filesystem::path(archiveNative).parent_path();
    const std::filesystem::path typedFolder = std::filesystem::path(options_.archive).parent_path();
    if (std::filesystem::path(native).parent_path() == folder)
      return (typedFolder / std::filesystem::path(native).filename()).string();
  }
  return native;
}

void UnzipSession::EntryFailed(const std::string& entry, const std::string& text) {
  if (failed_.emplace(entry, text).second) PrintFailure(entry, text);
}

int UnzipSession::ExitCode() const {
  if (archiveFailed_) return kExitArchiveFailed;
  return failed_.empty() ? kExitOk : kExitEntryFailed;
}

bool UnzipSession::OpenArchive() {
  archiveNative_ = options_.archive;
  if (StreamArchive::IsStream(options_.archive)) {
    std::string error;
    if (!stream_.Spool(options_.archive, error)) {
      PrintFailure(options_.archive, error);
      archiveFailed_ = true;
      return false;
    }
    archiveNative_ = stream_.Path();
  }
  archiveSystemPath_ = SystemPathOf(archiveNative_);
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
    // Opening and writing failures carry the system's reason.
    if ((code == engine::kMsgErrorOpening || code == engine::kMsgErrorWriting || code == engine::kMsgNameTooLong) &&
        !extendedMsg.empty() && !fileName.empty())
      text += " (" + extendedMsg + ")";
    if (code == engine::kMsgEventNotAssigned && extendedMsg == "OnGetPassword")
      text = "Password required; give one with -P";
    if (code == engine::kMsgLocalNameDiffers) {
      // A warning: the entry is still extracted, under its central name.
      if (!options_.quiet)
        PrintFailure(DisplayName(u.StoredName()), "warning: local name \"" + DisplayName(extendedMsg) +
                                                      "\" differs; extracted under the central directory's name");
      return;
    }
    if (code == engine::kMsgEntryHasNoName) {
      EntryFailed(extendedMsg, text);
      return;
    }
    if (code == engine::kMsgVolumeMissing) {
      // Named once by the volume; the entries the ended run leaves fail for the same reason.
      missingVolume_ = DisplayPath(volumeId);
      PrintFailure(missingVolume_, text);
      failed_.emplace(missingVolume_, text);
    }
    if (!missingVolume_.empty() && (code == engine::kMsgUserCanceled || code == engine::kMsgVolumeMissing)) {
      failed_.emplace(DisplayName(u.StoredName().empty() ? fileName : u.StoredName()),
                      engine::MessageText(engine::kMsgVolumeMissing));
      return;
    }
    if (fileName.empty() && u.FileName().empty()) {
      // The archive or a volume of it, not an entry.
      const std::string where = DisplayPath(volumeId);
      PrintFailure(where, text);
      if (code == engine::kMsgErrorOpening || code == engine::kMsgFileNotFound) archiveFailed_ = true;
      else failed_.emplace(where, text);
      return;
    }
    const std::string entry = DisplayName(u.StoredName().empty() ? fileName : u.StoredName());
    EntryFailed(entry, text);
  };
  // A decoder's failure reaches OnError and then this box: the entry's line is printed once.
  unzip_.OnShowMessage = [this](const std::string& text) { EntryFailed(DisplayName(unzip_.StoredName()), text); };
  unzip_.OnCorruptZipHeader = [this](TUnZip&, nq::archive::THeaderTypeState, bool& cancel) {
    if (IsEmptyArchive(archiveNative_)) {
      cancel = true;  // nothing to read, and nothing wrong
      std::error_code ec;
      const auto size = std::filesystem::file_size(archiveNative_, ec);
      if (!ec && !options_.quiet) {
        std::ifstream f(archiveNative_, std::ios::binary);
        unsigned char end[22] = {};
        f.read(reinterpret_cast<char*>(end), sizeof end);
        const auto used = 22u + (end[20] | (end[21] << 8));
        if (size > used)
          PrintFailure(options_.archive, "warning: " + std::to_string(size - used) +
                                             " bytes after the end of an empty archive");
      }
      return;
    }
    // An archive without its directory is damaged: what its local headers show is still read,
    // but the run does not end as a success.
    failed_.emplace(options_.archive, "no central directory");
    PrintFailure(options_.archive, "no central directory; reading the local headers");
    cancel = false;
  };
  // A volume that is not there ends the run; the engine names it as missing.
  unzip_.OnNextVolume = [](TUnZip&, std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
  // A drive that cannot be queried (a removable disk without its medium): Retry or Cancel.
  unzip_.DiskManager.OnQueryFailed = [this](const std::string& question) {
    if (!IsTerminal(stdin)) return false;
    progress_.Clear();
    return AskYesNo(question + "\nRetry?");
  };
  // Without a bar to draw nobody listens: the engine then skips the event altogether.
  if (progress_.Enabled()) {
    unzip_.OnProgress = [this](TUnZip& u, std::uint8_t byFile, std::uint8_t byArchive) {
      progress_.Show(Printable(DisplayName(u.StoredName())), byFile, byArchive);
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
