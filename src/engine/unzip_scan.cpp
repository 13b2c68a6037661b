// Scanning the archive and walking the selected entries: central-directory mode (the normal
// case) and local-header mode (for an archive whose central directory is missing).
#include <algorithm>
#include <numeric>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "archive/read_extra.h"
#include "archive/scrambled_records.h"
#include "archive/stored_name.h"
#include "codecs/checksum/crc32.h"
#include "engine/engine_messages.h"
#include "engine/file_spec.h"
#include "engine/stored_names.h"
#include "engine/unzip.h"
#include "os/os.h"

namespace nq::engine {

namespace {

constexpr std::uint32_t kShiftSearchBlock = 32768;
// A run of at least kManyEntries entries whose average uncompressed size is below kWorthWorkers
// starts no workers.
constexpr std::int32_t kManyEntries = 1000;
constexpr std::int64_t kWorthWorkers = 8 * 1024;

bool IsLocal(std::uint32_t signature) {
  return archive::ClassifyRecord(signature, archive::htLocal).kind == archive::htLocal;
}

// A record that may follow an entry's data: another entry, the directory or its end.
bool IsRecordAfterData(std::uint32_t signature) {
  return IsLocal(signature) ||
         archive::ClassifyRecord(signature, archive::htCentral).kind == archive::htCentral ||
         archive::ClassifyRecord(signature, archive::htEnding).kind == archive::htEnding;
}

// The local headers listed so far, by (disk, offset): a second entry naming a local header
// already listed would take that header's name and data and could overwrite the first entry's
// good output. Directories nearly always list their entries in the order of their local
// headers; while they do, the list itself is searched and no set is kept.
class TListedHeaders {
 public:
  explicit TListedHeaders(const archive::TUnBaseHeaderObj& list) : list_(list) {}

  bool Contains(std::uint16_t disk, std::int64_t offset) const {
    const Key key{disk, offset};
    if (!inOrder_) return set_.count(key) != 0;
    std::size_t lo = 0, hi = static_cast<std::size_t>(list_.Count());
    if (hi == 0 || KeyAt(hi - 1) < key) return false;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (KeyAt(mid) < key) lo = mid + 1;
      else hi = mid;
    }
    return KeyAt(lo) == key;
  }

  // The list's last entry was just added.
  void Listed() {
    const auto n = static_cast<std::size_t>(list_.Count());
    if (!inOrder_) {
      set_.insert(KeyAt(n - 1));
    } else if (n >= 2 && !(KeyAt(n - 2) < KeyAt(n - 1))) {
      inOrder_ = false;
      for (std::size_t i = 0; i < n; ++i) set_.insert(KeyAt(i));
    }
  }

 private:
  using Key = std::pair<std::uint16_t, std::int64_t>;
  Key KeyAt(std::size_t i) const {
    const archive::THeaderEntry& e = *list_.Entry(i);
    return {static_cast<std::uint16_t>(e.Disk), e.LocalHeaderOffset};
  }
  const archive::TUnBaseHeaderObj& list_;
  bool inOrder_ = true;
  std::set<Key> set_;
};

}  // namespace

void TUnZip::ForgetListed() {
  HeaderList_.Clear();
  std::vector<TKeptRecord>().swap(KeptRecords_);
  std::vector<TFoundSizes>().swap(FoundSizes_);
  ListedWithData_ = 0;
}

void TUnZip::ExtractArchive() {
  ForgetListed();
  EntryIndex_ = -1;
  try {
    if (ArcType() == archive::atZipDS) {
      // The directory is on the last disk: bring it in first.
      DiskSpann_.SetCancelFlag(CancelTarget_);
      DiskSpann_.Counter = 0;
      if (!DiskSpann_.RequestDisk(0)) {
        HeaderList_.Clear();
        return;
      }
    }
    // This component reads ZIP archives only: anything else is said, not passed over.
    if (!archive::IsZipFamily(ArcType()) || HeadFlag.Empty()) {
      ReportError("", "", ArchiveFile(), kMsgNotAnArchive);
      return;
    }
    EntriesSeen_ = 0;
    int listed = 0;
    if (IsStreamed()) {
      listed = ExtractStreamed();
    } else if (HeadFlag == archive::THeaderTypeState{archive::htLocal}) {
      if ((listed = ScanLocalHeaders()) > 0) ExtractLocalListed();
    } else {
      if ((listed = ScanCentralDirectory()) > 0) ExtractListed();
    }
    // Entries there, none of them selected: the run did nothing, and says why. (An empty
    // archive has nothing to select and nothing wrong.)
    if (listed == 0 && EntriesSeen_ > 0 && !GetCancel())
      ReportError("", "", ArchiveFile(), kMsgNothingSelected);
  } catch (...) {
    // The run ends; what was extracted stays.
  }
  ForgetListed();
}

