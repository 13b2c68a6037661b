/*
 * Lists and extracts ZOO members. OpenZooReader walks the directory chain once in Load to fill
 * members_, then DropOlderGenerations keeps one member per name. NextEntry hands the members out
 * in chain order, and ReadData decodes the current one once through DecodeMember. A fault found
 * during the walk is held in loadEnd_ and reported by EndState only after every member found
 * before it has been listed.
 */
#include "archive/zoo/zoo_reader.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/le_read.h"
#include "archive/member_data/failed_reader.h"
#include "archive/member_data/member_decode.h"
#include "archive/member_data/stored_text.h"
#include "codecs/lzh/lzh_decoders.h"
#include "codecs/lzw/lzw_decoders.h"
#include "os/os.h"

namespace nq::archive {
namespace {

constexpr std::uint32_t kTag = 0xFDC4A7DC;
constexpr std::size_t kFixedEntry = 56;  // through the variable part's CRC (type 2)
constexpr std::size_t kOldEntry = 51;    // type 1 ends after the short name
// Two length bytes, up to 255 bytes each of long name and folder, then 2 bytes of system, 3 of
// attributes and 4 of version: 521 in all.
constexpr std::size_t kMaxVariable = 2 + 255 + 255 + 9;

struct Member {
  std::string Name;
  std::uint8_t Method = 0;
  std::int64_t DataAt = 0;
  std::int64_t Packed = 0;
  std::int64_t Size = 0;
  std::uint16_t Crc = 0;
  std::uint32_t DosDateTime = 0;
  bool HasMode = false;
  std::uint32_t Mode = 0;
  int Generation = 0;
  std::string Comment;
};

// Stops at the first NUL or after n bytes, so a 13-byte name field without a NUL gives all 13
// characters.
std::string CString(const std::uint8_t* p, std::size_t n) {
  std::size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

class ZooReader : public KindReader {
 public:
  explicit ZooReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

  // Walks the whole chain once; a fault ends the list there and is the walk's end state.
  void Load() {
    std::array<std::uint8_t, 34> header{};
    if (!source_->ReadExactAt(0, header) || Le32(header, 20) != kTag) {
      loadEnd_ = {KindFailure::Damaged, "not a ZOO archive (its header is missing)"};
      return;
    }
    const std::uint32_t start = Le32(header, 24);
    // The field after the start offset must be its negation modulo 2^32: a start of 34 needs
    // 0xFFFFFFDE, and the sum wraps to 0.
    if (static_cast<std::uint32_t>(start + Le32(header, 28)) != 0) {
      loadEnd_ = {KindFailure::Damaged, "the ZOO header is damaged"};
      return;
    }
    std::set<std::int64_t> seen;
    std::int64_t at = start;
    const std::int64_t size = source_->Size();
    for (;;) {
      // Every visited offset is remembered, so an entry that points back to any earlier one ends
      // the walk instead of looping.
      if (!seen.insert(at).second) {
        loadEnd_ = {KindFailure::Damaged, "the directory entries form a loop"};
        return;
      }
      std::array<std::uint8_t, kFixedEntry> e{};
      const std::size_t got = source_->ReadAt(at, e);
      // Up to 56 bytes are read, but 51 are enough: that is the length of a type-1 entry through
      // its 13-byte short name.
      if (got < kOldEntry) {
        loadEnd_ = {KindFailure::Truncated, "the archive ends inside a directory entry"};
        return;
      }
      if (Le32(e, 0) != kTag) {
        loadEnd_ = {KindFailure::Damaged, "a directory entry is damaged"};
        return;
      }
      const std::int64_t next = Le32(e, 6);
      if (next == 0) return;  // the chain's empty last entry
      // An offset equal to the size passes here and then fails on the next read as truncated.
      if (next > size) {
        loadEnd_ = {KindFailure::Truncated, "a directory entry points past the end of the archive"};
        return;
      }
      Member m;
      m.Method = e[5];
      m.DataAt = Le32(e, 10);
      m.DosDateTime = static_cast<std::uint32_t>(Le16(e, 14)) << 16 | Le16(e, 16);
      m.Crc = Le16(e, 18);
      m.Size = Le32(e, 20);
      m.Packed = Le32(e, 24);
      const bool deleted = e[30] != 0;
      const std::string shortName = CString(&e[38], 13);
      std::string longName, folder;
      bool unix = false;
      if (e[4] == 2 && got >= kFixedEntry) ReadVariable(at, e, longName, folder, unix, m);
      const std::uint32_t commentAt = Le32(e, 32);
      const std::uint16_t commentLength = Le16(e, 36);
      // A comment is read only when its offset is nonzero and its length is 1 to 4096 bytes; it is
      // converted from code page 437, and a failed read leaves the member with no comment.
      if (commentAt != 0 && commentLength > 0 && commentLength <= 4096) {
        std::string comment(commentLength, '\0');
        if (source_->ReadExactAt(commentAt, {reinterpret_cast<std::uint8_t*>(comment.data()), comment.size()}))
          m.Comment = os::ToUtf8(comment, 437);
      }
      std::string name = longName.empty() ? shortName : longName;
      // The system field of the variable part chooses how names are converted; type-1 entries and
      // entries without that field use the DOS conversion.
      const auto text = [unix](const std::string& s) { return unix ? UnixTextToUtf8(s) : DosNameToUtf8(s); };
      m.Name = folder.empty() ? text(name) : text(folder) + "/" + text(name);
      // Deleted entries are not listed, but their next offset still carries the walk on.
      if (!deleted) members_.push_back(std::move(m));
      at = next;
    }
  }

  // Of the entries of one name, the highest generation; among equals the later one, which
  // was added last.
  void DropOlderGenerations() {
    std::map<std::string, std::size_t> newest;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      // For example, "a" at index 0 with generation 5 and again at index 1 with generation 3 keeps
      // index 0; with equal generations index 1 would win. Survivors keep their chain order.
      auto [it, added] = newest.emplace(members_[i].Name, i);
      if (!added && members_[i].Generation >= members_[it->second].Generation) it->second = i;
    }
    std::vector<Member> kept;
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (newest[members_[i].Name] == i) kept.push_back(std::move(members_[i]));
    members_ = std::move(kept);
  }

  bool NextEntry(KindEntry& entry) override {
    if (next_ >= members_.size()) {
      current_ = nullptr;
      return false;
    }
    // current_ points into members_, which nothing changes after opening, so the pointer stays
    // valid for the reader's lifetime.
    current_ = &members_[next_++];
    taken_ = false;
    const Member& m = *current_;
    entry = KindEntry{};
    entry.Name = m.Name;
    entry.Size = m.Size;
    entry.PackedSize = m.Packed;
    entry.Method = m.Method == 0 ? "stored" : m.Method == 1 ? "LZD" : m.Method == 2 ? "LZH"
                                                                   : "method " + std::to_string(m.Method);
    entry.HasDosTime = true;
    entry.DosDateTime = m.DosDateTime;
    entry.HasUnixMode = m.HasMode;
    entry.UnixMode = m.Mode;
    entry.Comment = m.Comment;
    return true;
  }

  KindResult ReadData(EntrySink& sink, std::string_view) override {
    // Each entry's data can be read only once, and only after NextEntry has returned that entry.
    if (!current_ || taken_) return {KindFailure::Damaged, "no entry to read"};
    taken_ = true;
    const Member& m = *current_;
    if (m.DataAt + m.Packed > source_->Size())
      return {KindFailure::Truncated, "the archive ends inside the entry's data"};
    MemberInput in;
    in.Source = source_.get();
    in.Offset = m.DataAt;
    in.PackedSize = m.Packed;
    in.UnpackedSize = m.Size;
    in.Method = m.Method;
    // Method 0 sets no decoder, while 1 and 2 pick the LZD and LZH decoders; any other method is
    // refused before any data is read.
    switch (m.Method) {
      case 0: break;
      case 1: in.Decode = codecs::DecodeZooLzd; break;
      case 2: in.Decode = codecs::DecodeZooLzh; break;
      default:
        return {KindFailure::UnsupportedMethod, "unsupported ZOO method " + std::to_string(m.Method)};
    }
    const MemberOutcome out = DecodeMember(in, sink, MemberCheck::Crc16);
    if (!out.Result.Ok()) return out.Result;
    if (out.Written != m.Size) return {KindFailure::BadChecksum, "the data's size is not the stored one"};
    if (out.Crc != m.Crc) return {KindFailure::BadChecksum, "CRC error"};
    return {};
  }

  // While members remain unlisted this reports success, so the walk's fault only appears after the
  // last good entry.
  KindResult EndState() const override { return next_ >= members_.size() ? loadEnd_ : KindResult{}; }

 private:
  // The type-2 entry's variable part: long name, folder, system, attributes, generation.
  void ReadVariable(std::int64_t at, const std::array<std::uint8_t, kFixedEntry>& e, std::string& longName,
                    std::string& folder, bool& unix, Member& m) {
    // The stored length is capped at 521, and a short read shrinks the buffer. Each field is taken
    // only if it lies wholly inside the buffer, while p advances regardless, so a cut-off part
    // loses that field and every field after it.
    const std::size_t length = std::min<std::size_t>(Le16(e, 51), kMaxVariable);
    std::vector<std::uint8_t> v(length);
    v.resize(source_->ReadAt(at + static_cast<std::int64_t>(kFixedEntry), v));
    if (v.size() < 2) return;
    const std::size_t nameLength = v[0], folderLength = v[1];
    std::size_t p = 2;
    if (p + nameLength <= v.size()) longName = CString(&v[p], nameLength);
    p += nameLength;
    if (p + folderLength <= v.size()) folder = CString(&v[p], folderLength);
    p += folderLength;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    if (p + 2 <= v.size()) unix = Le16(v, p) == 0;
    p += 2;
    if (p + 3 <= v.size()) {
      const std::uint32_t attributes = v[p] | v[p + 1] << 8 | static_cast<std::uint32_t>(v[p + 2]) << 16;
      // Bit 22 marks the mode as present. Only the low nine permission bits are kept, marked as a
      // regular file: 0644 gives 0100644.
      if (unix && (attributes & (1u << 22))) {
        m.HasMode = true;
        m.Mode = (attributes & 0777) | 0100000;
      }
    }
    p += 3;
    // The generation is taken only when the high bit of the version flags is set; otherwise it
    // stays 0.
    if (p + 4 <= v.size() && (Le16(v, p) & 0x8000)) m.Generation = Le16(v, p + 2);
  }

  std::unique_ptr<ByteSource> source_;
  std::vector<Member> members_;
  std::size_t next_ = 0;
  const Member* current_ = nullptr;
  bool taken_ = false;
  KindResult loadEnd_;
};

}  // namespace

std::unique_ptr<KindReader> OpenZooReader(std::unique_ptr<ByteSource> source, KindHost) {
  auto reader = std::make_unique<ZooReader>(std::move(source));
  // Load must run before DropOlderGenerations, and both before any NextEntry, since NextEntry
  // keeps pointers into the member list.
  reader->Load();
  reader->DropOlderGenerations();
  return reader;
}

}  // namespace nq::archive
