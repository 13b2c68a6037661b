// The C API: handles over nq::Archive and nq::EntryStream; every exception becomes a status
// and a message kept in the handle.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "nequatra.h"
#include "nq/archive.h"

// Owns the Archive plus the storage behind pointers handed to C callers: message for
// nq_error_message, current for the strings in the last nq_entry_info, and comment for
// nq_archive_comment. Each stays valid until a call that overwrites it, or nq_close.
struct nq_archive {
  explicit nq_archive(nq::Archive a) : archive(std::move(a)) {}
  nq::Archive archive;
  std::string message;
  int code = 0;
  nq::Entry current;  // what the last nq_entry_info points into
  std::string comment;
};

// A stream handle keeps only a message; stream failures report no engine code.
struct nq_stream {
  explicit nq_stream(nq::EntryStream s) : stream(std::move(s)) {}
  nq::EntryStream stream;
  std::string message;
};

namespace {

// Maps each library error kind to its C status; kinds without a case here become NQ_ERR_FAILED.
int StatusOf(nq::ErrorKind kind) {
  switch (kind) {
    case nq::ErrorKind::open_failed: return NQ_ERR_OPEN;
    case nq::ErrorKind::not_an_archive: return NQ_ERR_NOT_AN_ARCHIVE;
    case nq::ErrorKind::no_such_entry: return NQ_ERR_NO_SUCH_ENTRY;
    case nq::ErrorKind::wrong_password: return NQ_ERR_WRONG_PASSWORD;
    case nq::ErrorKind::damaged: return NQ_ERR_DAMAGED;
    case nq::ErrorKind::unsupported: return NQ_ERR_UNSUPPORTED;
    case nq::ErrorKind::write_failed: return NQ_ERR_WRITE;
    case nq::ErrorKind::cancelled: return NQ_ERR_CANCELLED;
    case nq::ErrorKind::invalid_argument: return NQ_ERR_ARGUMENT;
    default: return NQ_ERR_FAILED;
  }
}

// Runs body, turning what it throws into a status; message and code receive the failure.
template <typename Body>
int Guard(std::string* message, int* code, Body&& body) {
  // Status starts as failed, so a caught exception without its own mapping, such as a plain
  // std::exception, reports NQ_ERR_FAILED.
  int status = NQ_ERR_FAILED;
  int engineCode = 0;
  std::string text;
  try {
    body();
    status = NQ_OK;
  } catch (const nq::Error& e) {
    status = StatusOf(e.kind());
    engineCode = e.code();
    text = e.what();
  } catch (const std::bad_alloc&) {
    status = NQ_ERR_NO_MEMORY;
    text = "out of memory";
  } catch (const std::out_of_range& e) {
    status = NQ_ERR_ARGUMENT;
    text = e.what();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown failure";
  }
  // On success, message and code are left untouched, so the handle still shows the last failure
  // until another one replaces it.
  if (status != NQ_OK) {
    if (message) *message = text;
    if (code) *code = engineCode;
  }
  return status;
}

// A null handle returns NQ_ERR_ARGUMENT with no message, since there is nowhere to store one.
int OnArchive(nq_archive* a, auto&& body) {
  if (!a) return NQ_ERR_ARGUMENT;
  return Guard(&a->message, &a->code, body);
}

// Opening has no handle yet, so the failure goes to the caller's nq_error; *out is nulled first so
// a failed open never leaves a stale pointer.
int Open(nq_archive** out, nq_error* error, auto&& make) {
  if (!out) return NQ_ERR_ARGUMENT;
  *out = nullptr;
  std::string message;
  int code = 0;
  const int status = Guard(&message, &code, [&] { *out = new nq_archive(make()); });
  if (error) {
    error->status = status;
    // On success the nq_error is cleared to code 0 and an empty message.
    error->code = status == NQ_OK ? 0 : code;
    const std::string text = status == NQ_OK ? std::string() : message;
    // snprintf cuts a long message to the fixed buffer and terminates it.
    std::snprintf(error->message, sizeof error->message, "%s", text.c_str());
  }
  return status;
}

// The entry is moved into the handle first and the info points into that copy, so name, method and
// comment stay valid only until the next Fill or nq_close.
void Fill(nq_archive* a, nq::Entry entry, nq_entry_info* info) {
  a->current = std::move(entry);
  const nq::Entry& e = a->current;
  info->index = e.index;
  info->name = e.name.c_str();
  info->size = e.size;
  info->packed_size = e.packed_size;
  info->crc32 = e.crc32;
  info->method_id = e.method_id;
  info->method = e.method.c_str();
  // mtime becomes whole seconds since the clock's epoch; duration_cast drops any fraction toward
  // zero.
  info->mtime = std::chrono::duration_cast<std::chrono::seconds>(e.mtime.time_since_epoch()).count();
  info->mode = e.mode;
  info->external_attributes = e.external_attributes;
  info->is_folder = e.is_folder;
  info->is_symlink = e.is_symlink;
  info->encryption = static_cast<int>(e.encryption);
  info->comment = e.comment.c_str();
}

// Adapts a C read callback to nq::Reader; a negative return from the callback counts as failure
// and is reported as zero bytes read.
class CallbackReader : public nq::Reader {
 public:
  CallbackReader(std::uint64_t size, nq_read_at_fn fn, void* user) : size_(size), fn_(fn), user_(user) {}
  std::uint64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    const std::int64_t got = fn_(user_, offset, buffer.data(), buffer.size());
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }

