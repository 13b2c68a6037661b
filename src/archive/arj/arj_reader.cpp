/*
 * Reads ARJ archives entry by entry as a KindReader. OpenArjReader finds the main header, at 0 or
 * by scanning, and Start reads it to learn the volume flag, the encryption version and the
 * chapter. NextEntry walks headers from position_, skipping continuations, labels and entries
 * outside the last chapter, and remembers the entry and where its data start. ReadData decodes
 * those data and follows them into later volumes through KindHost::OpenVolume while the volume
 * flag is set. The first failure is kept as the end state.
 */
#include "archive/arj/arj_reader.h"

#include <array>
#include <optional>
#include <string>

#include "archive/arj/arj_headers.h"
#include "archive/member_data/failed_reader.h"
#include "archive/member_data/member_decode.h"
#include "archive/member_data/stored_text.h"
#include "codecs/lzh/lzh_decoders.h"
#include "os/os.h"

namespace nq::archive {
namespace {

using namespace arj;

bool UnixHost(std::uint8_t host) { return host == kHostUnix || host == kHostNext; }

// The stored path as '/'-separated UTF-8: Unix hosts write their own names, the others DOS
// names with '\' between folders.
std::string EntryName(const Header& h) {
  return UnixHost(h.Host()) ? UnixTextToUtf8(h.RawName()) : DosNameToUtf8(h.RawName());
}

// Builds volume index's name from the first file's name by dropping an extension that follows the
// last separator and adding .A or .a and at least two digits: ("FILE.ARJ", 3) gives "FILE.A03" and
// ("set.arj", 12) gives "set.a12".
std::string VolumeName(const std::string& archive, int index) {
  const std::size_t slash = archive.find_last_of("/\\");
  const std::size_t dot = archive.find_last_of('.');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? archive.substr(0, dot)
                                                                            : archive;
  std::string number = std::to_string(index);
  if (number.size() < 2) number = "0" + number;
  // The set keeps the case of the first file's extension (FILE.ARJ, FILE.A01).
  const bool upper = dot != std::string::npos && dot + 1 < archive.size() && archive[dot + 1] >= 'A' &&
                     archive[dot + 1] <= 'Z';
  return stem + (upper ? ".A" : ".a") + number;
}

class ArjReader : public KindReader {
 public:
  ArjReader(std::unique_ptr<ByteSource> source, KindHost host, std::int64_t mainHeader)
      : host_(std::move(host)), source_(std::move(source)), position_(mainHeader) {}

  bool Start() {
    Header main;
    if (!ReadMain(main)) return false;
    // Offsets 28 and 29 of the main header hold the encryption version and the chapter; entry
    // headers use the same offsets for their first and last chapter.
    encryptionVersion_ = main.Basic[28];
    chapter_ = main.Basic[29];
    return true;
  }

  bool NextEntry(KindEntry& entry) override {
    if (done_) return false;
    // Data the caller did not read are skipped, so that position_ lands on the next header.
    if (current_ && !dataTaken_) SkipData();
    current_.reset();
    for (;;) {
      Header h;
      const HeaderStatus status = ReadHeader(*source_, position_, h);
      if (status != HeaderStatus::Ok)
        return Fail(status == HeaderStatus::Truncated ? KindFailure::Truncated : KindFailure::Damaged,
                    status == HeaderStatus::Truncated ? "the archive ends inside a header"
                                                      : "a header is damaged");
      if (h.End) {
        // An end marker closes the archive unless the main header flagged more volumes; in that
        // case reading goes on after the next volume's main header.
        if (!moreVolumes_) return Stop();
        if (!OpenNextVolume()) return Stop();
        continue;
      }
      position_ = h.Next;
      // Offset 12 is the packed size, which each skipped header's data must be stepped over by.
      const std::int64_t packed = h.Field32(12);
      const std::uint8_t type = h.FileType();
      // A continuation whose first part was skipped: its data go with that part.
      if (h.Flags() & kExtFile) {
        position_ += packed;
        continue;
      }
      if (type != kBinary && type != kText && type != kDirectory) {
        position_ += packed;  // volume and chapter labels
        continue;
      }
      // An archive of chapters gives the files of its last chapter, as arj extracts them.
      const std::uint8_t first = h.Basic[28], last = h.Basic[29];
      // With the archive at chapter 3, an entry for chapters 1 to 2 is skipped, while one for
      // chapters 2 to 4, or one with no last chapter, is listed.
      if (chapter_ != 0 && last != 0 && (chapter_ < first || chapter_ > last)) {
        position_ += packed;
        continue;
      }
      Describe(h, entry);
      current_ = std::move(h);
      dataTaken_ = false;
      dataAt_ = position_;
      return true;
    }
  }

