// nq::Archive: reading ZIP archives (and TAR and compressed files) with the Nequatra engine.
//
//   nq::Archive zip = nq::Archive::open("data.zip");
//   std::string text = zip.read("docs/readme.txt");
//
// Every method ZIP writers use is read: stored, shrunk, reduced, imploded, deflated, Deflate64,
// bzip2, LZMA, xz, Zstandard, PPMd, with the traditional cipher or WinZip AES.
//
// Other kinds are opened by what their bytes are, whatever their names: TAR (v7, ustar, GNU,
// pax), TAR inside gzip, .Z, bzip2, xz, Zstandard or lzip, and such a compressed file alone
// (one entry). Their entries are read front to back: each read walks the archive again.
// A kind that is recognised but not read throws ErrorKind::unsupported, naming the kind.
//
// Errors are thrown as nq::Error, which carries the engine's message number and text and an
// ErrorKind; nothing fails in silence.
//
// Threads: one Archive is used by one thread at a time (an EntryStream counts as a use of its
// archive until it ends or is destroyed). Separate Archive objects, on the same archive or not,
// may be used on separate threads at the same time. Callbacks run on the calling thread, except
// an EntryStream's decoding, which runs on a helper thread of the stream.
#ifndef NQ_ARCHIVE_H
#define NQ_ARCHIVE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "nq/export.h"
#include "nq/version.h"

namespace nq {

enum class ErrorKind {
  open_failed,     // the archive file is missing or cannot be opened
  not_an_archive,  // the file is not an archive of a kind the engine knows
  no_such_entry,   // no entry has the name asked for
  wrong_password,  // no password given fits an encrypted entry (or none was given)
  damaged,         // damaged data or records (CRC, bad block, impossible sizes, ...)
  unsupported,     // a compression method or feature the engine does not read
  write_failed,    // a file or folder could not be written, or the name is refused as unsafe
  cancelled,       // the progress callback asked to stop
  invalid_argument,
  failed,          // anything else the engine reported
};

class NQ_API Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, int code, const std::string& message, std::string entry = {});
  ErrorKind kind() const noexcept { return kind_; }
  // The engine's message number (for example 25151 "File fails CRC check"); 0 when none.
  int code() const noexcept { return code_; }
  // The entry concerned, when there is one.
  const std::string& entry() const noexcept { return entry_; }

 private:
  ErrorKind kind_;
  int code_;
  std::string entry_;
};

enum class Encryption { none, zip_crypto, aes128, aes192, aes256 };

struct Entry {
  std::size_t index = 0;           // position in the central directory
  std::string name;                // UTF-8, "/" separators, as stored (folders end with "/")
  std::uint64_t size = 0;          // uncompressed
  std::uint64_t packed_size = 0;   // compressed (with an encryption header)
  std::uint32_t crc32 = 0;
  std::uint16_t method_id = 0;     // the ZIP method number (for AES: the real method)
  std::string method;              // "store", "deflate", "deflate64", "bzip2", "lzma", ...
  std::chrono::system_clock::time_point mtime;  // the stored DOS time, read as UTC
  std::uint32_t mode = 0;          // POSIX mode bits when the writer kept them, else 0
  std::uint32_t external_attributes = 0;
  bool is_folder = false;
  bool is_symlink = false;         // its data are the link's target (see Archive::link_target)
  Encryption encryption = Encryption::none;
  std::string comment;
};

// A caller's random-access reader: the archive's size and reads at a position. read_at
// returns the count read (less only at the end, 0 on failure); it is called on one thread at
// a time.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual std::uint64_t size() const = 0;
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::byte> buffer) = 0;
};

// Progress: the entry being read, its share done and the whole operation's (0 to 100).
// Returning false cancels the operation (it then throws Error with ErrorKind::cancelled).
using ProgressFn = std::function<bool(std::string_view entry, int entry_percent, int total_percent)>;
// Asked for a password when none of the list fits; std::nullopt gives up.
using PasswordFn = std::function<std::optional<std::string>(std::string_view entry)>;
// Receives an entry's data block by block; false stops (write_failed).
using SinkFn = std::function<bool(std::span<const std::byte> data)>;

struct ExtractOptions {
  bool overwrite = true;     // false: existing files are left alone
  bool use_folders = true;   // false: every file goes straight into the target folder
  int threads = 1;           // more lets large entries and trees decode on worker threads
};

class EntryStream;

class NQ_API Archive {
 public:
  // Opens and reads the central directory. Throws Error (open_failed, not_an_archive).
  static Archive open(const std::string& path);
  // The bytes are read in place, never copied: they must outlive the Archive.
  static Archive open(std::span<const std::byte> bytes);
  static Archive open(std::shared_ptr<Reader> reader);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  std::size_t size() const;              // number of entries
  Entry entry(std::size_t index) const;  // throws std::out_of_range
  std::vector<Entry> entries() const;    // all of them (builds every Entry: mind big archives)
  std::string comment() const;           // the archive's comment
  // Problems found in the directory that did not stop the reading (text per problem).
  std::vector<std::string> warnings() const;

  // Exact lookup: "/" separators, case-sensitive unless ignore_case (ASCII letters).
  std::optional<std::size_t> find(std::string_view name, bool ignore_case = false) const;
  bool contains(std::string_view name, bool ignore_case = false) const { return find(name, ignore_case).has_value(); }

  // The whole entry in memory. Throws Error (no_such_entry, wrong_password, damaged, ...).
  std::string read(std::string_view name);
  std::vector<std::byte> read_bytes(std::size_t index);
  // The entry block by block into sink.
  void read_to(std::string_view name, const SinkFn& sink);
  // A pull stream over the entry.
  EntryStream open_entry(std::string_view name);
  // A symbolic link's target (its data).
  std::string link_target(std::string_view name);

  // Extracts below folder (created when missing) with every safety rule of nqunzip: no
  // name escapes the folder, links included. extract_all returns the files written and
  // throws the first failure after doing all it can.
  void extract(std::string_view name, const std::string& folder, const ExtractOptions& options = {});
  std::size_t extract_all(const std::string& folder, const ExtractOptions& options = {});

  void set_passwords(std::vector<std::string> passwords);
  void set_password_callback(PasswordFn callback);
  void set_progress(ProgressFn callback);

  struct Impl;

 private:
  explicit Archive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Reads one entry as it is decoded. read returns the count read, 0 at the end; a failure is
// thrown (Error) by the read that meets it.
class NQ_API EntryStream {
 public:
  EntryStream(EntryStream&&) noexcept;
  EntryStream& operator=(EntryStream&&) noexcept;
  ~EntryStream();  // stops the decoding when the entry was not read to its end

  std::size_t read(std::span<std::byte> buffer);
  std::size_t read(void* buffer, std::size_t size) {
    return read(std::span<std::byte>(static_cast<std::byte*>(buffer), size));
  }
  const Entry& entry() const;

  struct Impl;

 private:
  friend class Archive;
  explicit EntryStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The library's version string, as NQ_VERSION_STRING of the library actually loaded.
NQ_API const char* version() noexcept;
// The text of an engine message number.
NQ_API std::string message_text(int code);

}  // namespace nq

#endif
