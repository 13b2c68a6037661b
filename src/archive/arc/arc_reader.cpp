/*
 * Reads ARC and PAK archives in sequence. OpenArcReader finds the first member header, either at
 * offset 0 or by scanning past a stub, and passes that position to ArcReader. Each NextEntry call
 * parses one header, steps over informational items, and keeps a stack of open folders whose data
 * bound the members nested inside them. ReadData decodes the current entry at most once through
 * DecodeMember, then checks its size and CRC-16. A parse failure is stored, ends the walk, and is
 * reported afterwards by EndState.
 */
#include "archive/arc/arc_reader.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "archive/le_read.h"
#include "archive/member_data/failed_reader.h"
#include "archive/member_data/member_decode.h"
#include "archive/member_data/stored_text.h"
#include "codecs/lzw/lzw_decoders.h"

namespace nq::archive {
namespace {

constexpr std::uint8_t kMarker = 0x1A;
constexpr std::uint8_t kFolder = 30;
// The offsets read below give the layout: marker at 0, method at 1, a 13-byte zero-terminated name
// at 2, packed size at 15, date at 19, time at 21, CRC at 23, and original size at 25.
constexpr std::size_t kLongHeader = 29;   // marker, method, name, sizes, date, time, CRC, size
// A method 1 header lacks the 4-byte original size, so its size is taken to equal the packed size.
constexpr std::size_t kShortHeader = 25;  // method 1: no original size
// Caps the folder stack, so a chain of nested folder headers cannot grow it without bound.
constexpr std::size_t kMaxDepth = 32;

std::string MethodName(std::uint8_t method) {
  switch (method) {
    case 1:
    case 2: return "stored";
    case 3: return "packed";
    case 4: return "squeezed";
    // Methods 5 to 8 share this name; when method 7 is unsupported, ReadData reports it with its
    // own wording instead.
    case 5:
    case 6:
    case 7:
    case 8: return "crunched";
    case 9: return "squashed";
    case 10: return "crushed";
    case 11: return "distilled";
    default: return "method " + std::to_string(method);
  }
}

struct Member {
  std::uint8_t Method = 0;
  std::string Name;         // the stored 8.3 name
  std::int64_t Packed = 0;
  std::int64_t Size = 0;
  std::uint32_t DosDateTime = 0;
  std::uint16_t Crc = 0;
  std::int64_t DataAt = 0;
};

enum class Parsed { Member, End, Truncated, Damaged };

// A member header at position (limit: where the enclosing folder's data end).
Parsed ParseHeader(ByteSource& source, std::int64_t position, std::int64_t limit, Member& m) {
  std::array<std::uint8_t, kLongHeader> h{};
  const std::size_t got = source.ReadAt(position, h);
  // Two bytes are enough for an end marker, which carries no further header.
  if (got < 2) return Parsed::Truncated;
  if (h[0] != kMarker) return Parsed::Damaged;
  m = Member{};
  m.Method = h[1];
  if (m.Method == 0) return Parsed::End;
  // Only methods 1 to 11 and 20 to 39 are accepted; 12 to 19 and anything above 39 count as
  // damage.
  if (m.Method > 39 || (m.Method > 11 && m.Method < 20)) return Parsed::Damaged;
  const std::size_t size = m.Method == 1 ? kShortHeader : kLongHeader;
  // The whole header must have been read and must also lie inside limit, so no header can run past
  // the end of its folder.
  if (got < size || position + static_cast<std::int64_t>(size) > limit) return Parsed::Truncated;
  std::size_t length = 0;
  while (length < 13 && h[2 + length] != 0) ++length;
  if (length == 0 || length == 13) return Parsed::Damaged;
  m.Name.assign(reinterpret_cast<const char*>(&h[2]), length);
  m.Packed = Le32(h, 15);
  // Date in the high word and time in the low word, the layout of a DOS date-time stamp.
  m.DosDateTime = static_cast<std::uint32_t>(Le16(h, 19)) << 16 | Le16(h, 21);
  m.Crc = Le16(h, 23);
  m.Size = m.Method == 1 ? m.Packed : Le32(h, 25);
  m.DataAt = position + static_cast<std::int64_t>(size);
  return Parsed::Member;
}

// The start of the first member: at 0, or after a stub, the first marker that begins a sound
// header followed by another header or the end of the archive.
std::optional<std::int64_t> FindStart(ByteSource& source) {
  // Returns the offset of the first candidate that passes, or nothing when no candidate does.
  const std::int64_t size = source.Size();
  constexpr std::size_t kBlock = 65536;
  std::vector<std::uint8_t> block(kBlock);
  // Scans block by block; a header that crosses a block boundary is still parsed whole, because
  // ParseHeader reads from the source itself.
  for (std::int64_t base = 0; base < size; base += kBlock) {
    const std::size_t got = source.ReadAt(base, block);
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] != kMarker) continue;
      const std::int64_t at = base + static_cast<std::int64_t>(i);
      Member m;
      // A candidate must be a sound plain member (method below 20) whose data end at another
      // header, at an end marker, or exactly at the end of the source. A stray 0x1A byte in a stub
      // whose following bytes do not chain this way is passed over.
      if (ParseHeader(source, at, size, m) != Parsed::Member || m.Method >= 20) continue;
      Member next;
      const Parsed after = ParseHeader(source, m.DataAt + m.Packed, size, next);
      if (after == Parsed::Member || after == Parsed::End ||
          (after == Parsed::Truncated && m.DataAt + m.Packed == size))
        return at;
    }
  }
  return std::nullopt;
}

