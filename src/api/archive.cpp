/*
 * Opens an archive from a path, a byte span or a caller's reader, reads its directory once into an
 * entry table, and serves lookups and reads from that table. Load aims a TUnKind at the access and
 * rejects what it cannot list. It then collects engine errors as warnings, fills the table entry
 * by entry and reads the trailing comment. Each read or extract builds a fresh EngineRun from the
 * stored access, selects an entry by name and occurrence, runs the engine, and lets Check turn
 * recorded failures into exceptions. Password and progress settings change only the access, so
 * they apply to runs started afterwards.
 */
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "api/archive_impl.h"
#include "api/engine_run.h"
#include "api/native_paths.h"
#include "archive/arc_type.h"
#include "archive/kind_dispatch.h"
#include "engine/unkind.h"
#include "engine/engine_messages.h"
#include "nq/archive.h"
#include "os/os.h"

namespace nq {
namespace {

using api::EngineRun;

// Reads the directory into the table; throws when the archive cannot be read at all.
std::unique_ptr<Archive::Impl> Load(api::ArchiveAccess access) {
  auto impl = std::make_unique<Archive::Impl>();
  impl->access = std::move(access);
  engine::TUnKind unzip;
  // Aim picks the source or the path and lets the component identify the archive, so ArchiveFile
  // and ArcType are read only after this call.
  impl->access.Aim(unzip);
  // An empty ArchiveFile after aiming is reported as file-not-found, with the access path attached
  // to the message.
  if (unzip.ArchiveFile().empty()) api::Throw(ErrorKind::open_failed, engine::kMsgFileNotFound, impl->access.path);
  if (unzip.ArcType() == archive::atFileOpenErr) api::Throw(ErrorKind::open_failed, engine::kMsgErrorOpening);
  // otherKind is true for a non-zip kind the component can read itself; such archives are listed
  // through ListKindEntries instead of the zip walk.
  const bool otherKind = !archive::IsZipFamily(unzip.ArcType()) && unzip.KindReadable();
  // A recognised kind that is neither zip nor readable is unsupported and gets a kind-specific
  // message; anything else falls through to the next check.
  if (!archive::IsZipFamily(unzip.ArcType()) && !otherKind && archive::IsRealKind(unzip.ArcType()))
    throw Error(ErrorKind::unsupported, engine::kMsgUnsupportedArchive, archive::UnsupportedKindMessage(unzip.ArcType()));
  // A zip-family type with no header flag found is treated the same as data that is no archive at
  // all.
  if (!otherKind && (!archive::IsZipFamily(unzip.ArcType()) || unzip.HeadFlag.Empty()))
    api::Throw(ErrorKind::not_an_archive, engine::kMsgNotAnArchive);
  std::vector<std::string>& warnings = impl->warnings;
  int openFailure = 0;
  // Engine errors during listing become warnings rather than exceptions. An opening failure is
  // also remembered and raised as open_failed after the walk. For other kinds the extended text is
  // added in parentheses.
  unzip.OnError = [&](engine::TUnZip&, const std::string& file, const std::string& extended, const std::string&, int code) {
    if (code == engine::kMsgErrorOpening || code == engine::kMsgFileNotFound) openFailure = code;
    std::string text = engine::MessageText(code);
    if (otherKind && !extended.empty()) text += " (" + extended + ")";
    warnings.push_back(file.empty() ? text : file + ": " + text);
  };
  // Accepts every stored name, so the walk visits each entry.
  unzip.EntryFilter = [](const std::string&) { return true; };
  api::EntryTable& table = impl->table;
  // The engine swallows what its scan throws: a failure to keep an entry is carried out here.
  std::exception_ptr keepFailure;
  // Only the first failure is kept: once it is set, later entries are ignored, and the cancel
  // stops the walk early.
  auto keep = [&](const engine::TEntryInfo& info) {
    if (keepFailure) return;
    try {
      table.Add(info);
    } catch (...) {
      keepFailure = std::current_exception();
      unzip.SetCancel(true);
    }
  };
  // The other kinds are walked once for their entries; a damage after some of them is a
  // warning, the entries before it stay readable.
  const bool listed = otherKind ? (unzip.ListKindEntries([&](const archive::KindEntry& e) { keep(unzip.InfoOf(e)); }), true)
                                : unzip.ForEachEntry([&](engine::TEntryInfo& info) { keep(info); });
  // Only a length_error is mapped to unsupported; any other kept exception, such as bad_alloc,
  // propagates out of Load unchanged.
  if (keepFailure) {
    try {
      std::rethrow_exception(keepFailure);
    } catch (const std::length_error& e) {
      throw Error(ErrorKind::unsupported, 0, std::string("the directory is too large to hold: ") + e.what());
    }
  }
  // ListKindEntries always counts as listed, so for other kinds only an opening failure raises
  // here; the zip walk can also fail by returning false.
  if (!listed || openFailure != 0)
    api::Throw(ErrorKind::open_failed, openFailure != 0 ? openFailure : engine::kMsgErrorOpening);
  // Finish is called once, after the last Add and before any lookup can reach the table.
  table.Finish();
  // The archive's comment follows its end record.
  const std::uint16_t length = unzip.EndRecord.CommentLength();
  // The comment is read only when the ending header was found; its length comes from the 16-bit
  // field of the end record, so it is at most 65535 bytes.
  if (length > 0 && unzip.HeadFlag.Contains(archive::htEnding)) {
    std::string comment(length, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(comment.data());
    std::size_t got = 0;
    // A source is read directly. A path is opened again here with deny-none sharing, and if that
    // open fails nothing is read and the comment ends up empty.
    if (impl->access.source) {
      got = impl->access.source->ReadAt(unzip.CommentPosition, std::span(bytes, length));
    } else {
      os::File file(impl->access.path, os::fmOpenRead | os::fmShareDenyNone);
      if (file.IsOpen()) got = archive::FileByteSource(file.Handle()).ReadAt(unzip.CommentPosition, std::span(bytes, length));
    }
    // A short read trims the comment to the bytes actually got, so a truncated file gives a
    // shorter comment rather than trailing zeros.
    comment.resize(got);
    impl->comment = std::move(comment);
  }
  return impl;
}

// Resolves a name case-sensitively to its table index, or throws no_such_entry naming the entry;
// the read and extract methods call this before building a run.
std::size_t Require(const Archive::Impl& impl, std::string_view name) {
  const auto index = impl.table.Find(name, false);
  if (!index) api::Throw(ErrorKind::no_such_entry, engine::kMsgNothingSelected, std::string(name));
  return *index;
}

}  // namespace

Error::Error(ErrorKind kind, int code, const std::string& message, std::string entry)
    : std::runtime_error(message), kind_(kind), code_(code), entry_(std::move(entry)) {}

const char* version() noexcept { return NQ_VERSION_STRING; }

std::string message_text(int code) { return engine::MessageText(code); }

// A path that is not a regular file, such as a directory or a missing file, is rejected before
// Load as file-not-found. The stored path is the absolute system form.
Archive Archive::open(const std::string& path) {
  api::ArchiveAccess access;
  std::error_code ec;
  access.path = api::SystemPath(path);
  if (!std::filesystem::is_regular_file(api::PathOf(path), ec))
    throw Error(ErrorKind::open_failed, engine::kMsgFileNotFound, path + ": " + engine::MessageText(engine::kMsgFileNotFound));
  return Archive(Load(std::move(access)));
}

Archive Archive::open(std::span<const std::byte> bytes) {
  api::ArchiveAccess access;
  access.source = std::make_shared<archive::SpanByteSource>(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  // The label names the memory source in engine messages, where there is no path.
  access.label = "(memory)";
  return Archive(Load(std::move(access)));
}

Archive Archive::open(std::shared_ptr<Reader> reader) {
  // A null reader is rejected before wrapping, because ReaderByteSource asks the reader for its
  // size in its constructor.
  if (!reader) throw Error(ErrorKind::invalid_argument, 0, "nq::Archive::open: no reader");
  api::ArchiveAccess access;
  access.source = std::make_shared<api::ReaderByteSource>(std::move(reader));
  access.label = "(reader)";
  return Archive(Load(std::move(access)));
}

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

std::size_t Archive::size() const { return impl_->table.Size(); }
Entry Archive::entry(std::size_t index) const { return impl_->table.Get(index); }

// Builds a snapshot by copying each entry through entry(i), with room reserved up front.
std::vector<Entry> Archive::entries() const {
  std::vector<Entry> all;
  all.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) all.push_back(entry(i));
  return all;
}

std::string Archive::comment() const { return impl_->comment; }
std::vector<std::string> Archive::warnings() const { return impl_->warnings; }

std::optional<std::size_t> Archive::find(std::string_view name, bool ignore_case) const {
  return impl_->table.Find(name, ignore_case);
}

// Occurrence tells which of several entries sharing this name the index means, so SelectOne reads
// that one rather than the first match; Check(true) then requires that the single entry was
// actually read.
void Archive::read_to(std::string_view name, const SinkFn& sink) {
  const std::size_t index = Require(*impl_, name);
  EngineRun run(impl_->access);
  run.SelectOne(name, impl_->table.Occurrence(index));
  run.ToSink(sink);
  run.Run();
  run.Check(true);
}

std::string Archive::read(std::string_view name) {
  std::string out;
  read_to(name, [&out](std::span<const std::byte> data) {
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
    return true;
  });
  return out;
}

// Checks the index itself and throws out_of_range, which the C layer maps to an argument error; it
// then selects by stored name and occurrence like read_to.
std::vector<std::byte> Archive::read_bytes(std::size_t index) {
  if (index >= size()) throw std::out_of_range("nq::Archive: no entry at this index");
  const std::string name(impl_->table.Name(index));
  std::vector<std::byte> out;
  EngineRun run(impl_->access);
  run.SelectOne(name, impl_->table.Occurrence(index));
  run.ToSink([&out](std::span<const std::byte> data) {
    out.insert(out.end(), data.begin(), data.end());
    return true;
  });
  run.Run();
  run.Check(true);
  return out;
}

// Returns the entry's stored data as a string; for a link entry that data is taken as its target.
std::string Archive::link_target(std::string_view name) { return read(name); }

void Archive::extract(std::string_view name, const std::string& folder, const ExtractOptions& options) {
  const std::size_t index = Require(*impl_, name);
  EngineRun run(impl_->access);
  run.SelectOne(name, impl_->table.Occurrence(index));
  run.ToFolder(folder, options);
  run.Run();
  run.Check(true);
}

// With no SelectOne, the run's filter accepts every entry. Check(false) drops the single-entry
// rule, and the engine's count of written files is returned.
std::size_t Archive::extract_all(const std::string& folder, const ExtractOptions& options) {
  EngineRun run(impl_->access);
  run.ToFolder(folder, options);
  const int written = run.Run();
  run.Check(false);
  return static_cast<std::size_t>(written);
}

// These change only the stored access; each run copies them when it is built, so a run already
// going keeps the settings it started with.
void Archive::set_passwords(std::vector<std::string> passwords) { impl_->access.passwords = std::move(passwords); }
void Archive::set_password_callback(PasswordFn callback) { impl_->access.askPassword = std::move(callback); }
void Archive::set_progress(ProgressFn callback) { impl_->access.progress = std::move(callback); }

}  // namespace nq
