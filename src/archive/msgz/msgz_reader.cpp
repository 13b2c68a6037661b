/*
 * Reads InstallShield Z archives. ReadTable checks the header, reads the folder records at the
 * table offset and then the file records. It gives each file a data offset by adding up the packed
 * sizes from byte 255. MsGzReader hands out those entries in order and decodes each one with DCL
 * implode through a SinkDecoderContext. A fault in the table stops parsing, but the files read
 * before it are still listed. The fault is reported by EndState only after the last of them has
 * been returned.
 */
#include "archive/msgz/msgz_reader.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "archive/le_read.h"
#include "archive/sink_decoder_context.h"
#include "codecs/dcl/dcl_decoder.h"
#include "os/os.h"

namespace nq::archive {
namespace {

// The first file's data start at this fixed offset, right after the header. The table must not
// start before it.
constexpr std::int64_t kDataStart = 255;
constexpr std::size_t kFolderRecord = 4;   // file count, record size, then the name
constexpr std::size_t kFileRecord = 0x1E;  // fixed part, then the name

struct MsGzFile {
  KindEntry Entry;
  std::int64_t DataAt = 0;
};

// Backslashes become '/'. A name in pure ASCII is kept as it is; any other name is converted from
// os::AnsiCodePage().
std::string ToUtf8Name(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
  return ascii ? s : os::ToUtf8(s, os::AnsiCodePage());
}

class MsGzReader : public KindReader {
 public:
  MsGzReader(std::unique_ptr<ByteSource> source, std::vector<MsGzFile> files, KindResult end)
      : source_(std::move(source)), files_(std::move(files)), end_(std::move(end)) {}

  // Selecting an entry clears read_, which allows exactly one ReadData call per entry.
  bool NextEntry(KindEntry& entry) override {
    if (next_ >= files_.size()) return false;
    current_ = next_++;
    read_ = false;
    entry = files_[current_].Entry;
    return true;
  }

  KindResult ReadData(EntrySink& sink, std::string_view) override {
    // Reading twice, or before the first NextEntry (current_ is still SIZE_MAX), is refused.
    if (current_ >= files_.size() || read_) return {KindFailure::Damaged, "no entry to read"};
    read_ = true;
    const MsGzFile& f = files_[current_];
    std::int64_t at = f.DataAt;
    const std::int64_t end = f.DataAt + f.Entry.PackedSize;
    if (end > source_->Size())
      return {KindFailure::Truncated, "the archive ends inside a file's data"};
    SinkDecoderContext* self = nullptr;
    SinkDecoderContext ctx(
        [&](std::uint8_t* buffer, std::uint32_t count) -> std::uint32_t {
          // Reads are clamped to this file's end, so the decoder cannot run on into the next
          // file's stream.
          const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, end - at));
          const std::size_t got = source_->ReadAt(at, std::span(buffer, n));
          at += static_cast<std::int64_t>(got);
          return static_cast<std::uint32_t>(got);
        },
        [&](const std::uint8_t* data, std::uint32_t count) {
          if (sink.Write(data, count)) return true;
          self->Stop = sink.Cancelled() ? KindFailure::Cancelled : KindFailure::WriteFailed;
          return false;
        });
    self = &ctx;
    return ctx.Decode(0, f.Entry.PackedSize, -1, codecs::DecodeDclImplode);
  }

  // The table's fault, if any, is reported only once every listed file has been handed out.
  KindResult EndState() const override { return next_ >= files_.size() ? end_ : KindResult{}; }

 private:
  std::unique_ptr<ByteSource> source_;
  std::vector<MsGzFile> files_;
  KindResult end_;
  std::size_t next_ = 0, current_ = SIZE_MAX;
  bool read_ = false;
};

