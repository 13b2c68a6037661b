/*
 * Walks the files of a cabinet set in listing order and decodes a chosen file's bytes out of its
 * folder's uncompressed output. NextEntry steps through each cabinet's file records and opens the
 * next cabinet through the host only when the current one's records run out. ReadData maps the
 * file to the cabinet and folder where its data begin, builds that folder's block list once
 * (cached in plans_), and pulls the folder's output forward, skipping bytes before the file. One
 * decoder output is kept between calls, so files read in order within a folder do not restart
 * decoding. Failures to open further cabinets go to end_, which EndState reports.
 */
#include "archive/cab/cab_reader.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "archive/cab/cab_folder.h"
#include "archive/cab/cab_records.h"
#include "os/os.h"

namespace nq::archive {
namespace {

// The stretch after the given offset that is searched for a cabinet header inside a
// self-extractor: 64 MiB.
constexpr std::int64_t kExeSearch = std::int64_t{64} << 20;
// Cap on how many cabinets a set may chain through: a chain of next-cabinet names that never ends
// stops at cabinet index 1000 with a Damaged result.
constexpr std::size_t kMaxCabinets = 1000;

bool FromPrevious(std::uint16_t folder) {
  return folder == kCabContinuedFromPrev || folder == kCabContinuedPrevAndNext;
}
bool ToNext(std::uint16_t folder) {
  return folder == kCabContinuedToNext || folder == kCabContinuedPrevAndNext;
}

// Backslashes become slashes first. Names that are pure ASCII or carry the UTF-8 attribute are
// kept as bytes; any other name is converted from the system's ANSI code page.
std::string NameToUtf8(const std::string& stored, std::uint16_t attribs) {
  std::string name = stored;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii || (attribs & kCabAttrUtf8Name)) return name;
  return os::ToUtf8(name, os::AnsiCodePage());
}

using FolderKey = std::pair<std::size_t, std::size_t>;  // cabinet, folder

class CabReader : public KindReader {
 public:
  // With no first cabinet, openFailure holds the reason and ended_ is set at once, so the reader
  // lists nothing.
  CabReader(std::unique_ptr<Cabinet> first, KindHost host, KindResult openFailure)
      : host_(std::move(host)), end_(std::move(openFailure)) {
    if (first) cabs_.push_back(std::move(first));
    ended_ = !end_.Ok();
  }

  // Resumes at (cab_, file_). After a cabinet's last file it moves on only when the header's
  // next-cabinet flag is set and that cabinet opens; otherwise the listing ends for good.
  bool NextEntry(KindEntry& entry) override {
    // Cleared first so ReadData refuses a read once the listing has ended.
    has_ = false;
    while (!ended_) {
      Cabinet& cab = *cabs_[cab_];
      if (file_ < cab.Files.size()) {
        const std::size_t index = file_++;
        // A file that began in an earlier cabinet was listed there (or is not in this set's
        // part at hand).
        if (FromPrevious(cab.Files[index].Folder)) continue;
        current_ = {cab_, index};
        has_ = true;
        read_ = false;
        entry = Describe(cab, cab.Files[index]);
        return true;
      }
      if (!(cab.Flags & kCabNextCabinet)) {
        ended_ = true;
        break;
      }
      // EnsureCabinet records why in end_; the entries already returned stay readable.
      if (!EnsureCabinet(cab_ + 1)) {
        ended_ = true;
        break;
      }
      ++cab_;
      file_ = 0;
    }
    return false;
  }