bool TUnZip::ReportEndRecordDamage() {
  if (EndRecordDamage == 0) return false;
  ReportError("", "", ArchiveFile(), EndRecordDamage);
  return true;
}

std::string TUnZip::ReadNameAndExtra(std::uint16_t nameLength, std::uint16_t extraLength,
                                     bool scrambled, codecs::Keys& keys, archive::HeaderKind kind,
                                     archive::SizeFields& fields, archive::ExtraHighParts& high,
                                     archive::ExtraDetails* details, bool* nameWhole) {
  // Read into buffers kept for the run: this is done several times for every entry.
  std::vector<std::uint8_t>& name = NameBuffer_;
  name.resize(nameLength);
  name.resize(ReadRaw(name.data(), nameLength));
  if (nameWhole) *nameWhole = name.size() == nameLength;
  if (scrambled) codecs::DecipherBuffer(keys, name.data(), name.size());
  std::vector<std::uint8_t>& extra = ExtraBuffer_;
  extra.resize(extraLength);
  extra.resize(ReadRaw(extra.data(), extraLength));
  high = archive::ReadExtra(extra, kind, fields, details);
  return archive::StoredName(name);
}

std::string TUnZip::HeaderName(const std::string& raw, const archive::ExtraDetails& details,
                               std::uint16_t bitFlag, int hostSystem) const {
  // The Unicode path stands for the name it was written with; a name changed since (by a tool
  // that knew nothing of the block) keeps its own.
  if (details.HasUnicodePath && !details.UnicodePath.empty() &&
      codecs::Crc32Of(raw.data(), raw.size()) == details.UnicodePathCrc) {
    return NormalizeStoredName(archive::StoredName(std::span(
                                   reinterpret_cast<const std::uint8_t*>(details.UnicodePath.data()),
                                   details.UnicodePath.size())),
                               TranslateOemChar, static_cast<std::uint16_t>(bitFlag | kFlagUtf8Name));
  }
  return NormalizeStoredName(raw, TranslateOemChar, bitFlag, hostSystem);
}

