/*
 * Reads tar archives front to back from a ForwardStream and hands out one entry at a time through
 * the KindReader interface. NextEntry walks 512-byte header blocks and folds GNU long-name,
 * long-link and pax extension headers into the next real header. Describe then turns that header
 * into a KindEntry and sets the per-entry state (dataLeft_, padding_, the sparse map) that
 * ReadData and SkipRest consume. ReadData runs at most once per entry, and whatever it leaves
 * unread, plus the block padding, is skipped by the next NextEntry. The first failure is latched
 * in end_ through End, which ends the walk, and EndState reports it.
 */
#include "archive/tar/tar_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "archive/tar/tar_fields.h"

namespace nq::archive {
namespace {

using tar::kBlock;
using Block = std::array<std::uint8_t, kBlock>;

// A long name, a pax header or a sparse map is never longer than this.
constexpr std::int64_t kMaxMetaData = 1 << 20;
// Caps the chunks kept from any of the sparse map forms, which bounds chunks_ at 65536 entries.
constexpr std::size_t kMaxSparseChunks = 1 << 16;

// Unix file-type bits as in st_mode, ORed with the header's permission bits to form
// KindEntry::UnixMode.
constexpr std::uint32_t kTypeFile = 0100000, kTypeFolder = 0040000, kTypeLink = 0120000;

// One stretch of real data in a sparse file. Offset is its place in the expanded file, and Length
// is the number of bytes taken in order from the stored data. Everything between chunks reads as
// zeros.
struct SparseChunk {
  std::int64_t Offset = 0, Length = 0;
};

// Rounds up to whole blocks: 1 gives 512, 512 stays 512, 513 gives 1024, and 0 stays 0.
std::int64_t Padded(std::int64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Holds one entry's state at a time; since the stream only moves forward, an entry's data must be
// read or skipped before the next header can be reached.
class TarReader : public KindReader {
 public:
  explicit TarReader(std::unique_ptr<ForwardStream> in) : in_(std::move(in)) {}

  // Loops over header blocks until one describes an entry to return. Extension headers only set
  // state for the header that follows them. Returns false at the end or on failure, and EndState
  // then holds the reason.
  bool NextEntry(KindEntry& entry) override {
    if (ended_) return false;
    // Moves the stream past the previous entry's unread data and padding so that it sits on the
    // next header.
    if (!SkipRest()) return false;
    // The flags are kept apart from the strings, so even an empty GNU long name or link still
    // overrides the header field.
    std::string longName, longLink;
    bool haveLongName = false, haveLongLink = false;
    // Local pax records ('x') apply only to the next entry header, and they are dropped when that
    // entry is passed over.
    std::vector<std::pair<std::string, std::string>> local;
    for (;;) {
      Block block{};
      const std::size_t got = in_->Read(block.data(), kBlock);
      // A zero-byte read caused by a stream failure reports that failure instead of a clean end.
      if (got == 0 && Failed()) return false;
      if (got == 0) return CleanEnd();  // the end blocks are missing: accepted, as the other tools do
      // A partial header block counts as truncation, unless the stream itself failed; Failed has
      // then already latched that failure.
      if (got < kBlock) return Failed() ? false : End({KindFailure::Truncated, "the archive ends inside a tar header"});
      // The first all-zero block is taken as the end marker, and a second one is not looked for.
      if (tar::AllZero(block)) return CleanEnd();
      if (!tar::ChecksumFits(block)) return End({KindFailure::Damaged, "a tar header's checksum does not match"});
      std::int64_t size = 0;
      // The size field sits at bytes 124 to 135 of the header.
      if (!tar::ParseNumber(std::span(block).subspan(124, 12), size) || size < 0)
        return End({KindFailure::Damaged, "a tar header has a bad size"});
      // The type flag is at byte 156; any type not handled by the cases below falls through to
      // Describe.
      const char type = static_cast<char>(block[156]);
      switch (type) {
        // GNU long name ('L') or long link ('K'): the entry's data is the text itself. It replaces
        // the name or link of the next real header.
        case 'L': case 'K': {
          std::string text;
          if (!ReadMeta(size, text)) return false;
          // For example "dir/file\0\0" becomes "dir/file". Text with no NUL is kept whole, since
          // npos makes substr take the rest.
          text = text.substr(0, text.find('\0'));
          (type == 'L' ? longName : longLink) = text;
          (type == 'L' ? haveLongName : haveLongLink) = true;
          continue;
        }
        // Pax extended header: 'x' records apply to the next entry, 'g' records to every later
        // entry.
        case 'x': case 'g': {
          std::string text;
          if (!ReadMeta(size, text)) return false;
          std::vector<std::pair<std::string, std::string>> records;
          if (!tar::ParsePaxRecords(text, records)) return End({KindFailure::Damaged, "a pax header does not parse"});
          auto& into = type == 'x' ? local : global_;
          if (type == 'g') {
            for (auto& r : records) {
              // A global record replaces any earlier one with the same key, so global_ never holds
              // a key twice.
              std::erase_if(global_, [&](const auto& g) { return g.first == r.first; });
              global_.push_back(r);
            }
            // Global records only ever replace each other: more than a header's worth is no tar.
            std::size_t held = 0;
            // The limit counts the key and value bytes of every global record kept.
            for (const auto& g : global_) held += g.first.size() + g.second.size();
            if (held > static_cast<std::size_t>(kMaxMetaData)) return End({KindFailure::Damaged, "the global pax records are too long"});
          } else {
            // Local records keep their order and duplicates, because Describe pairs
            // GNU.sparse.offset with the GNU.sparse.numbytes that follows it.
            into.insert(into.end(), records.begin(), records.end());
          }
          continue;
        }
        case 'V': case 'M': case 'N':
          // A volume label, a continuation from another volume, an old name list: no entry.
          if (!in_->Skip(Padded(size))) return End(Cut());
          continue;
        default:
          break;
      }
      // Describe sets passOver_ only for device and pipe types.
      passOver_ = false;
      // A null pointer means that no long header came before this one.
      if (!Describe(block, size, type, local, haveLongName ? &longName : nullptr,
                    haveLongLink ? &longLink : nullptr, entry))
        return false;
      // A passed-over entry has its data skipped and all extension state dropped, so none of it
      // carries over to the header after it.
      if (!passOver_) return true;
      if (!SkipRest()) return false;
      longName.clear();
      longLink.clear();
      haveLongName = haveLongLink = false;
      local.clear();
    }
  }

  // Writes the entry's data to the sink once. A sparse entry is expanded to realSize_ by writing
  // zeros into the gaps and after the last chunk.
  KindResult ReadData(EntrySink& sink, std::string_view) override {
    if (read_) return {KindFailure::Damaged, "the entry's data were read already"};
    read_ = true;
    // The buffer is min(max(dataLeft_, 1), 65536) bytes: 100 left gives 100 bytes, 0 gives 1, and
    // 10 MiB gives 64 KiB.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(dataLeft_, 1), 1 << 16)));
    std::vector<std::uint8_t> zeros;
    // Lowers dataLeft_ by each read, so SkipRest later skips only what is left. A short read is
    // truncation, after passing on the bytes that did come.
    auto copy = [&](std::int64_t count) -> KindResult {
      while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
        const std::size_t got = in_->Read(buffer.data(), n);
        dataLeft_ -= static_cast<std::int64_t>(got);
        count -= static_cast<std::int64_t>(got);
        if (got > 0 && !sink.Write(buffer.data(), got)) return Refused(sink);
        if (got < n) return Cut();
      }
      return {};
    };
    // Writes count zero bytes, and nothing when count is 0 or less. The 64 KiB zero buffer is only
    // allocated on first use.
    auto fill = [&](std::int64_t count) -> KindResult {
      if (zeros.empty()) zeros.assign(1 << 16, 0);
      while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(zeros.size())));
        if (!sink.Write(zeros.data(), n)) return Refused(sink);
        count -= static_cast<std::int64_t>(n);
      }
      return {};
    };
    if (!sparse_) return copy(dataLeft_);
    // With chunks {0,100} and {1000,50} and realSize_ 2000, this fills 0, copies 100, fills 900,
    // copies 50, then fills 950. SparseSound has ensured the chunks ascend and fit.
    std::int64_t at = 0;
    for (const SparseChunk& c : chunks_) {
      if (KindResult r = fill(c.Offset - at); !r.Ok()) return r;
      if (KindResult r = copy(c.Length); !r.Ok()) return r;
      at = c.Offset + c.Length;
    }
    return fill(realSize_ - at);
  }

  KindResult EndState() const override { return end_; }

 private:
  static KindResult Cut() { return {KindFailure::Truncated, "the archive ends inside an entry's data"}; }
  // Tells a cancelled sink apart from a failed write.
  static KindResult Refused(EntrySink& sink) {
    return sink.Cancelled() ? KindResult{KindFailure::Cancelled, ""} : KindResult{KindFailure::WriteFailed, ""};
  }

  // Reports whether the stream has failed, and if so latches its failure as the end state.
  bool Failed() {
    const KindResult f = in_->Failure();
    if (f.Ok()) return false;
    End(f);
    return true;
  }
  // At the tar's end, what is left of a compressed stream is decoded all the same: only its
  // end says whether its check (CRC, size) holds.
  bool CleanEnd() {
    // Reads until a short read, so that the decoder reaches its end and reports any check failure
    // through Failure.
    std::vector<std::uint8_t> rest(1 << 16);
    while (in_->Read(rest.data(), rest.size()) == rest.size()) {
    }
    // A clean end is recorded only when the stream has not failed. NextEntry returns false either
    // way.
    if (!Failed()) End({});
    return false;
  }
  // Ends the walk and keeps the first failure, so a later End does not replace it. It always
  // returns false, so callers can write return End(...).
  bool End(KindResult state) {
    ended_ = true;
    if (end_.Ok()) end_ = std::move(state);
    return false;
  }

  // Passes over what is left of the current entry's data and its padding.
  bool SkipRest() {
    const std::int64_t rest = dataLeft_ + padding_;
    // Both counters are cleared before the skip, so a second call skips nothing.
    dataLeft_ = padding_ = 0;
    if (rest > 0 && !in_->Skip(rest)) {
      if (!Failed()) End(Cut());
      return false;
    }
    return true;
  }

  // Reads a size-byte extension body into text and skips its padding. For example, size 700 reads
  // 700 bytes and skips 324. Anything over 1 MiB counts as damage.
  bool ReadMeta(std::int64_t size, std::string& text) {
    if (size > kMaxMetaData) return End({KindFailure::Damaged, "a tar extension header is too long"});
    text.resize(static_cast<std::size_t>(size));
    if (in_->Read(reinterpret_cast<std::uint8_t*>(text.data()), text.size()) < text.size() ||
        !in_->Skip(Padded(size) - size)) {
      if (!Failed()) End({KindFailure::Truncated, "the archive ends inside a tar extension header"});
      return false;
    }
    return true;
  }

  // Reads "count\noffset\nsize\n..." at the start of a pax 1.0 sparse entry's data.
  bool ReadSparseMap1(std::int64_t& consumed) {
    std::string text;
    std::vector<std::int64_t> numbers;
    // wanted stays -1 until the first number (the chunk count) has been parsed; after that, 1 +
    // 2*wanted numbers are needed. For example, "2\n0\n512\n4096\n512\n" gives the chunks {0,512}
    // and {4096,512}.
    std::int64_t wanted = -1;
    consumed = 0;
    Block block{};
    std::size_t at = 0;  // the first byte of text not yet parsed
    while (wanted < 0 || static_cast<std::int64_t>(numbers.size()) < 1 + 2 * wanted) {
      // Reads only whole blocks, and never beyond the entry's data or past 1 MiB of map.
      if (consumed >= kMaxMetaData || consumed + static_cast<std::int64_t>(kBlock) > dataLeft_)
        return End({KindFailure::Damaged, "a sparse file's map is damaged"});
      if (in_->Read(block.data(), kBlock) < kBlock) {
        if (!Failed()) End(Cut());
        return false;
      }
      // consumed counts whole blocks. Describe subtracts it from dataLeft_ and stored, so the map
      // and its padding are never taken as file data.
      consumed += kBlock;
      text.append(block.begin(), block.end());
      while (true) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;
        std::int64_t v = 0;
        if (!tar::ParseDecimal(std::string_view(text).substr(at, nl - at), v) || v < 0)
          return End({KindFailure::Damaged, "a sparse file's map is damaged"});
        numbers.push_back(v);
        // at survives across blocks, so a number split over a block boundary is parsed once the
        // next block has been appended.
        at = nl + 1;
        if (numbers.size() == 1) {
          wanted = numbers[0];
          if (wanted > static_cast<std::int64_t>(kMaxSparseChunks)) return End({KindFailure::Damaged, "a sparse file's map is damaged"});
        }
        // Stops once enough numbers are in; the rest of the last block is ignored.
        if (wanted >= 0 && static_cast<std::int64_t>(numbers.size()) == 1 + 2 * wanted) break;
      }
    }
    for (std::int64_t i = 0; i < wanted; ++i) chunks_.push_back({numbers[1 + 2 * i], numbers[2 + 2 * i]});
    return true;
  }

  // Checks that the chunks ascend without overlap, that each one fits in realSize_, and that their
  // lengths add up to stored. Offset + Length is never computed before the check: with realSize_
  // 1000, the chunk {900,200} fails because 900 > 800.
  bool SparseSound(std::int64_t stored) {
    std::int64_t at = 0, sum = 0;
    for (const SparseChunk& c : chunks_) {
      if (c.Offset < at || c.Length < 0 || c.Length > realSize_ || c.Offset > realSize_ - c.Length) return false;
      at = c.Offset + c.Length;
      sum += c.Length;
    }
    return sum == stored;
  }

  // Resets the per-entry state and builds the entry from the header, then from pax records over
  // it. It returns false only through End, or after a failed read of an extension block.
  bool Describe(const Block& block, std::int64_t size, char type,
                const std::vector<std::pair<std::string, std::string>>& local, const std::string* longName,
                const std::string* longLink, KindEntry& entry) {
    entry = KindEntry{};
    sparse_ = false;
    chunks_.clear();
    realSize_ = 0;
    read_ = false;
    const std::span<const std::uint8_t> b(block);
    // The magic at byte 257 tells POSIX ustar from old GNU; only POSIX has the name prefix field
    // at byte 345.
    const bool posix = std::equal(b.begin() + 257, b.begin() + 263, "ustar\0");
    const bool oldGnu = std::equal(b.begin() + 257, b.begin() + 265, "ustar  \0");
    std::string name = tar::FieldText(b.subspan(0, 100));
    if (posix) {
      const std::string prefix = tar::FieldText(b.subspan(345, 155));
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    // A GNU long name replaces the prefix and name, and a pax path later replaces both.
    if (longName) name = *longName;
    std::string link = tar::FieldText(b.subspan(157, 100));
    if (longLink) link = *longLink;
    // Only header and GNU long names are converted; pax path and linkpath values are used as they
    // stand.
    name = tar::NameToUtf8(name);
    link = tar::NameToUtf8(link);

    std::int64_t mode = 0, uid = 0, gid = 0, mtime = 0;
    tar::ParseNumber(b.subspan(100, 8), mode);
    // The owner counts only when both ids parse.
    const bool hasUid = tar::ParseNumber(b.subspan(108, 8), uid);
    const bool hasGid = tar::ParseNumber(b.subspan(116, 8), gid);
    entry.HasTime = tar::ParseNumber(b.subspan(136, 12), mtime);
    entry.MTime = mtime;
    entry.HasOwner = hasUid && hasGid;
    entry.Uid = static_cast<std::uint32_t>(uid);
    entry.Gid = static_cast<std::uint32_t>(gid);
    if (posix || oldGnu) {
      entry.OwnerName = tar::FieldText(b.subspan(265, 32));
      entry.GroupName = tar::FieldText(b.subspan(297, 32));
    }

    // Global pax records first, the entry's own over them.
    std::map<std::string, std::string> pax;
    // A std::map is used so that local records written later replace global ones with the same
    // key.
    for (const auto& r : global_) pax[r.first] = r.second;
    std::vector<std::pair<std::int64_t, std::int64_t>> oldPairs;  // pax 0.0 sparse records
    // Pax 0.0 sparse form: each GNU.sparse.numbytes pairs with the GNU.sparse.offset before it. A
    // numbytes with no offset before it is dropped, as are pairs beyond 65536.
    std::int64_t pendingOffset = -1;
    for (const auto& r : local) {
      if (r.first == "GNU.sparse.offset") tar::ParseDecimal(r.second, pendingOffset);
      if (r.first == "GNU.sparse.numbytes" && pendingOffset >= 0) {
        std::int64_t n = 0;
        tar::ParseDecimal(r.second, n);
        if (oldPairs.size() < kMaxSparseChunks) oldPairs.emplace_back(pendingOffset, n);
        pendingOffset = -1;
      }
      pax[r.first] = r.second;
    }
    // A missing key and a key with an empty value are both treated as absent.
    auto value = [&](const char* key) -> const std::string* {
      const auto found = pax.find(key);
      return found == pax.end() || found->second.empty() ? nullptr : &found->second;
    };
    if (const std::string* v = value("path")) name = *v;
    if (const std::string* v = value("linkpath")) link = *v;
    // A pax size replaces the header size, including for how much data is skipped.
    if (const std::string* v = value("size")) {
      if (!tar::ParseDecimal(*v, size) || size < 0) return End({KindFailure::Damaged, "a pax size does not parse"});
    }
    if (const std::string* v = value("mtime")) {
      entry.HasTime = tar::ParsePaxTime(*v, entry.MTime, entry.MNanos);
    }
    std::int64_t number = 0;
    if (const std::string* v = value("uid"); v && tar::ParseDecimal(*v, number)) entry.Uid = static_cast<std::uint32_t>(number);
    if (const std::string* v = value("gid"); v && tar::ParseDecimal(*v, number)) entry.Gid = static_cast<std::uint32_t>(number);
    if (const std::string* v = value("uname")) entry.OwnerName = *v;
    if (const std::string* v = value("gname")) entry.GroupName = *v;
    if (const std::string* v = value("comment")) entry.Comment = *v;

    // For example, a size of 1000 leaves 24 bytes of padding.
    dataLeft_ = size;
    padding_ = Padded(size) - size;
    // stored is the number of data bytes that hold file content; for pax 1.0 it excludes the map
    // at the start of the data.
    std::int64_t stored = size;

    // Sparse files: the old GNU header map, or the pax forms.
    if (type == 'S') {
      std::int64_t real = 0;
      if (!tar::ParseNumber(b.subspan(483, 12), real) || real < 0) return End({KindFailure::Damaged, "a sparse header is damaged"});
      auto addChunks = [&](std::span<const std::uint8_t> map, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
          std::int64_t off = 0, len = 0;
          const auto field = map.subspan(i * 24, 24);
          // An all-zero offset field ends the list.
          if (tar::AllZero(field.subspan(0, 12))) break;
          if (!tar::ParseNumber(field.subspan(0, 12), off) || !tar::ParseNumber(field.subspan(12, 12), len)) return false;
          if (chunks_.size() >= kMaxSparseChunks) return false;
          chunks_.push_back({off, len});
        }
        return true;
      };
      if (!addChunks(b.subspan(386, 96), 4)) return End({KindFailure::Damaged, "a sparse header is damaged"});
      bool extended = b[482] != 0;
      while (extended) {
        Block ext{};
        // Extension blocks come before the data and are not counted in size.
        if (in_->Read(ext.data(), kBlock) < kBlock) {
          if (!Failed()) End(Cut());
          return false;
        }
        if (!addChunks(std::span(ext).subspan(0, 504), 21)) return End({KindFailure::Damaged, "a sparse header is damaged"});
        extended = ext[504] != 0;
      }
      sparse_ = true;
      realSize_ = real;
    } else if (const std::string* major = value("GNU.sparse.major"); major && *major == "1") {
      const std::string* real = value("GNU.sparse.realsize");
      if (!real || !tar::ParseDecimal(*real, realSize_) || realSize_ < 0) return End({KindFailure::Damaged, "a sparse file's size is missing"});
      if (const std::string* v = value("GNU.sparse.name")) name = *v;
      std::int64_t consumed = 0;
      if (!ReadSparseMap1(consumed)) return false;
      dataLeft_ -= consumed;
      stored -= consumed;
      sparse_ = true;
    } else if (const std::string* real = value("GNU.sparse.size")) {
      if (!tar::ParseDecimal(*real, realSize_) || realSize_ < 0) return End({KindFailure::Damaged, "a sparse file's size is damaged"});
      if (const std::string* v = value("GNU.sparse.name")) name = *v;
      if (const std::string* map = value("GNU.sparse.map")) {
        std::vector<std::int64_t> numbers;
        std::size_t at = 0;
        // "0,512,4096,512" yields four numbers, and at then passes the end of the string. Numbers
        // beyond 2*65536 are ignored.
        while (at <= map->size() && numbers.size() < 2 * kMaxSparseChunks) {
          const std::size_t comma = std::min(map->find(',', at), map->size());
          std::int64_t v = 0;
          if (!tar::ParseDecimal(std::string_view(*map).substr(at, comma - at), v)) return End({KindFailure::Damaged, "a sparse file's map is damaged"});
          numbers.push_back(v);
          at = comma + 1;
        }
        // An odd count leaves an offset without a length.
        if (numbers.size() % 2) return End({KindFailure::Damaged, "a sparse file's map is damaged"});
        for (std::size_t i = 0; i < numbers.size(); i += 2) chunks_.push_back({numbers[i], numbers[i + 1]});
      } else {
        for (const auto& [off, len] : oldPairs) chunks_.push_back({off, len});
      }
      sparse_ = true;
    }
    if (sparse_ && !SparseSound(stored)) return End({KindFailure::Damaged, "a sparse file's map does not fit its data"});

    entry.Name = name;
    entry.LinkTarget = link;
    // Size is the expanded size, while PackedSize is the stored data size, including any pax 1.0
    // map.
    entry.Method = sparse_ ? "sparse" : "stored";
    entry.Size = sparse_ ? realSize_ : size;
    entry.PackedSize = size;
    entry.HasUnixMode = true;
    // Only the permission, set-id and sticky bits are kept; the file type comes from the type
    // flag.
    const auto permissions = static_cast<std::uint32_t>(mode & 07777);
    switch (type) {
      case '1':
        entry.EntryType = KindEntry::Type::Hardlink;
        // A hard link's data, if any, is still skipped through dataLeft_.
        entry.Size = 0;
        entry.UnixMode = kTypeFile | permissions;
        break;
      case '2':
        entry.EntryType = KindEntry::Type::Symlink;
        // A symlink's size is taken as the length of its target.
        entry.Size = static_cast<std::int64_t>(link.size());
        entry.UnixMode = kTypeLink | permissions;
        break;
      case '5': case 'D':
        entry.EntryType = KindEntry::Type::Folder;
        entry.Size = 0;
        entry.UnixMode = kTypeFolder | permissions;
        break;
      case '3': case '4': case '6':
        // Devices and pipes are no files to extract: the walk passes over them.
        passOver_ = true;
        return true;
      default:
        // Regular files, contiguous files and unknown types (read as regular files); v7 marks
        // folders with a trailing "/".
        if (!name.empty() && name.back() == '/') {
          entry.EntryType = KindEntry::Type::Folder;
          entry.UnixMode = kTypeFolder | permissions;
          entry.Size = 0;
        } else {
          entry.UnixMode = kTypeFile | permissions;
        }
        break;
    }
    if (entry.EntryType != KindEntry::Type::File) {
      // Their data, if any, are passed over.
      sparse_ = false;
    }
    return true;
  }

  std::unique_ptr<ForwardStream> in_;
  // Global pax records that apply to every later entry, with unique keys.
  std::vector<std::pair<std::string, std::string>> global_;
  // Bytes of the current entry's data that have been neither read nor skipped.
  std::int64_t dataLeft_ = 0;
  std::int64_t padding_ = 0;
  // Set once ReadData has run for the current entry.
  bool read_ = false;
  bool passOver_ = false;
  bool sparse_ = false;
  std::vector<SparseChunk> chunks_;
  std::int64_t realSize_ = 0;
  bool ended_ = false;
  // Stays ok until End stores a state; after a clean end it is still ok.
  KindResult end_;
};

}  // namespace

// Needs a full block that is not all zero and whose checksum fits.
bool IsTarHeaderBlock(std::span<const std::uint8_t> block) {
  return block.size() >= kBlock && !tar::AllZero(block.first(kBlock)) && tar::ChecksumFits(block);
}

std::unique_ptr<KindReader> OpenTarReaderOver(std::unique_ptr<ForwardStream> in) {
  return std::make_unique<TarReader>(std::move(in));
}

std::unique_ptr<KindReader> OpenTarReader(std::unique_ptr<ByteSource> source, KindHost) {
  // Behind a volume header the archive starts one block later; the walk passes over it.
  return OpenTarReaderOver(OpenPlainForward(std::move(source)));
}

std::unique_ptr<KindReader> OpenCompressedTarReader(std::unique_ptr<ByteSource> source, KindHost) {
  std::array<std::uint8_t, 8> head{};
  // The first 8 bytes pick the decoder; null is returned when none is found for them.
  source->ReadAt(0, head);
  auto in = OpenDecodedForward(StreamKindOf(head), std::move(source));
  if (!in) return nullptr;
  return OpenTarReaderOver(std::move(in));
}

}  // namespace nq::archive
