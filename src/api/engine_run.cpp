/*
 * Drives one engine extraction per call on behalf of an Archive and turns what the engine reports
 * into exceptions. EngineRun copies the access settings into its own component and installs
 * handlers that record failures, entry endings, skips and cancellation. A caller then narrows it
 * with SelectOne, picks output with ToSink or ToFolder, and calls Run and finally Check. Check
 * reads the flags and failure list built during Run, so it must come after Run. The file also
 * holds path normalising, the Reader adapter and the mapping from engine message codes to error
 * kinds.
 */
#include "api/engine_run.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "api/native_paths.h"
#include "engine/engine_messages.h"
#include "os/os.h"

namespace nq::api {
namespace {

// Stored names use "\" inside the engine; the API's use "/".
bool SameName(std::string_view stored, std::string_view wanted) {
  // Compares byte for byte after turning each stored backslash into a slash, so matching is
  // case-sensitive; for example, stored "a\b" matches wanted "a/b".
  if (stored.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i] == '\\' ? '/' : stored[i];
    if (c != wanted[i]) return false;
  }
  return true;
}

}  // namespace

// Falls back to the given path when absolute() fails; otherwise the lexically normalised absolute
// path is converted to the engine's system form.
std::string SystemPath(const std::string& native) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(PathOf(native), ec);
  return os::FromNativePath(ec ? native : Utf8Of(absolute.lexically_normal()));
}

void ArchiveAccess::Aim(engine::TUnZip& unzip) const {
  // A source takes precedence over the path when both are set.
  if (source) unzip.SetArchiveSource(source, label);
  else unzip.SetArchiveFile(path);
}

ReaderByteSource::ReaderByteSource(std::shared_ptr<Reader> reader)
    : reader_(std::move(reader)), size_(static_cast<std::int64_t>(reader_->size())) {}

std::size_t ReaderByteSource::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  // Negative positions, positions at or past the end, and empty buffers return 0 without calling
  // the reader.
  if (position < 0 || position >= size_ || buffer.empty()) return 0;
  // The request is clipped to the bytes left. With size 100, position 90 and a 32-byte buffer,
  // only 10 bytes are asked for, and a reader reporting more is capped at 10.
  const auto wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size_ - position));
  try {
    const std::size_t got = reader_->read_at(static_cast<std::uint64_t>(position),
                                             std::as_writable_bytes(buffer.first(wanted)));
    return std::min(got, wanted);
  } catch (...) {
    return 0;  // a reader that throws has failed this read
  }
}

// archiveLevel decides whether an opening error concerns the archive itself or an output file;
// codes without a case default to damaged.
ErrorKind KindOf(int code, const std::string& extended, bool archiveLevel) {
  using namespace engine;
  switch (code) {
    case kMsgFileNotFound:
      return ErrorKind::open_failed;
    case kMsgErrorOpening:
      return archiveLevel ? ErrorKind::open_failed : ErrorKind::write_failed;
    case kMsgNotAnArchive:
    case kMsgUnsupportedArchive:
      return ErrorKind::not_an_archive;
    case kMsgNothingSelected:
      return ErrorKind::no_such_entry;
    case kMsgWrongPassword: case kMsgInvalidPassword: case kMsgPasswordFailed: case kMsgAesAuthFailed:
      return ErrorKind::wrong_password;
    case kMsgEventNotAssigned:
      // A missing event handler counts as a password failure only when the extended text names
      // OnGetPassword.
      return extended == "OnGetPassword" ? ErrorKind::wrong_password : ErrorKind::failed;
    case kMsgUnsupportedMethod: case 25328: case 27090: case 27091: case 27093: case 27110: case 27111:
      return ErrorKind::unsupported;
    case kMsgErrorWriting: case kMsgErrorClosing: case kMsgDiskFull: case kMsgInvalidFileName:
    case 25150: case 25157: case 25237:
      return ErrorKind::write_failed;
    case kMsgUserCanceled:
      return ErrorKind::cancelled;
    default:
      return ErrorKind::damaged;
  }
}

void Throw(ErrorKind kind, int code, const std::string& entry) {
  // Code 0 gives an empty text, so the message is then just the entry name followed by ": ", or
  // empty.
  std::string text = code != 0 ? engine::MessageText(code) : std::string();
  if (!entry.empty()) text = entry + ": " + text;
  throw Error(kind, code, text, entry);
}