int TUnZip::ScanCentralDirectory() {
  // Kinds read by outside libraries (RAR, CAB, ACE) open no stream here: nothing to list.
  if (!ArchiveStream_) return 0;
  TimerPause pause(Timer_);
  const bool damaged = ReportEndRecordDamage();
  OffsetShift_ = 0;
  std::int64_t recordPos = DataOffset;
  // A directory begun on an earlier volume is read from its copy, gathered across the volumes.
  struct VolumeBack {
    TUnZip& u;
    std::unique_ptr<codecs::TStream32> volume;
    ~VolumeBack() {
      if (volume) u.ArchiveStream_ = std::move(volume);
    }
  } volumeBack{*this, nullptr};
  if (DirectoryOnEarlierVolume()) {
    std::unique_ptr<codecs::TStream32> directory = GatherSpannedDirectory();
    if (!directory) return 0;
    volumeBack.volume = std::exchange(ArchiveStream_, std::move(directory));
    recordPos = 0;
  }
  ArchiveStream_->Seek(recordPos, os::soBeginning);
  archive::CentralFileHeader& central = CentralHeader;
  // A directory disk after the last disk is nonsense; the directory is then read once.
  const int passes = volumeBack.volume ? 1 : std::max(1, LastDisk() - DirectoryDisk() + 1);
  const bool spanned = ArcType() == archive::atZipDS || ArcType() == archive::atZipMV;
  std::int64_t walked = 0;  // central headers seen, selected or not
  EntriesSeen_ = 0;
  // Where each listed entry's compressed data end (unspanned archives; they start at its
  // local header).
  std::vector<std::int64_t> ends;
  if (!ListEach_ && DeclaredEntries > 0) {
    // Room for the declared entries at once, as far as the archive could hold them.
    const std::int64_t fits =
        std::max<std::int64_t>(0, (ArchiveStream_->GetSize() - DataOffset) / static_cast<std::int64_t>(central.kSize));
    const auto room = static_cast<std::size_t>(std::min<std::int64_t>(DeclaredEntries, fits));
    HeaderList_.Reserve(room);
    if (!spanned) ends.reserve(room);
  }
  TListedHeaders listedHeaders(HeaderList_);
  bool stop = false;
  for (int pass = 0; pass < passes && !stop; ++pass) {
    central.Clear();
    recordPos = ArchiveStream_->Position();
    ReadRaw(central.Bytes.data(), central.kSize);
    for (int i = 0;; ++i) {
      const archive::RecordClass cls = archive::ClassifyRecord(central.Signature(), archive::htCentral);
      if (cls.kind != archive::htCentral) break;
      if (GetCancel()) { stop = true; break; }
      ++walked;
      ++EntriesSeen_;
      codecs::Keys keys{};
      if (cls.scrambled) keys = archive::DescrambleRecord(central.Mutable(), ScrambleKeys());
      const std::uint16_t nameLength = central.NameLength();
      const std::uint16_t extraLength = central.ExtraLength();
      const std::uint16_t commentLength = central.CommentLength();
      // A header whose name, extra field or comment runs into the end record is damaged, and
      // so is every record after it; one that runs past the end of the file is cut short.
      const std::int64_t recordEnd =
          recordPos + static_cast<std::int64_t>(central.kSize) + nameLength + extraLength + commentLength;
      if (!spanned && HeadFlag.Contains(archive::htEnding) && recordEnd > CommentPosition - 22) {
        ReportError("", "", ArchiveFile(),
                    recordEnd > ArchiveStream_->GetSize() ? kMsgUnexpectedEnd : kMsgBadFileHeader);
        stop = true;
        break;
      }

      archive::SizeFields fields{central.PackedSize(), central.UnpackedSize(), central.LocalHeaderOffset()};
      archive::ExtraHighParts high;
      archive::ExtraDetails details;
      bool nameWhole = true;
      const std::string raw = ReadNameAndExtra(nameLength, extraLength, cls.scrambled, keys,
                                               archive::HeaderKind::Central, fields, high, &details,
                                               &nameWhole);
      StoredName_ = HeaderName(raw, details, central.BitFlag(), central.VersionMadeBy() >> 8);
      std::string comment;
      if (KeepComments_ && commentLength > 0 && (ListEach_ || spanned)) {
        comment.resize(commentLength);
        comment.resize(ReadRaw(reinterpret_cast<std::uint8_t*>(comment.data()), commentLength));
      }
      // A name that runs past the end of the archive is damaged: it would name the wrong file.
      if (!nameWhole) {
        ReportError(StoredName_, "", VolumeName_, kMsgBadFileHeader);
        break;
      }
      // A name that is empty or starts with a zero byte names no file: the entry fails aloud.
      if (StoredName_.empty())
        ReportError("", "entry " + std::to_string(i + 1), VolumeName_, kMsgEntryHasNoName);

      if (Selects(StoredName_)) {
        // Keep the Zip64 values in the copy, so the list holds the entry's real fields.
        archive::PutLe32(central.Mutable(), 20, fields.PackedSize);
        archive::PutLe32(central.Mutable(), 24, fields.UnpackedSize);
        archive::PutLe32(central.Mutable(), 42, fields.LocalHeaderOffset);
        std::int64_t offset =
            static_cast<std::int64_t>(archive::Join48(high.Offset, fields.LocalHeaderOffset)) +
            StartOffset + OffsetShift_;
        bool good = true;
        if (ArcType() != archive::atZipDS && ArcType() != archive::atZipMV) {
          archive::LocalFileHeader& local = LocalHeader;
          ArchiveStream_->Seek(offset, os::soBeginning);
          local.SetSignature(0);
          ReadRaw(local.Bytes.data(), local.kSize);
          if (!IsLocal(local.Signature())) {
            good = false;
            if (i == 0) {
              OffsetShift_ = FindLocalHeaderShift();
              if (OffsetShift_ != 0) {
                offset += OffsetShift_;
                good = true;
              }
            }
          }
          if (OffsetShift_ > 0)
            archive::PutLe32(central.Mutable(), 42, central.LocalHeaderOffset() + OffsetShift_);
        }
        if (good && listedHeaders.Contains(central.DiskNumberStart(), offset)) good = false;
        if (!good) ReportError(StoredName_, "", VolumeName_, kMsgBadLocalOffset);
        if (good && ListEach_) {
          TEntryInfo info = CentralEntryInfo(StoredName_, central, high, offset);
          info.Comment = std::move(comment);
          ListEach_(info);
        } else if (good && HeaderList_.Add({offset, recordPos, central.DiskNumberStart(), false})) {
          listedHeaders.Listed();
          if (!spanned) {
            const archive::LocalFileHeader& local = LocalHeader;
            const bool plain = !archive::ClassifyRecord(local.Signature(), archive::htLocal).scrambled;
            const auto packed = static_cast<std::int64_t>(archive::Join48(high.Packed, fields.PackedSize));
            ends.push_back(plain ? offset + static_cast<std::int64_t>(local.kSize) + local.NameLength() +
                                       local.ExtraLength() + packed
                                 : offset + 1);
          } else {
            KeptRecords_.push_back({central, high, StoredName_, std::move(comment)});
          }
          if (ListedWithData_ < 2 && archive::Join48(high.Unpacked, fields.UnpackedSize) != 0) ++ListedWithData_;
          const auto stamp = static_cast<std::int32_t>(central.DosDateTime());
          if (stamp > MaxFileDate_) MaxFileDate_ = stamp;
          Run().TotalPacked += static_cast<std::int64_t>(archive::Join48(high.Packed, fields.PackedSize));
          Run().TotalUnpacked += static_cast<std::int64_t>(archive::Join48(high.Unpacked, fields.UnpackedSize));
          if (central.BitFlag() & 1) Run().TotalPacked -= 12;
        }
      }
      if (GetCancel()) { stop = true; break; }
      // Step by the header's own lengths, so a damaged name or extra field cannot derail us.
      recordPos += static_cast<std::int64_t>(central.kSize) + nameLength + extraLength + commentLength;
      ArchiveStream_->Seek(recordPos, os::soBeginning);
      central.Clear();
      ReadRaw(central.Bytes.data(), central.kSize);
    }
  }
  if (!stop && !damaged && !spanned && DeclaredEntries >= 0 && walked != DeclaredEntries)
    ReportError("", "", ArchiveFile(), kMsgEntryCountDisagrees);
  if (!spanned) FindOverlappedEntries(ends);
  return HeaderList_.Count();
}

