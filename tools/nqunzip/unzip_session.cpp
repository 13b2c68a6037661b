#include "unzip_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

#include "archive/arc_type.h"
#include "archive/kind_dispatch.h"
#include "engine/engine_messages.h"
#include "interrupt.h"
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

// The exit codes from the worst down: the first that occurred is the run's.
constexpr int kSeverity[] = {kExitInterrupted, kExitDiskFull, kExitUnexpectedEnd, kExitSevere,
                             kExitFormatError, kExitUnsupported, kExitNoPassword, kExitNoMatch,
                             kExitWarning};

int Rank(int code) {
  for (std::size_t i = 0; i < std::size(kSeverity); ++i)
    if (kSeverity[i] == code) return static_cast<int>(i);
  return static_cast<int>(std::size(kSeverity));
}

// What an engine failure means for the exit code.
int ExitCodeOf(int code) {
  switch (code) {
    case engine::kMsgDiskFull: return kExitDiskFull;
    case engine::kMsgUnexpectedEnd:
    case engine::kMsgDataCutShort:
    case engine::kMsgEndRecordCutShort: return kExitUnexpectedEnd;
    // The directory does not hold together: unzip's "severe error in zipfile format".
    case engine::kMsgImpossibleEntryCounts:
    case engine::kMsgEntryCountDisagrees:
    case engine::kMsgDirectoryOutside: return kExitSevere;
    case engine::kMsgUnsupportedMethod:
    case engine::kMsgStreamNeedsSize:
    case engine::kMsgUnsupportedArchive: return kExitUnsupported;
    case engine::kMsgErrorOpening:
    case engine::kMsgErrorWriting:
    case engine::kMsgErrorClosing:
    case engine::kMsgInvalidFileName:
    case engine::kMsgEntryHasNoName:
    case engine::kMsgNameTooLong:
    case engine::kMsgVolumeMissing:
    case engine::kMsgNotAccessible:
    case engine::kMsgWriteProtected: return kExitWarning;
    default: return kExitFormatError;
  }
}

bool IsPasswordFailure(int code, const std::string& extendedMsg) {
  return code == engine::kMsgWrongPassword || code == engine::kMsgPasswordFailed ||
         code == engine::kMsgInvalidPassword ||
         (code == engine::kMsgEventNotAssigned && extendedMsg == "OnGetPassword");
}

}  // namespace

std::string SystemPathOf(const std::string& native) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(native, ec);
  return nq::os::FromNativePath(ec ? native : absolute.lexically_normal().string());
}

UnzipSession::UnzipSession(const UnzipOptions& options)
    : options_(options),
      // Data piped to a terminal shares it with the bar: no bar then.
      progress_(options.quiet == 0 && !options.json && IsTerminal(stderr) &&
                !(options.mode == UnzipMode::Pipe && IsTerminal(stdout))),
      selection_(options.fileSpecs, options.excludes, options.caseInsensitive, options.wildStopsAtSlash) {
  unzip_.EntryFilter = [this](const std::string& storedName) { return selection_.Selects(DisplayName(storedName)); };
  unzip_.Passwords = options.passwords;
  unzip_.OemCodePage = options.codePage;
  unzip_.UseStoredDirs = !options.junkPaths;
  // Empty folders of the archive are made, as unzip makes them; under -L a folder entry would
  // keep its upper-case name beside the lower-cased one its files make; -f creates nothing.
  unzip_.CreateStoredDirs = !options.junkPaths && !options.lowerCase && !options.freshen;
  unzip_.Threads = options.threads > 0
                       ? options.threads
                       : static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  AssignEvents();
}

UnzipSession::~UnzipSession() {
  // The engine lets go of the stream before its file is closed.
  unzip_.SetArchiveSource(nullptr, "");
  if (streamFile_ != nullptr) std::fclose(streamFile_);
}