 private:
  std::uint64_t size_;
  nq_read_at_fn fn_;
  void* user_;
};

// Records an argument error on an existing handle; callers use it only when the handle is
// non-null, and leave a null handle to OnArchive.
int Missing(nq_archive* a, const char* what) {
  a->message = std::string("argument missing: ") + what;
  a->code = 0;
  return NQ_ERR_ARGUMENT;
}

int CopyOut(const std::string& bytes, void** data, std::size_t* size) {
  // At least one byte is allocated, so an empty entry still yields a non-null pointer for nq_free,
  // with size set to 0.
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  // Thrown inside the guard, this becomes NQ_ERR_NO_MEMORY.
  if (!copy) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  *data = copy;
  *size = bytes.size();
  return NQ_OK;
}

}  // namespace

extern "C" {

const char* nq_version(void) { return NQ_VERSION_STRING; }

const char* nq_status_text(int status) {
  switch (status) {
    case NQ_OK: return "OK";
    case NQ_ERR_OPEN: return "the archive cannot be opened";
    case NQ_ERR_NOT_AN_ARCHIVE: return "not a ZIP archive";
    case NQ_ERR_NO_SUCH_ENTRY: return "no such entry";
    case NQ_ERR_WRONG_PASSWORD: return "wrong password";
    case NQ_ERR_DAMAGED: return "damaged data";
    case NQ_ERR_UNSUPPORTED: return "unsupported";
    case NQ_ERR_WRITE: return "write failed";
    case NQ_ERR_CANCELLED: return "cancelled";
    case NQ_ERR_ARGUMENT: return "invalid argument";
    case NQ_ERR_NO_MEMORY: return "out of memory";
    default: return "failed";
  }
}

int nq_open_path(const char* path, nq_archive** archive, nq_error* error) {
  if (!path) return NQ_ERR_ARGUMENT;
  return Open(archive, error, [&] { return nq::Archive::open(std::string(path)); });
}

int nq_open_memory(const void* data, size_t size, nq_archive** archive, nq_error* error) {
  // A null pointer is accepted only with size 0, giving an empty span.
  if (!data && size != 0) return NQ_ERR_ARGUMENT;
  return Open(archive, error, [&] {
    return nq::Archive::open(std::span(static_cast<const std::byte*>(data), size));
  });
}

// The caller's size becomes the source's total length; ReaderByteSource clips every read to it.
int nq_open_reader(uint64_t size, nq_read_at_fn read_at, void* user, nq_archive** archive, nq_error* error) {
  if (!read_at) return NQ_ERR_ARGUMENT;
  return Open(archive, error, [&] { return nq::Archive::open(std::make_shared<CallbackReader>(size, read_at, user)); });
}

void nq_close(nq_archive* archive) { delete archive; }

const char* nq_error_message(const nq_archive* archive) { return archive ? archive->message.c_str() : ""; }
int nq_error_code(const nq_archive* archive) { return archive ? archive->code : 0; }

size_t nq_entry_count(const nq_archive* archive) { return archive ? archive->archive.size() : 0; }

int nq_entry_at(nq_archive* archive, size_t index, nq_entry_info* info) {
  return OnArchive(archive, [&] {
    if (!info) throw nq::Error(nq::ErrorKind::invalid_argument, 0, "argument missing: info");
    Fill(archive, archive->archive.entry(index), info);
  });
}

int nq_find_entry(nq_archive* archive, const char* name, int ignore_case, nq_entry_info* info) {
  return OnArchive(archive, [&] {
    if (!name || !info) throw nq::Error(nq::ErrorKind::invalid_argument, 0, "argument missing: name or info");
    const auto index = archive->archive.find(name, ignore_case != 0);
    // find reports no engine code, so the error is built here with a fixed code and the name given
    // as the entry.
    if (!index) throw nq::Error(nq::ErrorKind::no_such_entry, 27002, std::string(name) + ": no such entry", name);
    Fill(archive, archive->archive.entry(*index), info);
  });
}

const char* nq_archive_comment(const nq_archive* archive) {
  if (!archive) return "";
  auto* a = const_cast<nq_archive*>(archive);
  // The comment is copied into the handle so that the returned pointer stays valid until the next
  // call or nq_close.
  a->comment = a->archive.comment();
  return a->comment.c_str();
}

int nq_read(nq_archive* archive, const char* name, void** data, size_t* size) {
  // Missing arguments are recorded on the handle before the guard; with a null handle, OnArchive
  // returns the argument error instead.
  if (archive && (!name || !data || !size)) return Missing(archive, "name, data or size");
  return OnArchive(archive, [&] { CopyOut(archive->archive.read(name), data, size); });
}

int nq_read_index(nq_archive* archive, size_t index, void** data, size_t* size) {
  if (archive && (!data || !size)) return Missing(archive, "data or size");
  return OnArchive(archive, [&] {
    const std::vector<std::byte> bytes = archive->archive.read_bytes(index);
    // The bytes are copied into a string and then into malloc'd memory, which the caller releases
    // with nq_free.
    CopyOut(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), data, size);
  });
}