  KindResult ReadData(EntrySink& sink, std::string_view password) override {
    // Each entry's data can be read only once, and only after NextEntry has given the entry.
    if (!current_ || dataTaken_) return {KindFailure::Damaged, "no entry to read"};
    dataTaken_ = true;
    if (current_->FileType() == kDirectory) {
      // Folders have nothing to decode, but position_ still moves past any packed bytes recorded.
      position_ = dataAt_ + current_->Field32(12);
      return {};
    }
    Header part = *current_;
    std::int64_t at = dataAt_;
    for (;;) {
      KindResult r = ReadPart(part, at, sink, password);
      // Set before the result is checked, so that a later NextEntry starts after this part even
      // when decoding failed.
      position_ = at + part.Field32(12);
      if (!r.Ok() || !(part.Flags() & kVolume)) return r;
      // The entry goes on in the next volume, right after its main header.
      if (!OpenNextVolume()) return end_;
      Header next;
      const HeaderStatus status = ReadHeader(*source_, position_, next);
      // The next part must be a continuation header with the same stored name.
      if (status != HeaderStatus::Ok || next.End || !(next.Flags() & kExtFile) ||
          next.RawName() != part.RawName())
        return {KindFailure::Damaged, "the next volume does not continue the entry"};
      position_ = next.Next;
      at = next.Next;
      part = std::move(next);
    }
  }

  KindResult EndState() const override { return end_; }

 private:
  bool ReadMain(Header& main) {
    const HeaderStatus status = ReadHeader(*source_, position_, main);
    if (status != HeaderStatus::Ok || main.End || main.FileType() != kMainHeader) {
      Fail(status == HeaderStatus::Truncated ? KindFailure::Truncated : KindFailure::Damaged,
           "not an ARJ archive (its main header is missing or damaged)");
      return false;
    }
    // Each volume's main header decides anew whether another volume follows.
    moreVolumes_ = (main.Flags() & kVolume) != 0;
    position_ = main.Next;
    return true;
  }

  bool OpenNextVolume() {
    // volume_ is 0 for the first file, so the first call asks for index 1, for example FILE.A01.
    ++volume_;
    std::unique_ptr<ByteSource> next;
    // Without an OpenVolume callback, next stays empty and the set ends with MissingVolume.
    if (host_.OpenVolume) next = host_.OpenVolume(VolumeName(host_.ArchiveName, volume_), volume_);
    if (!next) {
      Fail(KindFailure::MissingVolume,
           "the next volume (" + VolumeName(host_.ArchiveName, volume_) + ") could not be opened");
      return false;
    }
    source_ = std::move(next);
    position_ = 0;
    // A volume may have a prefix before its main header. When the scan finds nothing, reading
    // starts at 0 and ReadMain reports the damage.
    if (auto found = FindMainHeader(*source_)) position_ = *found;
    Header main;
    return ReadMain(main);
  }

  // Moves past the current entry's data (its continuations in later volumes are passed over
  // when their headers come up).
  void SkipData() {
    dataTaken_ = true;
    position_ = dataAt_ + current_->Field32(12);
  }

  KindResult ReadPart(const Header& h, std::int64_t at, EntrySink& sink, std::string_view password) {
    const std::int64_t packed = h.Field32(12);
    const std::int64_t size = h.Field32(16);
    // The whole packed part must lie in the current volume before decoding starts.
    if (at + packed > source_->Size()) return {KindFailure::Truncated, "the archive ends inside the entry's data"};
    const std::uint8_t method = h.Method();
    if (method > 4) return {KindFailure::UnsupportedMethod, "unsupported ARJ method " + std::to_string(method)};
    const bool garbled = (h.Flags() & kGarbled) != 0;
    // Only encryption versions below 2 are handled, deciphered by the XOR below.
    if (garbled && encryptionVersion_ >= 2)
      return {KindFailure::UnsupportedMethod, "ARJ's newer encryption is not supported"};
    if (garbled && password.empty()) return {KindFailure::NeedPassword, "the entry needs a password"};
    MemberInput in;
    in.Source = source_.get();
    in.Offset = at;
    in.PackedSize = packed;
    in.UnpackedSize = size;
    in.Method = method;
    if (method != 0) in.Decode = codecs::DecodeArj;
    // The lambda keeps its own copy of the password, so it does not depend on the caller's view
    // staying valid.
    const std::string key(password);
    if (garbled) {
      const std::uint8_t modifier = h.Modifier();
      // XORs each byte with the password byte chosen by position modulo the key length, plus the
      // modifier; for example, key "ab" at position 3 uses 'b' + modifier.
      in.Decipher = [key, modifier](std::uint8_t* bytes, std::uint32_t count, std::int64_t position) {
        for (std::uint32_t i = 0; i < count; ++i) {
          const auto k = static_cast<std::uint8_t>(key[static_cast<std::size_t>(position + i) % key.size()]);
          bytes[i] ^= static_cast<std::uint8_t>(k + modifier);
        }
      };
    }
    const MemberOutcome out = DecodeMember(in, sink, MemberCheck::Crc32);
    KindResult r = out.Result;
    const bool sound = r.Ok() && out.Written == size && out.Crc == h.Field32(20);
    // These failures say nothing about the password, so they are passed on before a failed check
    // can be blamed on it.
    if (r.Failure == KindFailure::Cancelled || r.Failure == KindFailure::WriteFailed ||
        r.Failure == KindFailure::Truncated || r.Failure == KindFailure::UnsupportedMethod)
      return r;
    // For garbled data, any other failure or mismatch is reported as a wrong password.
    if (!sound && garbled) return {KindFailure::WrongPassword, "wrong password (the data do not check)"};
    if (!r.Ok()) return r;
    if (out.Written != size) return {KindFailure::BadChecksum, "the data's size is not the stored one"};
    if (out.Crc != h.Field32(20)) return {KindFailure::BadChecksum, "CRC error"};
    return {};
  }