std::string UnzipSession::DisplayName(const std::string& storedName) {
  std::string name = storedName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void UnzipSession::PrintFailure(const std::string& entry, const std::string& text) {
  progress_.Clear();
  std::fflush(stdout);
  std::fprintf(stderr, "nqunzip: %s: %s\n", Printable(entry).c_str(), Printable(text).c_str());
}

std::string UnzipSession::DisplayPath(const std::string& systemPath) const {
  if (systemPath.empty() || systemPath == archiveSystemPath_) return archiveName_;
  std::string native;
  if (!nq::os::ToNativePath(systemPath, native)) return systemPath;
  // A volume beside the archive keeps the folder the way the archive was typed.
  std::string archiveNative;
  if (nq::os::ToNativePath(archiveSystemPath_, archiveNative)) {
    const std::filesystem::path folder = std::filesystem::path(archiveNative).parent_path();
    const std::filesystem::path typedFolder = std::filesystem::path(archiveName_).parent_path();
    if (std::filesystem::path(native).parent_path() == folder)
      return (typedFolder / std::filesystem::path(native).filename()).string();
  }
  return native;
}

void UnzipSession::Note(int exitCode) {
  if (Rank(exitCode) < Rank(worst_)) worst_ = exitCode;
}

void UnzipSession::EntryFailed(const std::string& entry, const std::string& text, int exitCode) {
  Note(exitCode);
  if (failed_.emplace(entry, text).second && options_.quiet < 2) PrintFailure(entry, text);
}

void UnzipSession::PasswordSkipped(const std::string& entry) {
  if (failed_.emplace(entry, PasswordText()).second) {
    ++passwordSkips_;
    if (options_.quiet < 2) PrintFailure(entry, PasswordText());
  }
}

std::string UnzipSession::PasswordText() const {
  return options_.passwords.empty() && !passwordAsked_ ? "unable to get password (give one with -P)"
                                                       : "incorrect password";
}

bool UnzipSession::Interrupted() const { return InterruptRequested(); }

int UnzipSession::ExitCode() const {
  if (InterruptRequested()) return kExitInterrupted;
  if (archiveFailed_) return kExitNotFound;
  int code = worst_;
  if (passwordSkips_ > 0) {
    const int password = entriesDone_ == 0 ? kExitNoPassword : kExitWarning;
    if (Rank(password) < Rank(code)) code = password;
  }
  return code;
}

bool UnzipSession::OpenArchive() {
  // unzip's search: the name as typed, then with ".zip" and ".ZIP" added; standard input or a
  // pipe is kept in a file for the run.
  archiveName_ = options_.archive;
  if (StreamArchive::IsStream(options_.archive)) {
    if (!OpenStream()) return false;
    if (forward_) return true;
  } else {
    for (const char* suffix : {"", ".zip", ".ZIP"}) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(options_.archive + suffix, ec)) {
        archiveName_ = options_.archive + suffix;
        break;
      }
    }
    archiveNative_ = archiveName_;
  }
  archiveSystemPath_ = SystemPathOf(archiveNative_);
  unzip_.SetArchiveFile(archiveSystemPath_);
  if (unzip_.ArchiveFile().empty()) {
    progress_.Clear();
    std::fprintf(stderr, "nqunzip: cannot find or open %s, %s.zip or %s.ZIP.\n", Printable(options_.archive).c_str(),
                 Printable(options_.archive).c_str(), Printable(options_.archive).c_str());
    archiveFailed_ = true;
    return false;
  }
  // Other kinds are opened by what identification says, never by the name's extension.
  if (!nq::archive::IsZipFamily(unzip_.ArcType()) && unzip_.KindReadable()) {
    otherKind_ = true;
    return true;
  }
  if (!nq::archive::IsZipFamily(unzip_.ArcType()) && nq::archive::IsRealKind(unzip_.ArcType())) {
    PrintFailure(archiveName_, nq::archive::UnsupportedKindMessage(unzip_.ArcType()));
    archiveFailed_ = true;
    return false;
  }
  if (!nq::archive::IsZipFamily(unzip_.ArcType()) || unzip_.HeadFlag.Empty()) {
    PrintFailure(archiveName_, "not a ZIP archive (or it cannot be read)");
    archiveFailed_ = true;
    return false;
  }
  return true;
}

bool UnzipSession::OpenStream() {
  std::FILE* in = stdin;
  if (options_.archive != "-") {
    in = streamFile_ = std::fopen(options_.archive.c_str(), "rb");
    if (in == nullptr) {
      PrintFailure(options_.archive, std::strerror(errno));
      archiveFailed_ = true;
      return false;
    }
  }
#ifdef _WIN32
  if (in == stdin) _setmode(_fileno(stdin), _O_BINARY);
#endif
  forward_ = std::make_shared<nq::archive::ForwardByteSource>(in);
  archiveSystemPath_ = options_.archive;
  unzip_.SetArchiveSource(forward_, options_.archive);
  if (unzip_.ArcType() != nq::archive::atNA) return true;
  if (forward_->Ended() && forward_->HeldFromStart().size() < 4) {
    PrintFailure(options_.archive, "not a ZIP archive (or it cannot be read)");
    archiveFailed_ = true;
    return false;
  }
  // Not an entry at its start (a self-extractor's stub, bytes in front): only the directory at
  // its end can tell where the entries are, so the whole stream is kept first.
  if (options_.quiet < 2) {
    progress_.Clear();
    std::fprintf(stderr, "nqunzip: %s does not start with an entry; reading the whole stream first\n",
                 Printable(options_.archive).c_str());
  }
  std::string error;
  const bool kept = stream_.Spool(in, forward_->HeldFromStart(), error);
  unzip_.SetArchiveSource(nullptr, "");
  forward_.reset();
  if (!kept) {
    PrintFailure(options_.archive, error);
    archiveFailed_ = true;
    return false;
  }
  archiveNative_ = stream_.Path();
  return true;
}

