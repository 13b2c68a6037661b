/*
 * Finds encoded files in a text archive and decodes them one at a time through KindReader.
 * NextEntry scans lines_ for a uuencode or base64 begin line, or a shell-archive sed line, keeps
 * it as current_, and leaves lines_ just after it. The matching decoder then advances lines_ to
 * the member's end line. It runs from ReadData, or from the next NextEntry through a discarding
 * sink when the data were not read. Decoders stage output in pending_, which Body flushes at the
 * end.
 */
#include "archive/uue/uue_reader.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "archive/member_data/failed_reader.h"
#include "archive/member_data/stored_text.h"
#include "archive/uue/text_lines.h"

namespace nq::archive {
namespace {

using uue::TextLines;

enum class Form { Uuencode, Base64, SharText };

struct Member {
  Form form = Form::Uuencode;
  std::string name;
  std::uint32_t mode = 0;
  bool hasMode = false;
  std::string delimiter;  // the plain text member's end line
};

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "begin 644 name" or "begin-base64 644 name".
std::optional<Member> ParseBegin(std::string_view line) {
  Member m;
  if (StartsWith(line, "begin-base64 ")) {
    m.form = Form::Base64;
    line.remove_prefix(13);
  } else if (StartsWith(line, "begin ")) {
    line.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  std::size_t digits = 0;
  std::uint32_t mode = 0;
  // Takes up to 7 octal digits. For example, "begin 644 a.txt" gives mode 0644 and the name
  // "a.txt".
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '7' && digits < 7)
    mode = mode * 8 + static_cast<std::uint32_t>(line[digits++] - '0');
  // The digits must be followed by a space and a name.
  if (digits == 0 || digits >= line.size() || line[digits] != ' ') return std::nullopt;
  const std::string_view name = TrimRight(line.substr(digits + 1));
  if (name.empty()) return std::nullopt;
  m.name = UnixTextToUtf8(name);
  m.mode = mode & 0777;  // never set-user-id and the like
  m.hasMode = true;
  return m;
}

// Reads one shell word. Leading spaces are skipped, quote marks are dropped with their contents
// kept as they are, and unquoted backslashes are dropped. It stops at the first unquoted blank or
// & ; < >; for example, "'my file' rest" gives "my file".
std::string Unquote(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  std::string out;
  char quote = 0;
  for (const char c : s) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        out.push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\') {
      continue;
    } else if (c == ' ' || c == '\t' || c == '&' || c == ';' || c == '<' || c == '>') {
      break;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A shell archive's plain text member: sed 's/^X//' << 'END' > 'name' (either order).
std::optional<Member> ParseSharText(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // The line must start with sed and contain the script that strips a leading X.
  if (!StartsWith(line, "sed ") || line.find("s/^X//") == std::string_view::npos) return std::nullopt;
  const std::size_t here = line.find("<<");
  const std::size_t to = line.find('>');
  // Piped into uudecode: its begin line names the member instead.
  if (here == std::string_view::npos || to == std::string_view::npos ||
      line.find('|') != std::string_view::npos)
    return std::nullopt;
  // The delimiter follows "<<", with the "-" of the "<<-" form dropped.
  std::string_view delimiter = line.substr(here + 2);
  if (!delimiter.empty() && delimiter.front() == '-') delimiter.remove_prefix(1);
  std::string_view target = line.substr(to + 1);
  if (!target.empty() && target.front() == '>') target.remove_prefix(1);  // appended: still the file
  Member m;
  m.form = Form::SharText;
  // For "sed 's/^X//' << 'EOF' > 'a.c'", Unquote stops at the first blank after each word, giving
  // the delimiter EOF and the name a.c.
  m.delimiter = Unquote(delimiter);
  const std::string name = Unquote(target);
  if (m.delimiter.empty() || name.empty()) return std::nullopt;
  m.name = UnixTextToUtf8(name);
  return m;
}

// Maps each byte to its base64 value, or to -1 for bytes outside the alphabet.
constexpr std::array<std::int8_t, 256> MakeBase64Values() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kBase64Values = MakeBase64Values();

int Base64Value(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

class DiscardSink : public EntrySink {
 public:
  bool Write(const std::uint8_t*, std::size_t) override { return true; }
};

class UueReader : public KindReader {
 public:
  explicit UueReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)), lines_(*source_) {}

  bool NextEntry(KindEntry& entry) override {
    if (done_) return false;
    // An unread member is decoded into a discard sink so that lines_ moves past its body.
    if (current_ && !taken_) {
      DiscardSink discard;
      Body(discard);  // a damaged body that is skipped leaves the scan where it stopped
    }
    current_.reset();
    std::string line;
    while (lines_.Next(line)) {
      // A cut line is never taken as a begin line.
      if (lines_.LastWasCut()) continue;
      std::optional<Member> m = ParseBegin(line);
      if (!m) m = ParseSharText(line);
      if (!m) continue;
      entry = KindEntry{};
      entry.Name = m->name;
      entry.Method = m->form == Form::Uuencode ? "uuencode" : m->form == Form::Base64 ? "base64" : "text";
      entry.HasUnixMode = m->hasMode;
      // The regular-file bit is always set; without a mode, the permissions stay 0.
      entry.UnixMode = m->mode | 0100000;
      current_ = std::move(m);
      taken_ = false;
      ++found_;
      return true;
    }
    done_ = true;
    // A text with no member at all ends as damaged.
    if (found_ == 0) end_ = {KindFailure::Damaged, "no encoded file was found in the text"};
    return false;
  }

  KindResult ReadData(EntrySink& sink, std::string_view) override {
    if (!current_ || taken_) return {KindFailure::Damaged, "no entry to read"};
    return Body(sink);
  }

  KindResult EndState() const override { return end_; }

 private:
  KindResult Body(EntrySink& sink) {
    taken_ = true;
    pending_.clear();
    KindResult r;
    switch (current_->form) {
      case Form::Uuencode: r = Uuencoded(sink); break;
      case Form::Base64: r = Base64(sink); break;
      case Form::SharText: r = SharText(sink); break;
    }
    // What decoded before a bad line is still written, as the peers do.
    const KindResult flushed = Flush(sink);
    // A flush failure takes precedence over the decoder's result.
    return flushed.Ok() ? r : flushed;
  }

  // Output is gathered into blocks before it goes to the sink; Flush writes what is pending.
  KindResult Put(EntrySink& sink, const std::uint8_t* bytes, std::size_t count) {
    pending_.insert(pending_.end(), bytes, bytes + count);
    // pending_ is flushed once it reaches 65536 bytes.
    return pending_.size() >= kBlock ? Flush(sink) : KindResult{};
  }
  KindResult Flush(EntrySink& sink) {
    const bool ok = pending_.empty() || sink.Write(pending_.data(), pending_.size());
    pending_.clear();
    if (ok) return {};
    return sink.Cancelled() ? KindResult{KindFailure::Cancelled, "cancelled"}
                            : KindResult{KindFailure::WriteFailed, "the output could not be written"};
  }

  KindResult BadLine(const char* what) const {
    return {KindFailure::Damaged, "line " + std::to_string(lines_.LineNumber()) + " is not " + what};
  }
  static KindResult CutShort() { return {KindFailure::Truncated, "the text ends inside an encoded file"}; }

  KindResult Uuencoded(EntrySink& sink) {
    std::string line;
    std::array<std::uint8_t, 64> out{};
    while (lines_.Next(line)) {
      const std::string_view text = TrimRight(line);
      if (text == "end") return {};
      if (lines_.LastWasCut()) return BadLine("uuencoded data");
      // The length character maps through & 0x3F, so '`' (0x60) means 0, like a space, and 'M'
      // means 45.
      const std::size_t count = text.empty() ? 0 : static_cast<std::size_t>((text[0] - 0x20) & 0x3F);
      if (!text.empty() && (text[0] < 0x20 || text[0] > 0x60)) return BadLine("uuencoded data");
      if (count == 0) {
        // The zero-length line; its "end" follows (a missing one is tolerated).
        const std::int64_t at = lines_.Position(), number = lines_.LineNumber();
        // Peeks at the next line; if it is not "end", lines_ is rewound so the next scan reads it
        // again.
        if (lines_.Next(line) && TrimRight(line) != "end") lines_.Seek(at, number);
        return {};
      }
      // Four characters carry three bytes, rounded up: count 45 gives 60, and count 1 gives 4.
      const std::size_t chars = (count + 2) / 3 * 4;
      std::size_t produced = 0;
      for (std::size_t group = 0; group * 4 < chars; ++group) {
        std::uint32_t v[4];
        for (std::size_t k = 0; k < 4; ++k) {
          const std::size_t at = 1 + group * 4 + k;
          // A gateway may have stripped trailing spaces: what is missing reads as 0.
          const char c = at < text.size() ? text[at] : ' ';
          if (c < 0x20 || c > 0x60) return BadLine("uuencoded data");
          v[k] = static_cast<std::uint32_t>(c - 0x20) & 0x3F;
        }
        out[produced++] = static_cast<std::uint8_t>(v[0] << 2 | v[1] >> 4);
        out[produced++] = static_cast<std::uint8_t>(v[1] << 4 | v[2] >> 2);
        out[produced++] = static_cast<std::uint8_t>(v[2] << 6 | v[3]);
      }
      // Only count bytes are written; the rest of the last group is filler. count is at most 63,
      // so out's 64 bytes suffice.
      if (KindResult r = Put(sink, out.data(), count); !r.Ok()) return r;
    }
    return CutShort();
  }

  // quad, have and padding carry across lines, so a group may span a line break; "====" ends the
  // member.
  KindResult Base64(EntrySink& sink) {
    std::string line;
    std::uint32_t quad = 0;
    int have = 0, padding = 0;
    // A line holds at most kMaxLine characters and decodes to fewer bytes, so out cannot overflow.
    std::array<std::uint8_t, TextLines::kMaxLine> out{};
    while (lines_.Next(line)) {
      if (TrimRight(line) == "====") {
        // A partial group with no padding at the end is damage.
        if (have != 0 && padding == 0) return BadLine("base64 data (a group is incomplete)");
        return {};
      }
      if (lines_.LastWasCut()) return BadLine("base64 data");
      std::size_t produced = 0;
      for (const char c : line) {
        if (c == ' ' || c == '\t') continue;
        if (c == '=') {
          // '=' is valid only after 2 or 3 characters of a group. For "QQ==", have is 2 and quad
          // is 16*64+16 = 1040, and 1040 >> 4 gives 65.
          if (have < 2 || ++padding + have > 4) return BadLine("base64 data");
          if (padding + have == 4) {
            if (have == 2) {
              out[produced++] = static_cast<std::uint8_t>(quad >> 4);
            } else {
              out[produced++] = static_cast<std::uint8_t>(quad >> 10);
              out[produced++] = static_cast<std::uint8_t>(quad >> 2);
            }
            have = 0;
          }
          continue;
        }
        const int v = Base64Value(c);
        // Padding is never reset, so once a group has been padded, any later data character in the
        // member is an error.
        if (v < 0 || padding > 0) return BadLine("base64 data");
        quad = quad << 6 | static_cast<std::uint32_t>(v);
        if (++have == 4) {
          out[produced++] = static_cast<std::uint8_t>(quad >> 16);
          out[produced++] = static_cast<std::uint8_t>(quad >> 8);
          out[produced++] = static_cast<std::uint8_t>(quad);
          have = 0;
          quad = 0;
        }
      }
      if (KindResult r = Put(sink, out.data(), produced); !r.Ok()) return r;
    }
    return CutShort();
  }

  KindResult SharText(EntrySink& sink) {
    std::string line;
    while (lines_.Next(line)) {
      // The end line must match the delimiter exactly, without trimming.
      if (line == current_->delimiter) return {};
      if (lines_.LastWasCut()) return BadLine("text of a shell archive (it is too long)");
      // A leading X is dropped and the line end that TextLines removed is put back as LF.
      const std::size_t skip = !line.empty() && line[0] == 'X' ? 1 : 0;
      line.push_back('\n');
      if (KindResult r = Put(sink, reinterpret_cast<const std::uint8_t*>(line.data()) + skip, line.size() - skip);
          !r.Ok())
        return r;
    }
    return CutShort();
  }

  static constexpr std::size_t kBlock = 65536;

  std::unique_ptr<ByteSource> source_;
  TextLines lines_;
  std::vector<std::uint8_t> pending_;
  std::optional<Member> current_;
  // Set once the current member's body has been decoded, by ReadData or by the skip in NextEntry.
  bool taken_ = false;
  bool done_ = false;
  // Counts the members found, so that an empty text can be reported at the end.
  int found_ = 0;
  KindResult end_;
};

}  // namespace

std::unique_ptr<KindReader> OpenUueReader(std::unique_ptr<ByteSource> source, KindHost) {
  return std::make_unique<UueReader>(std::move(source));
}

}  // namespace nq::archive
