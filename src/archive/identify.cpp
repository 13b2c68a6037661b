/*
 * Decides an archive's kind from its first bytes and fixed probe positions, filling an
 * ArchiveIdentity along the way. Run reads up to kHeadProbeSize bytes and takes the executable
 * path for an "MZ" start, else the plain-file path; each tries cheap fixed-offset checks first and
 * ends with a ZIP directory search and a signature scan. Classify routes table verdicts that need
 * more work to the volume decider and the directory search. DataOffset is overwritten by several
 * steps, so the last step that sets it wins.
 */
#include "archive/identify.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "archive/le_read.h"
#include "archive/pe_resources.h"
#include "archive/signature_scan.h"
#include "archive/signature_table.h"
#include "archive/streams/forward_stream.h"
#include "archive/tar/tar_reader.h"
#include "archive/volume_naming.h"
#include "archive/zip_records.h"

namespace nq::archive {
namespace {

// Ascending, so the stub check can stop at the first offset past the file's end.
constexpr std::array<std::int64_t, 5> kStubOffsets = {6674, 6867, 7716, 8601, 13138};
constexpr std::int64_t kLhaStubProbe = 1947;
constexpr std::int64_t kLhaStubData = 1945;
constexpr std::array<std::int64_t, 2> kZipStubOffsets = {7612, 25661};
constexpr std::uint32_t kResourceIdFirst = 1;
constexpr std::uint32_t kResourceIdLast = 7;
constexpr std::int64_t kExeScanStart = 17000;
constexpr std::size_t kMacBinaryLhaProbe = 130;

bool IsZipKind(TArcType kind) {
  return kind == atJar || kind == atJarExe || kind == atZip || kind == atZipExe;
}

// Digits only, below limit; otherwise nothing.
bool ParseOffset(const std::string& text, std::int64_t limit, std::int64_t& value) {
  // An empty or non-digit string fails; "12345" with a limit of 20000 yields 12345, "12a" fails,
  // and a value at or past the limit fails.
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value < limit;
}

class Identification {
 public:
  Identification(ByteSource& source, std::string_view path, ArchiveIdentity& id,
                 const VolumeDecider& decide, const codecs::Keys& keys)
      : source_(source), path_(path), id_(id), decide_(decide), keys_(keys) {}

  TArcType Run() {
    id_.CommentPosition = 0;
    id_.StartOffset = 0;
    id_.DataOffset = -1;
    id_.HeadFlag.Clear();
    id_.ArchiveSize = source_.Size();
    // The fields above are reset first so a reused identity carries nothing over, even when a
    // too-small file is rejected here.
    if (id_.ArchiveSize < kMinArchiveSize) return atNA;

    head_.resize(kHeadProbeSize);
    // Shrinks the head to what the source returned, so a 100-byte file leaves a 100-byte head and
    // later probes stay in bounds.
    head_.resize(source_.ReadAt(0, head_));
    const bool executable = head_.size() >= 2 && head_[0] == 'M' && head_[1] == 'Z';
    TArcType kind = executable ? ExecutablePath() : PlainFilePath();

    if (IsRealKind(kind)) {
      // A real kind whose steps set no start begins at offset 0.
      if (id_.DataOffset == -1) id_.DataOffset = 0;
      if (kind == atZip && LowerExtension() == "jar") kind = atJar;
    }
    return kind;
  }

 private:
  std::int64_t Size() const { return id_.ArchiveSize; }
  std::int64_t Locate() { return LocateZipDirectory(source_, id_, keys_); }

  TArcType DecideVolume() { return decide_ ? decide_() : atNA; }

  // Reads exactly N bytes at position.
  template <std::size_t N>
  bool ReadAt(std::int64_t position, std::array<std::uint8_t, N>& bytes) {
    // Zeroed first so a short read leaves no stale bytes from an earlier probe.
    bytes.fill(0);
    return source_.ReadExactAt(position, bytes);
  }

  // The table's verdict, with what a ZIP start still asks for.
  TArcType Classify(const std::array<std::uint8_t, 4>& bytes, SignatureContext context) {
    const SignatureClass c = ClassifySignature(bytes, context);
    if (c.dataOffset >= 0) id_.DataOffset = c.dataOffset;
    switch (c.followUp) {
      // The kind comes from the volume decider; the located offset is not kept, so DataOffset
      // stays as the table set it.
      case ZipFollowUp::VolumeDecisionAndLocate: {
        const TArcType kind = DecideVolume();
        Locate();  // for the record copies and HeadFlag
        return kind;
      }
      case ZipFollowUp::VolumeDecision:
        return DecideVolume();
      case ZipFollowUp::None:
        break;
    }
    return c.kind;
  }

  bool HeadHas(std::size_t at, const char* text) const {
    const std::size_t n = std::strlen(text);
    // False when the text would run past the end of the head.
    return at + n <= head_.size() && std::memcmp(head_.data() + at, text, n) == 0;
  }