void TUnZip::FindOverlappedEntries(const std::vector<std::int64_t>& ends) {
  const std::size_t n = std::min(ends.size(), static_cast<std::size_t>(HeaderList_.Count()));
  const auto start = [&](std::size_t i) { return HeaderList_.Entry(i)->LocalHeaderOffset; };
  // An entry whose header starts inside the data of an entry kept before it is passed over:
  // overlapping entries would let a small archive expand the same data again and again.
  // Entries are taken in the order of their local headers (the directory's order among equals).
  std::int64_t coveredTo = -1;
  const auto take = [&](std::size_t i) {
    if (start(i) < coveredTo) {
      HeaderList_.Entry(i)->Overlapped = true;
      return;
    }
    coveredTo = std::max(coveredTo, ends[i]);
  };
  bool inOrder = true;
  for (std::size_t i = 1; i < n && inOrder; ++i) inOrder = start(i - 1) <= start(i);
  if (inOrder) {
    for (std::size_t i = 0; i < n; ++i) take(i);
    return;
  }
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return start(a) < start(b); });
  for (std::uint32_t i : order) take(i);
}

std::uint32_t TUnZip::FindLocalHeaderShift() {
  const std::int64_t remembered = ArchiveStream_->Position();
  const std::int64_t start = remembered - static_cast<std::int64_t>(LocalHeader.kSize) + 1;
  ArchiveStream_->Seek(start, os::soBeginning);
  std::vector<std::uint8_t> block(kShiftSearchBlock);
  block.resize(ReadRaw(block.data(), kShiftSearchBlock));
  for (std::size_t b = 0; b + 4 <= block.size(); ++b) {
    if (!IsLocal(archive::Le32(block, b))) continue;
    ArchiveStream_->Seek(start + static_cast<std::int64_t>(b), os::soBeginning);
    archive::LocalFileHeader& local = LocalHeader;
    ReadRaw(local.Bytes.data(), local.kSize);
    if (IsLocal(local.Signature())) return static_cast<std::uint32_t>(b + 1);
  }
  ArchiveStream_->Seek(remembered, os::soBeginning);
  return 0;
}

