// One reader per archive kind other than ZIP (TAR, gzip, CAB, LHA, ARJ, ZOO, ARC, ...), behind
// one interface. A reader only parses its kind's records and decodes its entries' data: it
// hands each entry's description and bytes to the engine, which alone decides names, paths,
// link safety, modes, times, overwriting, events and the writing of files.
//
// The engine walks a reader like this:
//
//   KindEntry entry;
//   while (reader->NextEntry(entry)) {
//     if (selected(entry)) result = reader->ReadData(sink, password);   // or skip it
//   }
//   if (reader->EndState().Failure != KindFailure::None) ... the archive is damaged
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/arc_type.h"
#include "archive/byte_source.h"

namespace nq::archive {

// What one entry is, as its records describe it. Everything a kind does not record keeps its
// "not known" value.
struct KindEntry {
  enum class Type : std::uint8_t { File, Folder, Symlink, Hardlink };

  std::string Name;        // the stored path, '/' between its parts, converted to UTF-8
  Type EntryType = Type::File;
  std::string LinkTarget;  // Symlink: the target as stored; Hardlink: the stored path it names
  std::int64_t Size = -1;        // uncompressed size; -1 when the records do not say (a stream)
  std::int64_t PackedSize = -1;  // compressed size; -1 when unknown or shared (a solid folder)
  std::string Method;      // as listings name it: "lh5", "MSZIP", "crunched", "stored", ...
  bool Encrypted = false;  // needs a password (ARJ's garbled entries, ...)

  bool HasUnixMode = false;
  std::uint32_t UnixMode = 0;  // st_mode as stored: type and permission bits
  bool HasDosAttributes = false;
  std::uint32_t DosAttributes = 0;  // FILE_ATTRIBUTE_* bits
  bool HasTime = false;          // an exact modification time
  std::int64_t MTime = 0;        // seconds since 1970-01-01 UTC
  std::uint32_t MNanos = 0;
  bool HasDosTime = false;       // a DOS date and time (local time), when that is all there is
  std::uint32_t DosDateTime = 0;
  bool HasOwner = false;
  std::uint32_t Uid = 0, Gid = 0;
  std::string OwnerName, GroupName;
  std::string Comment;

  bool HasCrc32 = false;  // the stored checksum, for listings (ReadData checks it itself)
  std::uint32_t Crc32 = 0;
};

// Why an entry's data or the archive's records could not be read.
enum class KindFailure : std::uint8_t {
  None,
  Truncated,          // the archive ends inside a record or an entry's data
  Damaged,            // a record or the compressed data make no sense
  BadChecksum,        // the data decode but their CRC (or size) is not the stored one
  UnsupportedMethod,  // a method this engine does not decode (Message names it)
  NeedPassword,       // encrypted and no password given
  WrongPassword,
  MissingVolume,      // the next file of a set could not be opened
  Cancelled,          // the sink refused more bytes because the run was cancelled
  WriteFailed,        // the sink refused more bytes because writing failed
};

struct KindResult {
  KindFailure Failure = KindFailure::None;
  std::string Message;  // what went wrong, for the user (empty when Failure is None)
  bool Ok() const { return Failure == KindFailure::None; }
};

// Where a reader puts the current entry's bytes, in order.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // False stops the entry: the write failed (WriteFailed) or the run was cancelled (Cancelled,
  // when Cancelled() says so). The reader then returns at once with that failure.
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
  virtual bool Cancelled() const { return false; }
};

class KindReader {
 public:
  virtual ~KindReader() = default;

  // The next entry's description; false at the end of the archive or when its records cannot
  // be read any further (EndState then says why). Skips the current entry's data when
  // ReadData was not called for it.
  virtual bool NextEntry(KindEntry& entry) = 0;

  // Decodes the current entry's data into sink and checks them (CRC, size) as the kind allows.
  // At most once per entry. Folders and links have no data.
  virtual KindResult ReadData(EntrySink& sink, std::string_view password) = 0;

  // After NextEntry returned false: None at a clean end, else why the walk stopped.
  virtual KindResult EndState() const = 0;
};

// What a reader may ask of its host.
struct KindHost {
  // Opens another file of a set (CAB's next cabinet, ARJ's next volume): name is what the
  // archive records or the set's naming gives, index counts from 1 for the second file. Null
  // when the host cannot give it (the reader then fails with MissingVolume).
  std::function<std::unique_ptr<ByteSource>(const std::string& name, int index)> OpenVolume;
  // The archive file's own name (for the set's naming), as the host knows it.
  std::string ArchiveName;
};

}  // namespace nq::archive