  bool AceMarkInHead() const { return HeadHas(7, "**ACE**"); }

  std::string LowerExtension() const {
    std::string ext(ExtensionOf(path_));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
  }

  // ---- self-extracting executables ----

  TArcType ExecutablePath() {
    // Fixed stub offsets first; a hit still has its offset replaced by the directory search's
    // result.
    TArcType kind = StubOffsets();
    if (IsRealKind(kind)) {
      id_.DataOffset = Locate();
      return kind;
    }
    bool finished = false;
    kind = ResourceOffsets(finished);
    // finished stops the path with whatever kind a resource-named offset yielded.
    if (finished) return kind;
    kind = DosImageEnd();
    if (IsRealKind(kind)) return kind;

    id_.EndRecord.SetSignature(0);
    id_.DataOffset = Locate();
    // A directory found past offset 0 means a ZIP appended to the executable.
    if (id_.DataOffset > 0) return atZipExe;

    // Last resort: a signature scan starting at kExeScanStart, whose position becomes the data
    // offset.
    const ScanResult scan = ScanForSignatures(source_, kExeScanStart, id_, keys_);
    id_.DataOffset = scan.position;
    return scan.kind;
  }

  // Known self-extractor stubs put their archive at fixed offsets.
  TArcType StubOffsets() {
    std::array<std::uint8_t, 2> pair{};
    for (std::int64_t offset : kStubOffsets) {
      // A file too short for this offset is also too short for the later ones.
      if (Size() <= offset + 2) break;
      if (!ReadAt(offset, pair) || pair[0] != 0x1A) continue;
      if (pair[1] == 0x08 || pair[1] == 0x09 || pair[1] == 0x0A || pair[1] == 0x0B) {
        id_.DataOffset = offset;
        // Second bytes 0x08 and 0x09 give the ARC kind, 0x0A and 0x0B the PAK kind.
        return pair[1] <= 0x09 ? atArcExe : atPakExe;
      }
    }
    std::array<std::uint8_t, 6> lha{};
    if (Size() > kLhaStubProbe + 2 && ReadAt(kLhaStubProbe, lha) && lha[0] == '-' &&
        lha[1] == 'l' && lha[2] == 'h' && lha[4] == '-') {
      // The data start two bytes before the probe position.
      id_.DataOffset = kLhaStubData;
      return atLhaExe;
    }
    std::array<std::uint8_t, 4> sig{};
    for (std::int64_t offset : kZipStubOffsets) {
      if (Size() > offset + 4 && ReadAt(offset, sig) && Le32(sig, 0) == kLocalSig) {
        id_.DataOffset = offset;
        return atZipExe;
      }
    }
    return atNA;
  }

  // Some self-extractors name their archive's offset in string resources 1 to 7.
  TArcType ResourceOffsets(bool& finished) {
    const PeStringResources resources(source_);
    if (!resources.Valid()) return atNA;
    for (std::uint32_t id = kResourceIdFirst; id <= kResourceIdLast; ++id) {
      const std::string text = LoadShortResourceString(resources, id);
      std::int64_t offset = 0;
      // The first missing, non-numeric or out-of-range string ends the search; later ids are not
      // tried.
      if (text.empty() || !ParseOffset(text, Size(), offset)) break;
      id_.DataOffset = offset;
      std::array<std::uint8_t, 14> probe{};
      const std::size_t got = source_.ReadAt(offset, probe);
      if (got == probe.size() && std::memcmp(probe.data() + 7, "**ACE**", 7) == 0) {
        finished = true;
        return atAceExe;
      }
      // A probe cut short at the file's end moves on to the next id.
      if (got != probe.size()) continue;
      const TArcType kind = Classify({probe[0], probe[1], probe[2], probe[3]},
                                     SignatureContext::Executable);
      if (kind == atNA) continue;
      if (IsZipKind(kind)) {
        const std::int64_t remembered = id_.DataOffset;
        id_.DataOffset = Locate();
        // An empty HeadFlag means the search found no records, so the resource's offset is kept.
        if (id_.HeadFlag.Empty()) id_.DataOffset = remembered;
      }
      finished = true;
      return kind;
    }
    return atNA;
  }

  // Data appended right after the DOS image.
  TArcType DosImageEnd() {
    const std::int64_t lastPage = Le16(head_, 2);
    const std::int64_t pages = Le16(head_, 4);
    // DOS header words: bytes in the last page and page count; e.g. 3 pages with 100 in the last
    // give 2*512+100 = 1124.
    std::int64_t end = (pages - 1) * 512 + lastPage;
    std::array<std::uint8_t, 4> bytes{};
    if (end <= 0 || end + 4 >= Size() || !ReadAt(end, bytes)) return atNA;
    // When bytes 2 and 3 read 0x60 0xEA the start moves two bytes on and is read again.
    if (bytes[2] == 0x60 && bytes[3] == 0xEA) end += 2;
    id_.DataOffset = end;
    // A local header here returns atNA, leaving it to the directory search that follows in
    // ExecutablePath.
    if (end + 4 >= Size() || !ReadAt(end, bytes) || Le32(bytes, 0) == kLocalSig) return atNA;
    return Classify(bytes, SignatureContext::Executable);
  }