bool TUnZip::ReadLocalHeaderAt(std::int64_t offset, bool zeroFirst, int hostSystem) {
  archive::LocalFileHeader& local = LocalHeader;
  ArchiveStream_->Seek(offset, os::soBeginning);
  if (zeroFirst) local.Clear();
  ReadRaw(local.Bytes.data(), local.kSize);
  const archive::RecordClass cls = archive::ClassifyRecord(local.Signature(), archive::htLocal);
  codecs::Keys keys{};
  if (cls.scrambled) keys = archive::DescrambleRecord(local.Mutable(), ScrambleKeys());
  archive::SizeFields fields{local.PackedSize(), local.UnpackedSize(), 0};
  const std::string raw =
      ReadNameAndExtra(local.NameLength(), local.ExtraLength(), cls.scrambled, keys,
                       archive::HeaderKind::Local, fields, LocalHigh_, &LocalDetails_);
  LocalPacked_ = static_cast<std::int64_t>(archive::Join48(LocalHigh_.Packed, fields.PackedSize));
  LocalUnpacked_ = static_cast<std::int64_t>(archive::Join48(LocalHigh_.Unpacked, fields.UnpackedSize));
  StoredName_ = HeaderName(raw, LocalDetails_, local.BitFlag(), hostSystem);
  return cls.kind == archive::htLocal;
}

void TUnZip::LoadListedCentral(std::size_t at, archive::ExtraHighParts& high, std::string* comment) {
  archive::CentralFileHeader& central = CentralHeader;
  if (at < KeptRecords_.size()) {
    const TKeptRecord& kept = KeptRecords_[at];
    central = kept.Header;
    high = kept.High;
    StoredName_ = kept.Name;
    if (comment) *comment = kept.Comment;
    return;
  }
  const archive::THeaderEntry& entry = *HeaderList_.Entry(at);
  ArchiveStream_->Seek(entry.RecordPosition, os::soBeginning);
  central.Clear();
  ReadRaw(central.Bytes.data(), central.kSize);
  const archive::RecordClass cls = archive::ClassifyRecord(central.Signature(), archive::htCentral);
  codecs::Keys keys{};
  if (cls.scrambled) keys = archive::DescrambleRecord(central.Mutable(), ScrambleKeys());
  archive::SizeFields fields{central.PackedSize(), central.UnpackedSize(), central.LocalHeaderOffset()};
  archive::ExtraDetails details;
  const std::string raw = ReadNameAndExtra(central.NameLength(), central.ExtraLength(), cls.scrambled, keys,
                                           archive::HeaderKind::Central, fields, high, &details);
  StoredName_ = HeaderName(raw, details, central.BitFlag(), central.VersionMadeBy() >> 8);
  if (comment) {
    comment->resize(central.CommentLength());
    comment->resize(ReadRaw(reinterpret_cast<std::uint8_t*>(comment->data()), central.CommentLength()));
  }
  // As the scan left it: the Zip64 values in, and the offset moved by the shift it found.
  archive::PutLe32(central.Mutable(), 20, fields.PackedSize);
  archive::PutLe32(central.Mutable(), 24, fields.UnpackedSize);
  archive::PutLe32(central.Mutable(), 42, fields.LocalHeaderOffset);
  const std::int64_t recorded =
      static_cast<std::int64_t>(archive::Join48(high.Offset, fields.LocalHeaderOffset)) + StartOffset;
  if (entry.LocalHeaderOffset > recorded)
    archive::PutLe32(central.Mutable(), 42,
                     fields.LocalHeaderOffset + static_cast<std::uint32_t>(entry.LocalHeaderOffset - recorded));
}

