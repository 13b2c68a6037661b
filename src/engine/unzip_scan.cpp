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

bool IsLocal(std::uint32_t signature) {
  return archive::ClassifyRecord(signature, archive::htLocal).kind == archive::htLocal;
}

// A record that may follow an entry's data: another entry, the directory or its end.
bool IsRecordAfterData(std::uint32_t signature) {
  return IsLocal(signature) ||
         archive::ClassifyRecord(signature, archive::htCentral).kind == archive::htCentral ||
         archive::ClassifyRecord(signature, archive::htEnding).kind == archive::htEnding;
}

}  // namespace

void TUnZip::ExtractArchive() {
  HeaderList_.Clear();
  CentralHigh_.clear();
  ListedNames_.clear();
  Overlapped_.clear();
  FoundSizes_.clear();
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
    if (HeadFlag == archive::THeaderTypeState{archive::htLocal}) {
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
  HeaderList_.Clear();
  CentralHigh_.clear();
  ListedNames_.clear();
  Overlapped_.clear();
  FoundSizes_.clear();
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
  std::vector<std::uint8_t> name(nameLength);
  name.resize(ReadRaw(name.data(), nameLength));
  if (nameWhole) *nameWhole = name.size() == nameLength;
  if (scrambled) codecs::DecipherBuffer(keys, name.data(), name.size());
  std::vector<std::uint8_t> extra(extraLength);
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
  // Where each listed entry's local header and compressed data lie (unspanned archives).
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  // (disk, offset) of every listed entry: a second entry naming a local header already listed
  // would take that header's name and data and could overwrite the first entry's good output.
  std::set<std::pair<std::int32_t, std::int64_t>> listedHeaders;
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
      // so is every record after it.
      if (!spanned && HeadFlag.Contains(archive::htEnding) &&
          recordPos + static_cast<std::int64_t>(central.kSize) + nameLength + extraLength + commentLength >
              CommentPosition - 22) {
        ReportError("", "", ArchiveFile(), kMsgBadFileHeader);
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
      if (KeepComments_ && commentLength > 0) {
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
        const std::int32_t disk =
            central.DiskNumberStart() + (ArcType() == archive::atZipDS ? 1 : 0);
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
        if (good && listedHeaders.count({disk, offset}) != 0) good = false;
        if (!good) ReportError(StoredName_, "", VolumeName_, kMsgBadLocalOffset);
        if (good && ListEach_) {
          TEntryInfo info = CentralEntryInfo(StoredName_, central, high, offset);
          info.Comment = std::move(comment);
          ListEach_(info);
        } else if (good && HeaderList_.Add({central.ExternalAttributes(), disk, offset}, &central)) {
          listedHeaders.insert({disk, offset});
          if (!spanned) {
            const archive::LocalFileHeader& local = LocalHeader;
            const bool plain = !archive::ClassifyRecord(local.Signature(), archive::htLocal).scrambled;
            const auto packed = static_cast<std::int64_t>(archive::Join48(high.Packed, fields.PackedSize));
            spans.emplace_back(offset, plain ? offset + static_cast<std::int64_t>(local.kSize) +
                                                   local.NameLength() + local.ExtraLength() + packed
                                             : offset + 1);
          }
          CentralHigh_.push_back(high);
          ListedNames_.push_back(StoredName_);
          if (!comment.empty()) ListedComments_.emplace_back(HeaderList_.Count() - 1, std::move(comment));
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
  if (spanned) Overlapped_.assign(static_cast<std::size_t>(HeaderList_.Count()), 0);
  else FindOverlappedEntries(spans);
  return HeaderList_.Count();
}

void TUnZip::FindOverlappedEntries(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans) {
  Overlapped_.assign(spans.size(), 0);
  std::vector<std::size_t> order(spans.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return spans[a].first < spans[b].first; });
  // An entry whose header starts inside the data of an entry kept before it is passed over:
  // overlapping entries would let a small archive expand the same data again and again.
  std::int64_t coveredTo = -1;
  for (std::size_t i : order) {
    if (spans[i].first < coveredTo) {
      Overlapped_[i] = 1;
      continue;
    }
    coveredTo = std::max(coveredTo, spans[i].second);
  }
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

std::string TUnZip::PrepareListed(std::int32_t i) {
  const auto at = static_cast<std::size_t>(i);
  const archive::CentralFileHeader& central = *HeaderList_.Header(at);
  ReadLocalHeaderAt(HeaderList_.Entry(at)->LocalHeaderOffset, true, central.VersionMadeBy() >> 8);
  // The central directory's name governs: it is the one the selection and the listing saw.
  std::string localName = std::move(StoredName_);
  StoredName_ = ListedNames_[at];
  CentralHeader = central;
  const archive::ExtraHighParts& high = CentralHigh_[at];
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
  int withData = 0;
  for (std::int32_t i = 0; i < HeaderList_.Count() && withData < 2; ++i) {
    const archive::CentralFileHeader* c = HeaderList_.Header(static_cast<std::size_t>(i));
    if (c && c->UnpackedSize() != 0) ++withData;
  }
  // Workers open the archive file again by name: an archive read from a source has none.
  if (Threads > 1 && !spanned && ArchiveStream_ && !ArchiveSource() && withData > 1) {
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
    const archive::THeaderEntry& entry = *HeaderList_.Entry(static_cast<std::size_t>(i));
    if (ArcType() == archive::atZipDS && i == 0) {
      DiskSpann_.Counter = entry.DiskNumber;
      if (!DiskSpann_.RequestDisk(entry.LocalHeaderOffset)) break;
    } else if (ArcType() == archive::atZipMV && VolumeNumber != entry.DiskNumber + 1) {
      if (!NextVolume(entry.DiskNumber, LastDisk() + 1)) break;
    }
    const std::string localName = PrepareListed(i);
    EntryPrepared_ = i;
    const bool overlapped = Overlapped_[static_cast<std::size_t>(i)] != 0;
    const bool disagrees = LocalHeaderDisagrees();
    if (Pool_) {
      if (!overlapped && !disagrees && localName == StoredName_ && HandOut(i, entry.ExternalAttributes)) {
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
    ExtractEntry(i, entry.ExternalAttributes);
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
        HeaderList_.Add({0, 1, pos})) {
      ListedNames_.push_back(StoredName_);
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