bool UnzipSession::ArchiveIsStandardInput() const {
  if (options_.archive == "-") return true;
#ifndef _WIN32
  struct stat archive {}, input {};
  return ::stat(options_.archive.c_str(), &archive) == 0 && ::fstat(0, &input) == 0 &&
         archive.st_dev == input.st_dev && archive.st_ino == input.st_ino;
#else
  return false;
#endif
}

void UnzipSession::FinishStream() {
  if (!forward_) return;
  ReportUnmatchedSpecs();
  if (unzip_.HeadFlag.Contains(nq::archive::htEnding)) {
    Note(kExitWarning);
    if (options_.mode != UnzipMode::ZipInfo && options_.quiet < 2) {
      progress_.Clear();
      std::fflush(stdout);
      std::fprintf(options_.mode == UnzipMode::Test ? stdout : stderr, "warning [%s]:  zipfile is empty\n",
                   Printable(archiveName_).c_str());
    }
  }
  if (Interrupted()) return;
  forward_->Drain();
  // Entries read whole, but the directory after them cut short: the archive is not whole.
  if (!unzip_.HeadFlag.Contains(nq::archive::htEnding) && !forward_->EndedWithEndRecord() &&
      failed_.emplace(archiveName_, "cut short").second) {
    PrintFailure(archiveName_, "the stream ends before the end of its central directory");
    Note(kExitUnexpectedEnd);
  }
}

void UnzipSession::ReportUnmatchedSpecs() {
  for (const std::string& spec : selection_.UnmatchedSpecs()) {
    Note(kExitNoMatch);
    if (options_.quiet < 2) {
      progress_.Clear();
      std::fflush(stdout);
      std::fprintf(stderr, "caution: filename not matched:  %s\n", Printable(spec).c_str());
    }
  }
}

bool UnzipSession::ListSelected(std::vector<engine::TEntryInfo>& entries) {
  entries.clear();
  std::size_t count = 0;
  return ListSelected([&entries](engine::TEntryInfo& e) { entries.push_back(std::move(e)); }, count);
}

bool UnzipSession::ListSelected(const std::function<void(engine::TEntryInfo&)>& each, std::size_t& count) {
  count = 0;
  if (otherKind_) {
    // A damage after some entries is reported (and counts), the entries before it still listed.
    unzip_.ListKindEntries([&](const nq::archive::KindEntry& e) {
      engine::TEntryInfo info = unzip_.InfoOf(e);
      ++count;
      each(info);
    });
  } else if (!unzip_.ListEntries([&](engine::TEntryInfo& e) {
               ++count;
               each(e);
             })) {
    archiveFailed_ = true;
    return false;
  }
  if (forward_) {
    // The stream has been read: what it lacked is said now.
    FinishStream();
    return count != 0 || !unzip_.HeadFlag.Contains(nq::archive::htEnding);
  }
  ReportUnmatchedSpecs();
  if (count == 0 && IsEmptyArchive(archiveNative_)) {
    // A warning, as unzip's; nothing more is printed about it.
    Note(kExitWarning);
    if (options_.mode != UnzipMode::ZipInfo) {
      progress_.Clear();
      std::fflush(stdout);
      // unzip's test run says it on standard output, the others on standard error.
      std::fprintf(options_.mode == UnzipMode::Test ? stdout : stderr, "warning [%s]:  zipfile is empty\n",
                   Printable(archiveName_).c_str());
    }
    return false;
  }
  if (count == 0) Note(kExitNoMatch);
  return true;
}

void UnzipSession::ReportUnmatchedExcludes() {
  if (options_.quiet >= 2) return;
  for (const std::string& x : selection_.UnmatchedExcludes()) {
    progress_.Clear();
    std::fflush(stdout);
    std::fprintf(stderr, "caution: excluded filename not matched:  %s\n", Printable(x).c_str());
  }
}