std::string TUnZip::PrepareListed(std::int32_t i) {
  const auto at = static_cast<std::size_t>(i);
  archive::ExtraHighParts high;
  LoadListedCentral(at, high);
  // The central directory's name governs: it is the one the selection and the listing saw.
  std::string centralName = std::move(StoredName_);
  const archive::CentralFileHeader& central = CentralHeader;
  ReadLocalHeaderAt(HeaderList_.Entry(at)->LocalHeaderOffset, true, central.VersionMadeBy() >> 8);
  std::string localName = std::move(StoredName_);
  StoredName_ = std::move(centralName);
  codecs::DecodeHeader& h = Run().Header;
  h.BitFlag = central.BitFlag();
  h.Method = central.Method();
  h.PackedSize = static_cast<std::int64_t>(archive::Join48(high.Packed, central.PackedSize()));
  h.UnpackedSize = static_cast<std::int64_t>(archive::Join48(high.Unpacked, central.UnpackedSize()));
  h.RunTotal = Run().TotalUnpacked;
  BuildOutputName(StoredName_);
  return localName;
}

bool TUnZip::LocalHeaderDisagrees() const {
  const archive::LocalFileHeader& local = LocalHeader;
  if (archive::ClassifyRecord(local.Signature(), archive::htLocal).kind != archive::htLocal) return false;
  const codecs::DecodeHeader& h = Run().Header;
  if (local.Method() != h.Method) return true;
  // Sizes kept in a data descriptor are not in the local header to compare.
  if (local.BitFlag() & 0x0008) return false;
  return LocalPacked_ != h.PackedSize || LocalUnpacked_ != h.UnpackedSize;
}

void TUnZip::ExtractListed() {
  Run().BytesRemaining = Run().TotalUnpacked;
  // Worker threads for the entries of an unsplit archive, when the run may use them.
  // (One entry with data alone decodes on this thread, writing through the pipe.)
  const bool spanned = ArcType() == archive::atZipDS || ArcType() == archive::atZipMV;
  // Workers open the archive file again by name: an archive read from a source has none.
  // Output through OnOutputData stays on this thread: no entry would be handed out.
  const bool toCallback = OutputKind_ == okCallback && OnOutputData_;
  // Many entries this small on average cost the workers more to hand out than they save.
  const bool small = HeaderList_.Count() >= kManyEntries &&
                     Run().TotalUnpacked < kWorthWorkers * static_cast<std::int64_t>(HeaderList_.Count());
  if (Threads > 1 && !spanned && !toCallback && !small && ArchiveStream_ && !ArchiveSource() &&
      ListedWithData_ > 1) {
    // The workers keep to the destination the first output name would settle.
    if (ExtractDir_.empty()) SetExtractDir("");
    if (ExtractDir_.empty()) SetExtractDir(os::CurrentFolder());
    Pool_ = std::make_unique<TEntryPool>(
        Threads, TWorkerSettings{ArchiveFile(), VolumeName_, os::DriveRoot(), ExtractDir_, OutputKind_ == okFile,
                                 RestoreFileAttr, Run().TotalPacked, Run().TotalUnpacked});
  }
  // However the walk ends, the workers stop with it.
  struct PoolEnd {
    TUnZip& u;
    ~PoolEnd() {
      u.Pool_.reset();
      u.Outstanding_.clear();
      u.Pending_.Clear();
    }
  } poolEnd{*this};
  for (std::int32_t i = 0; i < HeaderList_.Count(); ++i) {
    if (GetCancel()) break;
    const archive::THeaderEntry entry = *HeaderList_.Entry(static_cast<std::size_t>(i));
    const auto disk = static_cast<std::int32_t>(entry.Disk) + (ArcType() == archive::atZipDS ? 1 : 0);
    if (ArcType() == archive::atZipDS && i == 0) {
      DiskSpann_.Counter = disk;
      if (!DiskSpann_.RequestDisk(entry.LocalHeaderOffset)) break;
    } else if (ArcType() == archive::atZipMV && VolumeNumber != disk + 1) {
      if (!NextVolume(disk, LastDisk() + 1)) break;
    }
    const std::string localName = PrepareListed(i);
    const std::uint32_t attributes = CentralHeader.ExternalAttributes();
    EntryPrepared_ = i;
    const bool overlapped = entry.Overlapped;
    const bool disagrees = LocalHeaderDisagrees();
    if (Pool_) {
      if (!overlapped && !disagrees && localName == StoredName_ && HandOut(i, attributes)) {
        ReplayJobs(false);
        continue;
      }
      // This entry's turn on this thread: what was handed out before it comes first.
      const std::string fileName = FileName_;
      const std::string storedName = StoredName_;
      const codecs::DecodeHeader header = Run().Header;
      ReplayJobs(true);
      if (GetCancel()) break;
      // An entry given back and extracted meanwhile has put its own headers in place.
      if (EntryPrepared_ != i) PrepareListed(i);
      FileName_ = fileName;
      StoredName_ = storedName;
      Run().Header = header;
    }
    if (overlapped) {
      ReportError(StoredName_, "", VolumeName_, kMsgOverlappedEntries);
      SkipEntryProgress();
      continue;
    }
    if (localName != StoredName_) ReportError(FileName_, localName, VolumeName_, kMsgLocalNameDiffers);
    // The central record governs the reading; the entry still fails, as with every other tool.
    if (disagrees) ReportError(FileName_, "", VolumeName_, kMsgInconsistentLocal);
    ExtractEntry(i, attributes);
  }
  if (Pool_) ReplayJobs(true);
}