  KindResult ReadData(EntrySink& sink, std::string_view) override {
    // Each entry may be read once, tracked by read_.
    if (!has_ || read_) return {KindFailure::Damaged, "no entry to read"};
    read_ = true;
    const CabFileRecord& rec = cabs_[current_.first]->Files[current_.second];
    // A file of size 0 writes nothing and needs no folder.
    if (rec.Size == 0) return {};
    // The folder is looked up from where it begins, so a folder continuing across cabinets shares
    // one plan and one offset space with its start.
    const FolderKey key = OriginOf(current_.first, rec.Folder);
    std::shared_ptr<CabFolderPlan> plan = PlanFor(key);
    const std::int64_t begin = rec.Offset;
    const std::int64_t end = begin + rec.Size;
    // The file must lie inside the blocks that could be listed; when the list ended early, its
    // Problem explains why.
    if (end > plan->Size) {
      if (!plan->Problem.Ok()) return plan->Problem;
      return {KindFailure::Damaged, "the file lies beyond its folder's data"};
    }
    // A failed decode is remembered per folder. Files wholly before the failure point can still be
    // read; those reaching past it fail at once without decoding again.
    if (plan->FailedAt >= 0 && end > plan->FailedAt) return plan->Failure;
    // The running output is reused only when it is on this folder and has not passed the file's
    // start. For example, reading files at offsets 0 then 5000 keeps one decoder, while reading
    // the file at 0 afterwards restarts from the folder's start.
    if (!out_ || outKey_ != key || outPos_ > begin) {
      out_ = MakeCabFolderOutput(plan);
      outKey_ = key;
      outPos_ = 0;
      pendSize_ = 0;
    }
    std::int64_t pos = begin;
    while (pos < end) {
      // pend_ and pendSize_ hold what is left of the last piece taken; a new piece is fetched only
      // once it is used up.
      if (pendSize_ == 0) {
        if (!out_->Next(pend_, pendSize_)) {
          KindResult failure = out_->Failure;
          if (failure.Ok())
            failure = {KindFailure::Truncated, "the folder's data end before the file"};
          // Cancellation is not recorded, so a later read of the same folder can try again.
          if (failure.Failure != KindFailure::Cancelled) {
            plan->FailedAt = outPos_;
            plan->Failure = failure;
          }
          // Dropping the output makes the next read start afresh.
          out_.reset();
          return failure;
        }
        continue;
      }
      // The pending piece covers output [outPos_, chunkEnd); skip drops bytes before the file and
      // n takes the file's bytes. Example: outPos_ 1000, pendSize_ 4096, pos 3000, end 3500 give
      // chunkEnd 5096, skip 2000 and n 500, leaving 1596 bytes pending at outPos_ 3500.
      const std::int64_t chunkEnd = outPos_ + static_cast<std::int64_t>(pendSize_);
      const auto skip = static_cast<std::size_t>(std::min(pos, chunkEnd) - outPos_);
      const auto n =
          static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(chunkEnd, end) - pos));
      // A piece lying wholly before the file gives n 0 and never reaches the sink.
      const bool written = n == 0 || sink.Write(pend_ + skip, n);
      pend_ += skip + n;
      pendSize_ -= skip + n;
      outPos_ += static_cast<std::int64_t>(skip + n);
      pos += static_cast<std::int64_t>(n);
      // Positions are advanced before this check, so the pending state stays in step with outPos_
      // even when the sink fails.
      if (!written) {
        if (sink.Cancelled()) return {KindFailure::Cancelled, "cancelled"};
        return {KindFailure::WriteFailed, "the output could not be written"};
      }
    }
    return {};
  }

  KindResult EndState() const override { return end_; }

 private:
  // Date and time are packed with the DOS date in the high 16 bits and the time in the low 16. The
  // executable attribute becomes Unix mode 0755.
  KindEntry Describe(const Cabinet& cab, const CabFileRecord& rec) {
    KindEntry e;
    e.Name = NameToUtf8(rec.Name, rec.Attribs);
    e.Size = rec.Size;
    const std::size_t folder = FolderIndexOf(cab, rec.Folder);
    if (folder < cab.Folders.size()) e.Method = CabMethodName(cab.Folders[folder].Type);
    e.HasDosAttributes = true;
    e.DosAttributes = rec.Attribs & 0x27u;  // read-only, hidden, system, archive
    if (rec.Attribs & kCabAttrExec) {
      e.HasUnixMode = true;
      e.UnixMode = 0100755;
    }
    e.HasDosTime = true;
    e.DosDateTime = static_cast<std::uint32_t>(rec.Date) << 16 | rec.Time;
    return e;
  }

  // Continued-to-next means this cabinet's last folder, and both continued-from-previous values
  // mean its first. Example: with 3 folders, 0xFFFE gives 2 and 0xFFFD gives 0.
  static std::size_t FolderIndexOf(const Cabinet& cab, std::uint16_t folder) {
    if (folder == kCabContinuedToNext) return cab.Folders.size() - 1;
    if (FromPrevious(folder)) return 0;
    return folder;
  }

  // Whether cabinet k's last folder goes on as the next cabinet's first.
  bool Continues(std::size_t k) {
    const Cabinet& cab = *cabs_[k];
    if (!(cab.Flags & kCabNextCabinet)) return false;
    // Besides the header flag, the span is shown by a file in cabinet k marked continued-to-next,
    // or by a file in an already opened cabinet k+1 marked continued-from-previous.
    if (std::any_of(cab.Files.begin(), cab.Files.end(),
                    [](const CabFileRecord& f) { return ToNext(f.Folder); }))
      return true;
    if (k + 1 < cabs_.size()) {
      const Cabinet& next = *cabs_[k + 1];
      if (std::any_of(next.Files.begin(), next.Files.end(),
                      [](const CabFileRecord& f) { return FromPrevious(f.Folder); }))
        return true;
    }
    return false;
  }

  // The cabinet and folder where the folder of a file in cabinet k begins.
  FolderKey OriginOf(std::size_t k, std::uint16_t folder) {
    std::size_t f = FolderIndexOf(*cabs_[k], folder);
    // Walks back while the folder is a cabinet's first and the previous cabinet's last folder
    // continues into it. Example: folder 0 of cabinet 2, continued from cabinet 1's last folder 3,
    // gives {1, 3}.
    while (f == 0 && k > 0 && Continues(k - 1)) {
      --k;
      f = cabs_[k]->Folders.size() - 1;
    }
    return {k, f};
  }

  // Segments are added cabinet by cabinet. The plan moves into the next cabinet only from a
  // cabinet's last folder when a next cabinet exists, and only if the last block was split or the
  // folder is known to continue.
  std::shared_ptr<CabFolderPlan> PlanFor(const FolderKey& key) {
    // The slot is filled before the list is built, so every later file of the folder gets this
    // same plan, even one whose list stopped early.
    auto& slot = plans_[key];
    if (slot) return slot;
    slot = std::make_shared<CabFolderPlan>();
    CabFolderPlan& plan = *slot;
    std::size_t k = key.first, f = key.second;
    plan.Type = cabs_[k]->Folders[f].Type;
    bool split = false;
    for (;;) {
      Cabinet& cab = *cabs_[k];
      const CabFolderRecord& rec = cab.Folders[f];
      if (!AddCabSegment(plan, *cab.Source, rec.FirstBlock, rec.Blocks, cab.DataReserve, split))
        break;
      if (f + 1 != cab.Folders.size() || !(cab.Flags & kCabNextCabinet)) break;
      if (!split && !Continues(k)) break;
      // A next cabinet that cannot be opened ends the list; end_ becomes the plan's Problem, which
      // explains any file that lies beyond the listed blocks.
      if (!EnsureCabinet(k + 1)) {
        plan.Problem = end_;
        break;
      }
      ++k;
      f = 0;
      if (cabs_[k]->Folders.empty()) break;
    }
    return slot;
  }

  // Opens cabinet k by the name recorded in cabinet k-1, through the host. Cabinets are opened in
  // order, so k is at most cabs_.size(). A new cabinet is kept only when it parses and has the
  // same set ID; each failure sets end_ and leaves cabs_ unchanged.
  bool EnsureCabinet(std::size_t k) {
    if (k < cabs_.size()) return true;
    const Cabinet& prev = *cabs_[k - 1];
    if (k >= kMaxCabinets) {
      end_ = {KindFailure::Damaged, "the cabinet set goes on beyond reason"};
      return false;
    }
    std::unique_ptr<ByteSource> source =
        host_.OpenVolume ? host_.OpenVolume(prev.NextName, static_cast<int>(k)) : nullptr;
    if (!source) {
      end_ = {KindFailure::MissingVolume,
              "the next cabinet \"" + prev.NextName + "\" could not be opened"};
      return false;
    }
    auto cab = std::make_unique<Cabinet>();
    std::string why;
    // A further cabinet is read from offset 0 of its own source, with no search for a stub.
    const CabParse parsed = ParseCabinet(*source, 0, *cab, why);
    if (parsed != CabParse::Ok) {
      end_ = {parsed == CabParse::Truncated ? KindFailure::Truncated : KindFailure::Damaged,
              prev.NextName + ": " + why};
      return false;
    }
    if (cab->SetId != prev.SetId) {
      end_ = {KindFailure::MissingVolume, prev.NextName + " belongs to another cabinet set"};
      return false;
    }
    cab->Source = std::move(source);
    cabs_.push_back(std::move(cab));
    return true;
  }

  KindHost host_;
  std::vector<std::unique_ptr<Cabinet>> cabs_;
  KindResult end_;
  bool ended_ = false;
  std::size_t cab_ = 0, file_ = 0;
  std::pair<std::size_t, std::size_t> current_{0, 0};
  bool has_ = false, read_ = false;
  std::map<FolderKey, std::shared_ptr<CabFolderPlan>> plans_;
  // The folder being decoded, and the piece of its output not yet taken.
  std::unique_ptr<CabFolderOutput> out_;
  FolderKey outKey_{0, 0};
  std::int64_t outPos_ = 0;
  const std::uint8_t* pend_ = nullptr;
  std::size_t pendSize_ = 0;
};

}  // namespace