  // ---- plain files ----

  TArcType PlainFilePath() {
    std::size_t z = 0;
    // z counts leading zero bytes; the signature is then read after them.
    if (!head_.empty() && head_[0] == 0) {
      while (z < head_.size() && head_[z] == 0) ++z;
      // A MacBinary header in front of an LHA archive.
      if (head_.size() - z >= 133 && HeadHas(kMacBinaryLhaProbe, "-l")) {
        id_.DataOffset = 128;
        return atLha;
      }
    }

    TArcType kind = atNA;
    if (z + 4 <= head_.size()) {
      kind = Classify({head_[z], head_[z + 1], head_[z + 2], head_[z + 3]},
                      SignatureContext::PlainFile);
    }
    // atUnknown is final and skips every fallback below.
    if (kind == atUnknown) return kind;
    // The compressed streams that the signature table does not know, and tar inside them.
    if (!IsRealKind(kind) && z == 0) {
      const StreamKind stream = StreamKindOf(head_);
      if (stream == StreamKind::Bzip2 || stream == StreamKind::Xz || stream == StreamKind::Zstd ||
          stream == StreamKind::Lzip)
        return CompressedTar() ? atTarGZip : atGZip;
    }
    if (kind == atZip || kind == atZipExe) {
      id_.DataOffset = Locate();
      // No local header found and offset 0: the archive is taken to start right after the zero
      // bytes, marked as holding a local header.
      if (!id_.HeadFlag.Contains(htLocal) && id_.DataOffset == 0) {
        id_.DataOffset = static_cast<std::int64_t>(z);
        id_.HeadFlag.Include(htLocal);
      }
      // The last volume of a split archive may start with an entry: its end records say so.
      if (kind == atZip && id_.HeadFlag.Contains(htCentral) && id_.LastDisk() != 0) {
        const TArcType volume = DecideVolume();
        if (IsRealKind(volume)) kind = volume;
      }
    } else if (kind == atZipDS || kind == atZipMV) {
      id_.DataOffset = Locate();
      // When the search found no records, the set is still marked as holding local headers.
      if (id_.HeadFlag.Empty()) id_.HeadFlag = {htLocal};
    } else if (kind == atGZip && CompressedTar()) {
      kind = atTarGZip;
    } else if (IsRealKind(kind) && AceMarkInHead()) {
      kind = atAce;
    }
    if (IsRealKind(kind)) return kind;

    // Fallbacks in order: ACE mark, UUE text, tar header, a ZIP directory anywhere, then a
    // signature scan from offset 0.
    if (AceMarkInHead()) return atAce;
    if (LooksLikeUue(source_)) return atUUE;
    if (LooksLikeTar(source_, id_.TarHeaderCopy, id_.DataOffset)) return atTar;
    id_.DataOffset = Locate();
    // A directory past offset 0 is a plain ZIP when its end records name disk 0; otherwise the
    // decider settles the set.
    if (id_.DataOffset > 0) return id_.LastDisk() == 0 ? atZip : DecideVolume();
    const ScanResult scan = ScanForSignatures(source_, 0, id_, keys_);
    id_.DataOffset = scan.position;
    return scan.kind;
  }

  // A tar archive inside the compressed stream: its first block decodes to a tar header.
  bool CompressedTar() {
    // Forwards to the identification's source without owning it, since the decoder takes ownership
    // of what it is given.
    class Borrowed : public ByteSource {
     public:
      explicit Borrowed(ByteSource& s) : s_(s) {}
      std::int64_t Size() const override { return s_.Size(); }
      std::size_t ReadAt(std::int64_t p, std::span<std::uint8_t> b) override { return s_.ReadAt(p, b); }

     private:
      ByteSource& s_;
    };
    auto decoded = OpenDecodedForward(StreamKindOf(head_), std::make_unique<Borrowed>(source_));
    if (!decoded) return false;
    std::array<std::uint8_t, kTarBlockSize> block{};
    // True only when a full block decodes and passes the tar header test.
    return decoded->Read(block.data(), block.size()) == block.size() && IsTarHeaderBlock(block);
  }

  ByteSource& source_;
  std::string_view path_;
  ArchiveIdentity& id_;
  const VolumeDecider& decide_;
  const codecs::Keys& keys_;
  std::vector<std::uint8_t> head_;
};

}  // namespace

TArcType Identify(ByteSource& source, std::string_view archivePath, ArchiveIdentity& identity,
                  const VolumeDecider& decideVolume, const codecs::Keys& scrambleStart) {
  // A fresh Identification for each call, so no state carries between archives.
  return Identification(source, archivePath, identity, decideVolume, scrambleStart).Run();
}

}  // namespace nq::archive