int TUnZip::ScanLocalHeaders() {
  if (!ArchiveStream_) return 0;
  TimerPause pause(Timer_);
  if (OnCorruptZipHeader) {
    bool cancel = true;
    OnCorruptZipHeader(*this, HeadFlag, cancel);
    if (cancel) return 0;
  }
  archive::LocalFileHeader& local = LocalHeader;
  std::int64_t pos = DataOffset;
  ArchiveStream_->Seek(pos, os::soBeginning);
  std::uint32_t got = ReadRaw(local.Bytes.data(), local.kSize);
  if (got >= 4 && local.Signature() == archive::kSpanMarkerSig) {
    pos += 4;
    ArchiveStream_->Seek(pos, os::soBeginning);
    got = ReadRaw(local.Bytes.data(), local.kSize);
  }
  int record = 0;
  EntriesSeen_ = 0;
  ReportEndRecordDamage();
  for (;;) {
    // The scan ends cleanly at the end of the file or at a record that follows entries;
    // anything else means entries are lost, which is said once.
    if (got > 0 && got < local.kSize) {
      ReportError("", "", ArchiveFile(), kMsgUnexpectedEnd);
      break;
    }
    if (got == 0 || !IsLocal(local.Signature())) {
      if (got > 0 && !IsRecordAfterData(local.Signature())) ReportError("", "", ArchiveFile(), kMsgBadFileHeader);
      break;
    }
    const archive::RecordClass cls = archive::ClassifyRecord(local.Signature(), archive::htLocal);
    if (GetCancel()) break;
    codecs::Keys keys{};
    if (cls.scrambled) keys = archive::DescrambleRecord(local.Mutable(), ScrambleKeys());
    const std::uint16_t nameLength = local.NameLength();
    const std::uint16_t extraLength = local.ExtraLength();
    archive::SizeFields fields{local.PackedSize(), local.UnpackedSize(), 0};
    archive::ExtraHighParts high;
    archive::ExtraDetails details;
    const std::string raw = ReadNameAndExtra(nameLength, extraLength, cls.scrambled, keys,
                                             archive::HeaderKind::Local, fields, high, &details);
    StoredName_ = HeaderName(raw, details, local.BitFlag(), -1);
    ++record;
    ++EntriesSeen_;
    if (StoredName_.empty())
      ReportError("", "entry " + std::to_string(record), VolumeName_, kMsgEntryHasNoName);
    auto packed = static_cast<std::int64_t>(archive::Join48(high.Packed, fields.PackedSize));
    auto unpacked = static_cast<std::int64_t>(archive::Join48(high.Unpacked, fields.UnpackedSize));
    // Sizes kept in a data descriptor: the descriptor after the data tells where they end.
    TFoundSizes found;
    const std::int64_t dataStart = pos + static_cast<std::int64_t>(local.kSize) + nameLength + extraLength;
    if ((local.BitFlag() & 0x0008) && packed == 0 && local.Crc32() == 0) {
      if (!FindDescriptor(dataStart, found)) {
        ReportError(StoredName_, "", ArchiveFile(), kMsgEntryEndNotFound);
        break;
      }
      packed = found.PackedSize;
      unpacked = found.UnpackedSize;
    }
    if (!StoredName_.empty() &&
        Selects(StoredName_) &&
        HeaderList_.Add({pos, -1, 0, false})) {
      FoundSizes_.push_back(found);
      const auto stamp = static_cast<std::int32_t>(local.DosDateTime());
      if (stamp > MaxFileDate_) MaxFileDate_ = stamp;
      Run().TotalPacked += packed - ((local.BitFlag() & 1) ? 12 : 0);
      Run().TotalUnpacked += unpacked;
    }
    pos = dataStart + packed;
    if (found.Found) pos += found.DescriptorSize;
    else if (local.BitFlag() & 0x0008) pos += DescriptorSizeAt(pos);
    ArchiveStream_->Seek(pos, os::soBeginning);
    got = ReadRaw(local.Bytes.data(), local.kSize);
  }
  return HeaderList_.Count();
}