void UnzipSession::AssignEvents() {
  using engine::TUnZip;
  unzip_.OnError = [this](TUnZip& u, const std::string& fileName, const std::string& extendedMsg,
                          const std::string& volumeId, int code) {
    // After Ctrl-C the engine calls every step it skips cancelled: nothing of its own.
    if (InterruptRequested() && code == engine::kMsgUserCanceled) return;
    std::string text = engine::MessageText(code);
    const std::string entryName = DisplayName(u.StoredName().empty() ? fileName : u.StoredName());
    if (IsPasswordFailure(code, extendedMsg)) {
      PasswordSkipped(entryName);
      return;
    }
    // Opening and writing failures carry the system's reason.
    if ((code == engine::kMsgErrorOpening || code == engine::kMsgErrorWriting || code == engine::kMsgNameTooLong) &&
        !extendedMsg.empty() && !fileName.empty())
      text += " (" + extendedMsg + ")";
    if (code == engine::kMsgLocalNameDiffers) {
      // A warning: the entry is still extracted, under its central name.
      if (options_.quiet < 2)
        PrintFailure(DisplayName(u.StoredName()), "warning: local name \"" + DisplayName(extendedMsg) +
                                                      "\" differs; extracted under the central directory's name");
      return;
    }
    if (code == engine::kMsgEntryHasNoName) {
      EntryFailed(extendedMsg, text, kExitWarning);
      return;
    }
    if (code == engine::kMsgVolumeMissing) {
      // Named once by the volume; the entries the ended run leaves fail for the same reason.
      missingVolume_ = DisplayPath(volumeId);
      PrintFailure(missingVolume_, text);
      failed_.emplace(missingVolume_, text);
      Note(kExitWarning);
    }
    if (!missingVolume_.empty() && (code == engine::kMsgUserCanceled || code == engine::kMsgVolumeMissing)) {
      failed_.emplace(entryName, engine::MessageText(engine::kMsgVolumeMissing));
      return;
    }
    // A stream's entries met no file spec: said with the specs, as for a file's listing.
    if (code == engine::kMsgNothingSelected && forward_) {
      Note(kExitNoMatch);
      return;
    }
    // The other kinds' readers say what exactly is wrong.
    if (otherKind_ && !extendedMsg.empty() && code != engine::kMsgErrorOpening && code != engine::kMsgErrorWriting &&
        code != engine::kMsgNameTooLong)
      text += " (" + extendedMsg + ")";
    if (fileName.empty() && u.FileName().empty()) {
      // The archive or a volume of it, not an entry.
      const std::string where = DisplayPath(volumeId);
      // (A listing ahead of the run reads the directory too: each is said once.)
      if (archiveSaid_.insert(where + '\n' + text).second) PrintFailure(where, text);
      if (code == engine::kMsgErrorOpening || code == engine::kMsgFileNotFound) archiveFailed_ = true;
      else {
        failed_.emplace(where, text);
        // A damaged directory record is severe; in an entry it is the entry's damage.
        Note(code == engine::kMsgBadFileHeader ? kExitSevere : ExitCodeOf(code));
      }
      return;
    }
    if (ExitCodeOf(code) == kExitUnsupported) unsupported_.insert(entryName);
    EntryFailed(entryName, text, ExitCodeOf(code));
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
    if (failed_.emplace(archiveName_, "no central directory").second)
      PrintFailure(archiveName_, "no central directory; reading the local headers");
    Note(kExitFormatError);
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
  // Progress is where a Ctrl-C reaches the run; the bar is drawn only on a terminal.
  unzip_.OnProgress = [this](TUnZip& u, std::uint8_t byFile, std::uint8_t byArchive) {
    if (InterruptRequested()) {
      if (!u.Cancel()) u.SetCancel(true);
      return;
    }
    if (progress_.Enabled()) progress_.Show(Printable(DisplayName(u.StoredName())), byFile, byArchive);
  };
  if (IsTerminal(stdin)) {
    unzip_.OnGetPassword = [this](TUnZip& u, const std::string&, std::string& password, bool& tryAgain) {
      progress_.Clear();
      std::string line;
      passwordAsked_ = true;
      WaitingForAnswer waiting;
      if (!ReadHiddenLine("[" + archiveName_ + "] " + DisplayName(u.StoredName()) + " password: ", line) ||
          line.empty() || InterruptRequested()) {
        tryAgain = false;
        if (InterruptRequested()) u.SetCancel(true);
        return;
      }
      password = line;
    };
  }
}

}  // namespace nq::tools