void nq_free(void* data) { std::free(data); }

int nq_read_to(nq_archive* archive, const char* name, nq_sink_fn sink, void* user) {
  if (archive && (!name || !sink)) return Missing(archive, "name or sink");
  return OnArchive(archive, [&] {
    // The C sink returns nonzero to continue. Zero refuses the data, and the run then reports a
    // write failure.
    archive->archive.read_to(name, [&](std::span<const std::byte> data) { return sink(user, data.data(), data.size()) != 0; });
  });
}

int nq_stream_open(nq_archive* archive, const char* name, nq_stream** stream) {
  if (archive && (!name || !stream)) return Missing(archive, "name or stream");
  // The new stream handle belongs to the caller and is released with nq_stream_close.
  return OnArchive(archive, [&] { *stream = new nq_stream(archive->archive.open_entry(name)); });
}

int nq_stream_read(nq_stream* stream, void* buffer, size_t size, size_t* got) {
  // got is zeroed before the read so a failure reports no bytes; errors go to the stream handle's
  // message.
  if (!stream || (!buffer && size != 0) || !got) return NQ_ERR_ARGUMENT;
  *got = 0;
  return Guard(&stream->message, nullptr, [&] { *got = stream->stream.read(buffer, size); });
}

const char* nq_stream_error_message(const nq_stream* stream) { return stream ? stream->message.c_str() : ""; }
void nq_stream_close(nq_stream* stream) { delete stream; }

int nq_extract(nq_archive* archive, const char* name, const char* folder, int overwrite) {
  if (archive && (!name || !folder)) return Missing(archive, "name or folder");
  return OnArchive(archive, [&] {
    nq::ExtractOptions options;
    options.overwrite = overwrite != 0;
    archive->archive.extract(name, folder, options);
  });
}

int nq_extract_all(nq_archive* archive, const char* folder, int overwrite, size_t* written) {
  if (archive && !folder) return Missing(archive, "folder");
  return OnArchive(archive, [&] {
    nq::ExtractOptions options;
    options.overwrite = overwrite != 0;
    const std::size_t n = archive->archive.extract_all(folder, options);
    // written is optional and is set only after extract_all returns without throwing.
    if (written) *written = n;
  });
}

int nq_set_passwords(nq_archive* archive, const char* const* passwords, size_t count) {
  // Null entries in the array are skipped, so the stored list can be shorter than count.
  if (archive && !passwords && count != 0) return Missing(archive, "passwords");
  return OnArchive(archive, [&] {
    std::vector<std::string> list;
    for (size_t i = 0; i < count; ++i)
      if (passwords[i]) list.emplace_back(passwords[i]);
    archive->archive.set_passwords(std::move(list));
  });
}

int nq_set_password_callback(nq_archive* archive, nq_password_fn callback, void* user) {
  return OnArchive(archive, [&] {
    if (!callback) {
      archive->archive.set_password_callback({});
      return;
    }
    archive->archive.set_password_callback([callback, user](std::string_view entry) -> std::optional<std::string> {
      // The callback writes into a zeroed 1024-byte buffer, and the last byte is forced to zero,
      // so answers are cut at 1023 characters. A zero return declines, and the run then stops
      // asking for that entry.
      char buffer[1024] = {};
      const std::string name(entry);
      if (!callback(user, name.c_str(), buffer, sizeof buffer)) return std::nullopt;
      buffer[sizeof buffer - 1] = '\0';
      return std::string(buffer);
    });
  });
}

int nq_set_progress_callback(nq_archive* archive, nq_progress_fn callback, void* user) {
  return OnArchive(archive, [&] {
    if (!callback) {
      archive->archive.set_progress({});
      return;
    }
    archive->archive.set_progress([callback, user](std::string_view entry, int file, int total) {
      const std::string name(entry);
      // A zero return from the C callback asks the run to cancel.
      return callback(user, name.c_str(), file, total) != 0;
    });
  });
}

}  // extern "C"