// Reads the table; the files read before a fault are kept, the fault goes to end.
std::vector<MsGzFile> ReadTable(ByteSource& source, KindResult& end) {
  std::vector<MsGzFile> files;
  const std::int64_t size = source.Size();
  std::array<std::uint8_t, 0x33> h{};
  // When the 0x33-byte header cannot be read or the signature differs, no files are listed. If the
  // first byte matches the signature's lowest byte, the file counts as truncated; otherwise it
  // counts as damaged.
  if (!source.ReadExactAt(0, h) || Le32(h, 0) != 0x8C655D13) {
    end = {h[0] == 0x13 ? KindFailure::Truncated : KindFailure::Damaged,
           "not an InstallShield Z archive"};
    return files;
  }
  const std::uint16_t fileCount = Le16(h, 0x0C);
  const std::int64_t tableAt = Le32(h, 0x29);
  const std::uint16_t folderCount = Le16(h, 0x31);
  // The table must lie between the end of the header and the end of the file.
  if (tableAt < kDataStart || tableAt > size) {
    end = {KindFailure::Truncated, "the archive ends before its table of files"};
    return files;
  }
  struct Folder {
    std::string name;
    std::uint16_t files;
  };
  std::vector<Folder> folders;
  std::int64_t at = tableAt;
  for (std::uint16_t i = 0; i < folderCount; ++i) {
    std::array<std::uint8_t, 4 + 256> r{};
    const std::size_t got = source.ReadAt(at, r);
    const std::uint16_t recordSize = Le16(r, 2);
    // Each folder record holds its file count at offset 0 and its size at offset 2. The size must
    // cover at least the 4 fixed bytes plus one name byte, and the record must end within the
    // file.
    if (got < kFolderRecord || recordSize < kFolderRecord + 1 || at + recordSize > size) {
      end = {got < kFolderRecord || at + recordSize > size ? KindFailure::Truncated
                                                           : KindFailure::Damaged,
             "a folder record of the table is damaged"};
      return files;
    }
    // The name ends at the first NUL or at the record's end, and never goes past the 260 bytes
    // read.
    const std::size_t limit = std::min<std::size_t>(got, recordSize);
    const auto nul =
        std::find(r.begin() + kFolderRecord, r.begin() + static_cast<std::ptrdiff_t>(limit), 0);
    folders.push_back({ToUtf8Name(std::string(r.begin() + kFolderRecord, nul)), Le16(r, 0)});
    at += recordSize;
  }
  std::size_t folder = 0, inFolder = 0;
  std::int64_t dataAt = kDataStart;
  for (std::uint16_t i = 0; i < fileCount; ++i) {
    std::array<std::uint8_t, kFileRecord + 256> r{};
    const std::size_t got = source.ReadAt(at, r);
    const std::uint16_t recordSize = Le16(r, 0x17);
    // The name length at 0x1D is used only when that byte was actually read.
    const std::size_t nameLength = got > 0x1D ? r[0x1D] : 0;
    if (got < kFileRecord || at + recordSize > size) {
      end = {KindFailure::Truncated, "the archive ends inside its table of files"};
      return files;
    }
    // The record must hold the fixed 0x1E bytes plus the name. For example, a 12-byte name needs a
    // record size of at least 42.
    if (recordSize < kFileRecord + nameLength) {
      end = {KindFailure::Damaged, "a file record of the table is damaged"};
      return files;
    }
    // Files are assigned to folders in table order, each folder taking as many files as its count.
    // With counts 2, 0 and 1, files 0 and 1 go to folder 0 and file 2 goes to folder 2. Files
    // beyond the counted ones get no folder prefix.
    while (folder < folders.size() && inFolder == folders[folder].files) {
      ++folder;
      inFolder = 0;
    }
    MsGzFile f;
    std::string name(r.begin() + kFileRecord,
                     r.begin() + static_cast<std::ptrdiff_t>(kFileRecord + nameLength));
    name = ToUtf8Name(name);
    if (folder < folders.size()) {
      ++inFolder;
      if (!folders[folder].name.empty()) name = folders[folder].name + "/" + name;
    }
    f.Entry.Name = name;
    f.Entry.Method = "DCL implode";
    f.Entry.PackedSize = Le32(r, 0x07);
    f.Entry.HasDosTime = true;
    // The word at 0x0F becomes the high half of the DOS date-time and the word at 0x11 the low
    // half.
    f.Entry.DosDateTime = static_cast<std::uint32_t>(Le16(r, 0x0F)) << 16 | Le16(r, 0x11);
    f.DataAt = dataAt;
    dataAt += f.Entry.PackedSize;
    // Data offsets are running sums of the packed sizes, so a file whose data would reach past the
    // table's start ends the listing.
    if (dataAt > tableAt) {
      end = {KindFailure::Damaged, "the files' data run into the table"};
      return files;
    }
    files.push_back(std::move(f));
    at += recordSize;
  }
  return files;
}

}  // namespace

std::unique_ptr<KindReader> OpenMsGzReader(std::unique_ptr<ByteSource> source, KindHost) {
  KindResult end;
  std::vector<MsGzFile> files = ReadTable(*source, end);
  return std::make_unique<MsGzReader>(std::move(source), std::move(files), std::move(end));
}

}  // namespace nq::archive