// Only a Damaged result (no header at offset) starts the search; a Truncated one is reported as it
// is.
std::unique_ptr<KindReader> OpenCabReader(std::unique_ptr<ByteSource> source, KindHost host,
                                          std::int64_t offset) {
  auto cab = std::make_unique<Cabinet>();
  std::string why;
  CabParse parsed = ParseCabinet(*source, offset, *cab, why);
  if (parsed == CabParse::Damaged) {
    // A self-extracting stub: the first cabinet after it whose records read (a stub's code may
    // hold the signature too).
    const std::int64_t limit = offset + kExeSearch;
    // Each hit is parsed in full. One whose records do not read is passed over and the search
    // resumes a byte later, while a Truncated candidate ends the search as the result.
    for (std::int64_t from = offset; from < limit;) {
      const std::int64_t found = FindCabinet(*source, from, limit);
      if (found < 0) break;
      Cabinet candidate;
      std::string candidateWhy;
      const CabParse tried = ParseCabinet(*source, found, candidate, candidateWhy);
      if (tried != CabParse::Damaged) {
        *cab = std::move(candidate);
        parsed = tried;
        why = candidateWhy;
        break;
      }
      from = found + 1;
    }
  }
  // A reader is returned even on failure; it lists nothing and EndState reports why.
  if (parsed != CabParse::Ok) {
    return std::make_unique<CabReader>(
        nullptr, std::move(host),
        KindResult{parsed == CabParse::Truncated ? KindFailure::Truncated : KindFailure::Damaged,
                   why});
  }
  cab->Source = std::move(source);
  return std::make_unique<CabReader>(std::move(cab), std::move(host), KindResult{});
}

}  // namespace nq::archive
