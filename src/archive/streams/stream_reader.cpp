/*
 * Presents one compressed stream as an archive with a single entry. NextEntry tells the kind from
 * the first 8 bytes and fills in the method, packed size, gzip time and name. ReadData then
 * decodes the whole stream into the sink. NextEntry must run first because it sets kind_, and
 * ReadData hands the source over to the decoder, so it works only once.
 */
#include "archive/streams/stream_reader.h"

#include <array>
#include <vector>

#include "archive/streams/forward_stream.h"

namespace nq::archive {
namespace {

// Only ASCII letters are folded.
std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// "dir\notes.txt.gz" gives "notes.txt"; "pkg.tgz" gives "pkg.tar".
std::string NameWithoutExtension(const std::string& archive) {
  // Keeps what follows the last slash or backslash.
  std::string name = archive.substr(archive.find_last_of("\\/") == std::string::npos ? 0 : archive.find_last_of("\\/") + 1);
  const std::string lower = LowerCase(name);
  // Longer endings such as ".tbz2" are listed before ".bz2", so "x.tbz2" gives "x.tar". Matching
  // is against the lowered name, so "A.TXT.GZ" gives "A.TXT".
  static constexpr std::pair<const char*, const char*> kEndings[] = {
      {".tgz", ".tar"}, {".taz", ".tar"}, {".tbz2", ".tar"}, {".tbz", ".tar"}, {".txz", ".tar"},
      {".tzst", ".tar"}, {".gz", ""}, {".z", ""}, {".bz2", ""}, {".xz", ""}, {".zst", ""},
      {".lz", ""}, {"-gz", ""}, {"_z", ""}};
  for (const auto& [ending, replacement] : kEndings) {
    const std::string_view e(ending);
    // The name must be longer than the ending: ".gz" alone matches nothing and becomes ".gz.out".
    if (lower.size() > e.size() && lower.ends_with(e)) return name.substr(0, name.size() - e.size()) + replacement;
  }
  return name.empty() ? std::string("data") : name + ".out";
}

class StreamReader : public KindReader {
 public:
  StreamReader(std::unique_ptr<ByteSource> source, KindHost host) : source_(std::move(source)), host_(std::move(host)) {}

  bool NextEntry(KindEntry& entry) override {
    if (given_) return false;
    given_ = true;
    std::array<std::uint8_t, 8> head{};
    // A file shorter than 8 bytes leaves the remaining head bytes zero.
    source_->ReadAt(0, head);
    kind_ = StreamKindOf(head);
    entry = KindEntry{};
    entry.Method = StreamKindName(kind_);
    entry.PackedSize = source_->Size();
    StreamOrigin origin;
    if (kind_ == StreamKind::Gzip && ReadGzipOrigin(*source_, origin)) {
      entry.HasTime = origin.HasTime;
      entry.MTime = origin.MTime;
    }
    // A stored name is used for its last part only: it says what the file was called.
    std::string name = origin.Name;
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // A stored name that is empty, "." or "..", or that ended with a slash, falls back to the
    // archive's name.
    if (name.empty() || name == "." || name == "..") name = NameWithoutExtension(host_.ArchiveName);
    entry.Name = name;
    return true;
  }

  // A read shorter than the buffer means the stream ended or failed; Failure tells which. A sink
  // that refuses a write gives Cancelled or WriteFailed.
  KindResult ReadData(EntrySink& sink, std::string_view) override {
    if (read_) return {KindFailure::Damaged, "the entry's data were read already"};
    read_ = true;
    auto in = OpenDecodedForward(kind_, std::move(source_));
    if (!in) return {KindFailure::UnsupportedMethod, "this kind of compressed stream is not supported yet"};
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
      const std::size_t got = in->Read(buffer.data(), buffer.size());
      if (got > 0 && !sink.Write(buffer.data(), got))
        return sink.Cancelled() ? KindResult{KindFailure::Cancelled, ""} : KindResult{KindFailure::WriteFailed, ""};
      if (got < buffer.size()) break;
    }
    return in->Failure();
  }

  KindResult EndState() const override { return {}; }

 private:
  std::unique_ptr<ByteSource> source_;
  KindHost host_;
  StreamKind kind_ = StreamKind::None;
  bool given_ = false;
  bool read_ = false;
};

}  // namespace

std::unique_ptr<KindReader> OpenStreamReader(std::unique_ptr<ByteSource> source, KindHost host) {
  return std::make_unique<StreamReader>(std::move(source), std::move(host));
}

}  // namespace nq::archive