class ArcReader : public KindReader {
 public:
  ArcReader(std::unique_ptr<ByteSource> source, std::int64_t start)
      : source_(std::move(source)), position_(start) {}

  bool NextEntry(KindEntry& entry) override {
    if (done_) return false;
    if (current_) {
      // Moves past the previous entry's data, except for a folder: its data are its members, so
      // parsing continues inside it.
      if (current_->Method != kFolder) position_ = current_->DataAt + current_->Packed;
      current_.reset();
    }
    for (;;) {
      // Inside a folder, every header and every data area must end by the folder's end.
      const std::int64_t limit = folders_.empty() ? source_->Size() : folders_.back().End;
      Member m;
      if (position_ == limit && folders_.empty()) return Finish();  // no end marker: peers accept it
      switch (ParseHeader(*source_, position_, limit, m)) {
        case Parsed::Truncated:
          return Fail(KindFailure::Truncated, "the archive ends inside a member header");
        case Parsed::Damaged:
          return Fail(KindFailure::Damaged, "a member header is damaged");
        case Parsed::End:
          if (folders_.empty()) return Finish();
          // A folder's members end with their own marker, which ends its data too.
          if (position_ + 2 != folders_.back().End)
            return Fail(KindFailure::Damaged, "a folder's size does not match its members");
          position_ += 2;
          folders_.pop_back();
          continue;
        case Parsed::Member:
          break;
      }
      // Checked before anything else uses the sizes, so skipped items and folders are bounded by
      // the enclosing limit too.
      if (m.DataAt + m.Packed > limit)
        return Fail(KindFailure::Truncated, "the archive ends inside a member's data");
      // Methods 20 to 39 other than 30 carry no entry and are stepped over.
      if (m.Method >= 20 && m.Method != kFolder) {  // informational and control items
        position_ = m.DataAt + m.Packed;
        continue;
      }
      // A nested member gets the path of the open folders, for example "DOCS/" + "README.TXT".
      std::string name = Path() + DosNameToUtf8(m.Name);
      if (m.Method == kFolder) {
        if (folders_.size() >= kMaxDepth) return Fail(KindFailure::Damaged, "folders nest too deep");
        folders_.push_back({name + "/", m.DataAt + m.Packed});
        // Position moves to the start of the folder's data, so the next call parses its first
        // member.
        position_ = m.DataAt;
      }
      Describe(m, std::move(name), entry);
      current_ = m;
      taken_ = false;
      return true;
    }
  }