  void Describe(const Header& h, KindEntry& e) const {
    e = KindEntry{};
    e.Name = EntryName(h);
    const bool folder = h.FileType() == kDirectory;
    e.EntryType = folder ? KindEntry::Type::Folder : KindEntry::Type::File;
    // A part that goes on in the next volume reports its sizes as unknown (-1).
    e.Size = (h.Flags() & kVolume) ? -1 : h.Field32(16);
    e.PackedSize = (h.Flags() & kVolume) ? -1 : h.Field32(12);
    e.Method = h.Method() == 0 ? "stored" : "ARJ " + std::to_string(h.Method());
    e.Encrypted = (h.Flags() & kGarbled) != 0;
    const std::uint16_t mode = h.Field16(26);
    if (UnixHost(h.Host())) {
      e.HasUnixMode = true;
      // Keeps only the permission bits of the stored mode and takes the file-type bits from the
      // entry type: a folder with mode 0755 becomes 040755.
      e.UnixMode = (mode & 07777u) | (folder ? 0040000u : 0100000u);
      e.HasTime = true;  // Unix hosts record seconds since 1970
      e.MTime = h.Field32(8);
    } else {
      e.HasDosAttributes = true;
      e.DosAttributes = mode & 0x27;
      if (folder) e.DosAttributes |= 0x10;
      e.HasDosTime = true;
      e.DosDateTime = h.Field32(8);
    }
    e.HasCrc32 = !folder && !(h.Flags() & kVolume);
    e.Crc32 = h.Field32(20);
    // Comments from non-Unix hosts are decoded as code page 437.
    e.Comment = UnixHost(h.Host()) ? UnixTextToUtf8(h.RawComment()) : os::ToUtf8(h.RawComment(), 437);
  }

  bool Fail(KindFailure failure, std::string message) {
    // Only the first failure is kept; later ones still end the reading.
    if (end_.Ok()) end_ = {failure, std::move(message)};
    done_ = true;
    return false;
  }
  bool Stop() {
    done_ = true;
    return false;
  }

  KindHost host_;
  std::unique_ptr<ByteSource> source_;
  std::int64_t position_ = 0;
  std::optional<Header> current_;
  bool dataTaken_ = false;
  std::int64_t dataAt_ = 0;
  bool moreVolumes_ = false;
  int volume_ = 0;
  std::uint8_t encryptionVersion_ = 0;
  std::uint8_t chapter_ = 0;  // the archive's last chapter; 0 without chapters
  bool done_ = false;
  KindResult end_;
};

}  // namespace

std::unique_ptr<KindReader> OpenArjReader(std::unique_ptr<ByteSource> source, KindHost host) {
  std::int64_t start = 0;
  std::array<std::uint8_t, 2> id{};
  // An archive that does not start with the id, such as a self-extracting one, is found by
  // scanning.
  if (!source->ReadExactAt(0, id) || id[0] != 0x60 || id[1] != 0xEA) {
    const auto found = FindMainHeader(*source);
    if (!found) return std::make_unique<FailedReader>(KindResult{KindFailure::Damaged, "no ARJ archive found"});
    start = *found;
  }
  auto reader = std::make_unique<ArjReader>(std::move(source), std::move(host), start);
  // A reader whose main header fails is swapped for one that only reports that failure.
  if (!reader->Start()) return std::make_unique<FailedReader>(reader->EndState());
  return reader;
}

}  // namespace nq::archive