bool TUnZip::FindDescriptor(std::int64_t dataStart, TFoundSizes& found) {
  constexpr std::size_t kBlock = 65536;
  constexpr std::size_t kLook = 24;  // a Zip64 descriptor with its signature
  std::vector<std::uint8_t> buffer(kBlock + kLook);
  for (std::int64_t base = dataStart;; base += static_cast<std::int64_t>(kBlock)) {
    ArchiveStream_->Seek(base, os::soBeginning);
    const std::size_t got = ReadRaw(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    const std::span<const std::uint8_t> data(buffer.data(), got);
    for (std::size_t q = 0; q < kBlock && q + 16 <= got; ++q) {
      const auto packed = static_cast<std::uint64_t>(base - dataStart) + q;
      const bool signature = archive::Le32(data, q) == archive::kSpanMarkerSig;
      const std::size_t at = signature ? q + 4 : q;  // the CRC
      if (at + 12 > got) continue;
      // A descriptor fits when its compressed size is the distance to it; one without a
      // signature must also be followed by the next record.
      if (archive::Le32(data, at + 4) == packed && (signature || IsRecordAfterData(archive::Le32(data, at + 12)))) {
        found = {true, archive::Le32(data, at), static_cast<std::int64_t>(packed),
                 archive::Le32(data, at + 8), static_cast<std::uint32_t>(at - q + 12)};
        return true;
      }
      if (signature && at + 20 <= got && archive::Le64(data, at + 4) == packed) {
        found = {true, archive::Le32(data, at), static_cast<std::int64_t>(packed),
                 static_cast<std::int64_t>(archive::Le64(data, at + 12) & 0x7FFFFFFFFFFFFFFF), 24};
        return true;
      }
    }
    if (got < buffer.size()) return false;
  }
}

std::int64_t TUnZip::DescriptorSizeAt(std::int64_t pos) {
  const auto signatureAt = [&](std::int64_t at) {
    std::uint8_t bytes[4] = {};
    ArchiveStream_->Seek(at, os::soBeginning);
    return ReadRaw(bytes, 4) == 4 ? archive::Le32(bytes, 0) : 0u;
  };
  const std::uint32_t first = signatureAt(pos);
  if (IsRecordAfterData(first)) return 0;  // no descriptor after all
  if (first != archive::kSpanMarkerSig) return 12;
  // With its signature: 16 bytes, or 24 with Zip64 sizes.
  return !IsRecordAfterData(signatureAt(pos + 16)) && IsRecordAfterData(signatureAt(pos + 24)) ? 24 : 16;
}

void TUnZip::UseFoundSizes(std::size_t index) {
  if (index >= FoundSizes_.size() || !FoundSizes_[index].Found) return;
  const TFoundSizes& found = FoundSizes_[index];
  LocalPacked_ = found.PackedSize;
  LocalUnpacked_ = found.UnpackedSize;
  archive::PutLe32(LocalHeader.Mutable(), 14, found.Crc32);
}

void TUnZip::ExtractLocalListed() {
  Run().BytesRemaining = Run().TotalUnpacked;
  CentralHeader.Clear();  // there is no central directory; its CRC must not be consulted
  for (std::int32_t i = 0; i < HeaderList_.Count(); ++i) {
    if (GetCancel()) break;
    const archive::THeaderEntry& entry = *HeaderList_.Entry(static_cast<std::size_t>(i));
    ReadLocalHeaderAt(entry.LocalHeaderOffset, false, -1);
    UseFoundSizes(static_cast<std::size_t>(i));
    codecs::DecodeHeader& h = Run().Header;
    h.BitFlag = LocalHeader.BitFlag();
    h.Method = LocalHeader.Method();
    h.PackedSize = LocalPacked_;
    h.UnpackedSize = LocalUnpacked_;
    BuildOutputName(StoredName_);
    ExtractEntry(i, 0);
  }
}

}  // namespace nq::engine