  KindResult ReadData(EntrySink& sink, std::string_view) override {
    // Refused when no entry is current, as after the walk has ended, or when the current entry's
    // data were already read.
    if (!current_ || taken_) return {KindFailure::Damaged, "no entry to read"};
    taken_ = true;
    const Member& m = *current_;
    // A folder has no data of its own; it succeeds without writing to the sink.
    if (m.Method == kFolder) return {};
    MemberInput in;
    in.Source = source_.get();
    in.Offset = m.DataAt;
    in.PackedSize = m.Packed;
    in.UnpackedSize = m.Size;
    in.Method = m.Method;
    // Methods 1 and 2 are left with no decoder, the stored case; higher methods go through the ARC
    // decoder.
    if (m.Method > 2) in.Decode = codecs::DecodeArc;
    const MemberOutcome out = DecodeMember(in, sink, MemberCheck::Crc16);
    if (out.Result.Failure == KindFailure::UnsupportedMethod) {
      const std::string name = m.Method == 7 ? "crunched with the fast hash" : MethodName(m.Method);
      return {KindFailure::UnsupportedMethod,
              "unsupported compression method " + std::to_string(m.Method) + " (" + name + ")"};
    }
    if (!out.Result.Ok()) return out.Result;
    // Size is checked before the CRC, so a decode that comes up short is reported as a size
    // mismatch.
    if (out.Written != m.Size) return {KindFailure::BadChecksum, "the data's size is not the stored one"};
    if (out.Crc != m.Crc) return {KindFailure::BadChecksum, "CRC error"};
    return {};
  }

  KindResult EndState() const override { return end_; }

 private:
  struct Folder {
    std::string Path;
    std::int64_t End = 0;
  };

  std::string Path() const { return folders_.empty() ? std::string() : folders_.back().Path; }

  static void Describe(const Member& m, std::string name, KindEntry& e) {
    // Each entry starts from a default KindEntry, so no field can carry over from the previous
    // entry.
    e = KindEntry{};
    e.Name = std::move(name);
    const bool folder = m.Method == kFolder;
    e.EntryType = folder ? KindEntry::Type::Folder : KindEntry::Type::File;
    e.Size = folder ? 0 : m.Size;
    e.PackedSize = folder ? 0 : m.Packed;
    e.Method = folder ? "folder" : MethodName(m.Method);
    e.HasDosTime = true;
    e.DosDateTime = m.DosDateTime;
    if (folder) {
      e.HasDosAttributes = true;
      e.DosAttributes = 0x10;
    }
  }

  bool Finish() {
    done_ = true;
    return false;
  }
  bool Fail(KindFailure failure, std::string message) {
    // Once set, done_ makes every later NextEntry return false, and EndState returns this result.
    end_ = {failure, std::move(message)};
    done_ = true;
    return false;
  }

  std::unique_ptr<ByteSource> source_;
  std::int64_t position_ = 0;
  std::vector<Folder> folders_;
  std::optional<Member> current_;
  bool taken_ = false;
  bool done_ = false;
  KindResult end_;
};

}  // namespace

std::unique_ptr<KindReader> OpenArcReader(std::unique_ptr<ByteSource> source, KindHost) {
  std::array<std::uint8_t, 1> first{};
  std::int64_t start = 0;
  // A source that does not begin with the marker, including one too short to read a byte, is
  // searched. If nothing is found, a reader that only reports the failure is returned.
  if (!source->ReadExactAt(0, first) || first[0] != kMarker) {
    const auto found = FindStart(*source);
    if (!found) return std::make_unique<FailedReader>(KindResult{KindFailure::Damaged, "no ARC archive found"});
    start = *found;
  }
  return std::make_unique<ArcReader>(std::move(source), start);
}

}  // namespace nq::archive