EngineRun::EngineRun(const ArchiveAccess& access) {
  access.Aim(unzip_);
  // One thread by default; ToFolder may raise it from the options.
  unzip_.Threads = 1;
  unzip_.Passwords = access.passwords;
  // A library shows nothing: a decoder's failure reaches OnError as well.
  unzip_.OnShowMessage = [](const std::string&) {};
  unzip_.OnError = [this](engine::TUnZip&, const std::string& fileName, const std::string& extended,
                          const std::string&, int code) { Record(code, extended, fileName); };
  // A successful end clears this entry's earlier wrong_password records. A failed end records a
  // password failure when the entry was encrypted and its password failed, and a CRC failure
  // otherwise.
  unzip_.OnEnd = [this](engine::TUnZip& u, const std::string&, bool ok) {
    ended_ = true;
    if (ok) {
      // Passwords tried and rejected on the way to the one that fits are no failure.
      const std::string entry = Shown(u.StoredName());
      std::erase_if(failures_, [&](const Failure& f) { return f.entry == entry && f.kind == ErrorKind::wrong_password; });
      return;
    }
    const bool noPassword = u.Encrypted() && u.PasswordFailed();
    const int code = noPassword ? engine::kMsgPasswordFailed : engine::kMsgCrcFailed;
    failures_.push_back({noPassword ? ErrorKind::wrong_password : ErrorKind::damaged, code,
                         Shown(u.StoredName()), false});
  };
  // A split archive's volumes lie beside it; a missing one ends the run (named by the engine).
  unzip_.OnNextVolume = [](engine::TUnZip&, std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
  if (access.askPassword) {
    PasswordFn ask = access.askPassword;
    // The entry's name is passed with slashes; returning no value stops retrying for this entry.
    unzip_.OnGetPassword = [this, ask](engine::TUnZip& u, const std::string&, std::string& password,
                                       bool& tryAgain) {
      const std::optional<std::string> given = ask(Shown(u.StoredName()));
      tryAgain = given.has_value();
      if (given) password = *given;
    };
  }
  if (access.progress) {
    ProgressFn progress = access.progress;
    // A false return from the caller's progress marks the cancel as the caller's own, which Check
    // reports as cancelled before any other failure.
    unzip_.OnProgress = [this, progress](engine::TUnZip& u, std::uint8_t byFile, std::uint8_t byArchive) {
      if (!progress(Shown(u.StoredName()), byFile, byArchive)) {
        cancelledByCaller_ = true;
        u.SetCancel(true);
      }
    };
  }
  // Without a selection, everything.
  unzip_.EntryFilter = [](const std::string&) { return true; };
}

std::string EngineRun::Shown(const std::string& storedName) const {
  std::string name = storedName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void EngineRun::SelectOne(std::string_view name, std::size_t occurrence) {
  selectedName_ = std::string(name);
  // The filter counts matching names in the order the engine offers them and accepts only the
  // occurrence-th one. seen++ runs only on a name match because of &&, so with two "a.txt"
  // entries, occurrence 1 accepts the second.
  unzip_.EntryFilter = [wanted = selectedName_, occurrence, seen = std::size_t{0}](const std::string& stored) mutable {
    return SameName(stored, wanted) && seen++ == occurrence;
  };
}

void EngineRun::ToSink(SinkFn sink) {
  unzip_.SetOutputKind(engine::okCallback);
  unzip_.SetOnOutputData([this, sink = std::move(sink)](engine::TUnZip&, const std::uint8_t* data, std::uint32_t n) {
    // Once the sink has refused, later chunks are refused without calling it again.
    if (sinkRefused_) return false;
    if (sink(std::span(reinterpret_cast<const std::byte*>(data), n))) return true;
    sinkRefused_ = true;
    return false;
  });
}

void EngineRun::ToFolder(const std::string& nativeFolder, const ExtractOptions& options) {
  std::error_code ec;
  // Any error from creating the folder is discarded through ec.
  std::filesystem::create_directories(PathOf(nativeFolder), ec);
  unzip_.SetOutputKind(engine::okFile);
  unzip_.SetExtractDir(SystemPath(nativeFolder));
  unzip_.UseStoredDirs = options.use_folders;
  unzip_.Threads = std::max(1, options.threads);
  // Without overwrite, existing files are skipped, and the skip is noted so a single-entry Check
  // does not treat the missing read as damage.
  if (!options.overwrite) {
    unzip_.ConfirmOverwrites = true;
    unzip_.OnFileExists = [this](engine::TUnZip&, const std::string&, std::string&, engine::TOverwriteMode& mode) {
      mode = engine::omSkip;
      skipped_ = true;
    };
  }
}

int EngineRun::Run() { return unzip_.Extract(); }

void EngineRun::Record(int code, const std::string& extended, const std::string& fileName) {
  if (code == engine::kMsgLocalNameDiffers) return;  // a warning: the entry is still read
  // A failure is archive-level when neither the reported name nor the engine's current file name
  // is set; such failures carry no entry name.
  const bool archiveLevel = fileName.empty() && unzip_.FileName().empty();
  const std::string entry = archiveLevel ? std::string() : Shown(unzip_.StoredName().empty() ? fileName : unzip_.StoredName());
  failures_.push_back({KindOf(code, extended, archiveLevel), code, entry, archiveLevel});
}

// Order matters. First caller cancellation, then a refused sink, then the first entry-level
// failure. Next, for a single entry that never ended and was not skipped, the first failure that
// is not no_such_entry, else a header error. Last, archive-level open, not-an-archive or cancel
// failures.
void EngineRun::Check(bool single) const {
  if (cancelledByCaller_) Throw(ErrorKind::cancelled, engine::kMsgUserCanceled, selectedName_);
  if (sinkRefused_) Throw(ErrorKind::write_failed, engine::kMsgErrorWriting, selectedName_);
  for (const Failure& f : failures_)
    if (!f.archiveLevel) Throw(f.kind, f.code, f.entry);
  if (single && !ended_ && !skipped_) {
    // Nothing read and nothing said about the entry: the archive's own failure is the cause.
    for (const Failure& f : failures_)
      if (f.kind != ErrorKind::no_such_entry) Throw(f.kind, f.code, selectedName_);
    Throw(ErrorKind::damaged, engine::kMsgBadFileHeader, selectedName_);
  }
  // Other archive-level kinds, such as damage, do not throw here; ArchiveProblems lists them.
  for (const Failure& f : failures_)
    if (f.kind == ErrorKind::not_an_archive || f.kind == ErrorKind::open_failed || f.kind == ErrorKind::cancelled)
      Throw(f.kind, f.code);
}

// Gives the message text of each archive-level failure, in the order recorded.
std::vector<std::string> EngineRun::ArchiveProblems() const {
  std::vector<std::string> out;
  for (const Failure& f : failures_)
    if (f.archiveLevel) out.push_back(engine::MessageText(f.code));
  return out;
}

}  // namespace nq::api
