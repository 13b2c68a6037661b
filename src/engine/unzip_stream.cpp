// An archive read as a stream (a pipe, standard input): each entry is read, and extracted or
// listed, as its local header arrives; nothing before the current entry is read again.
#include <algorithm>
#include <limits>
#include <vector>

#include "archive/forward_source.h"
#include "engine/engine_messages.h"
#include "engine/unzip.h"
#include "os/os.h"

namespace nq::engine {

namespace {

// A size that stands for "until the data end": large, yet far from overflowing sums.
constexpr std::int64_t kOpenEnded = std::numeric_limits<std::int64_t>::max() / 8;
// How far back from where the decoder stopped reading its data's end may lie (its read-ahead).
constexpr std::int64_t kReadAheadLook = 1 << 20;
// An entry whose sizes follow it and whose data do not end by themselves (stored, bzip2, ...)
// is found by its descriptor only within this distance: its data must still be at hand to be
// decoded.
constexpr std::int64_t kHeldLook = 1 << 20;

bool IsLocalRecord(std::uint32_t signature) {
  return archive::ClassifyRecord(signature, archive::htLocal).kind == archive::htLocal;
}

bool IsRecordAfter(std::uint32_t signature) {
  return IsLocalRecord(signature) ||
         archive::ClassifyRecord(signature, archive::htCentral).kind == archive::htCentral ||
         archive::ClassifyRecord(signature, archive::htEnding).kind == archive::htEnding;
}

// Methods whose data mark their own end, so that they can be decoded without their size.
bool EndsByItself(std::uint32_t method) { return method == 8 || method == 9; }

}  // namespace

bool TUnZip::IsStreamed() const { return ArchiveSource() && ArchiveSource()->ForwardOnly(); }

bool TUnZip::StreamEnded() const {
  const auto* forward = dynamic_cast<const archive::ForwardByteSource*>(ArchiveSource().get());
  return forward && forward->Ended() && ArchiveStream_ && ArchiveStream_->Position() >= forward->Size();
}

bool TUnZip::SearchDescriptor(std::int64_t dataStart, std::int64_t from, std::int64_t to, bool crcKnown,
                              std::uint32_t crc, std::int64_t written, TFoundSizes& found) {
  from = std::max(from, dataStart);
  if (to <= from) return false;
  constexpr std::size_t kLook = 24 + 4;  // a Zip64 descriptor with its signature, and what follows
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(to - from) + kLook);
  ArchiveStream_->Seek(from, os::soBeginning);
  buffer.resize(ReadRaw(buffer.data(), static_cast<std::uint32_t>(buffer.size())));
  const std::span<const std::uint8_t> data(buffer);
  const auto fits = [&](std::uint32_t c, std::uint64_t unpacked, bool wide) {
    if (crcKnown && c != crc) return false;
    if (written < 0) return true;
    return wide ? unpacked == static_cast<std::uint64_t>(written)
                : unpacked == (static_cast<std::uint64_t>(written) & 0xFFFFFFFFu);
  };
  for (std::size_t q = 0; q + 12 <= data.size(); ++q) {
    const auto packed = static_cast<std::uint64_t>(from - dataStart) + q;
    if (archive::Le32(data, q) == archive::kSpanMarkerSig && q + 16 <= data.size()) {
      const std::uint32_t c = archive::Le32(data, q + 4);
      if (archive::Le32(data, q + 8) == (packed & 0xFFFFFFFFu) && fits(c, archive::Le32(data, q + 12), false)) {
        found = {true, c, static_cast<std::int64_t>(packed), archive::Le32(data, q + 12), 16};
        return true;
      }
      if (q + 24 <= data.size() && archive::Le64(data, q + 8) == packed && fits(c, archive::Le64(data, q + 16), true)) {
        found = {true, c, static_cast<std::int64_t>(packed),
                 static_cast<std::int64_t>(archive::Le64(data, q + 16) & 0x7FFFFFFFFFFFFFFF), 24};
        return true;
      }
    }
    // Without its signature a descriptor must also be followed by the next record.
    if (archive::Le32(data, q + 4) == (packed & 0xFFFFFFFFu) && fits(archive::Le32(data, q), archive::Le32(data, q + 8), false) &&
        q + 16 <= data.size() && IsRecordAfter(archive::Le32(data, q + 12))) {
      found = {true, archive::Le32(data, q), static_cast<std::int64_t>(packed), archive::Le32(data, q + 8), 12};
      return true;
    }
  }
  return false;
}

bool TUnZip::FinishStreamedData() {
  TStreamedEntry& s = *Streamed_;
  if (!s.SizeUnknown) {
    const std::int64_t end = s.DataStart + LocalPacked_;
    std::int64_t size = 0;
    if (s.Descriptor) {
      size = DescriptorSizeAt(end);
      if (size > 0 && LocalHeader.Crc32() == 0) {
        std::uint8_t crc[4] = {};
        ArchiveStream_->Seek(end + (size == 12 ? 0 : 4), os::soBeginning);
        if (ReadRaw(crc, 4) == 4) archive::PutLe32(LocalHeader.Mutable(), 14, archive::Le32(crc, 0));
      }
    }
    s.Next = end + size;
    return true;
  }
  // The decoder found the data's end; the descriptor after it has the CRC and sizes of the
  // output just made, and the compressed size is its distance from the data's start.
  const std::int64_t stopped = ArchiveStream_->Position();
  TFoundSizes found;
  if (!SearchDescriptor(s.DataStart, stopped - kReadAheadLook, stopped + 65536, true, Run().CrcState,
                        EntryWritten_, found)) {
    ReportError(StoredName_, "", ArchiveFile(), StreamEnded() ? kMsgUnexpectedEnd : kMsgEntryEndNotFound);
    return false;
  }
  archive::PutLe32(LocalHeader.Mutable(), 14, found.Crc32);
  LocalPacked_ = found.PackedSize;
  LocalUnpacked_ = found.UnpackedSize;
  s.Next = s.DataStart + found.PackedSize + found.DescriptorSize;
  return true;
}

int TUnZip::ExtractStreamed() {
  if (!ArchiveStream_) return 0;
  Run().BytesRemaining = 0;
  CentralHeader.Clear();  // there is no central directory
  // One thread: the stream is read once, in order.
  struct ThreadsBack {
    TUnZip& u;
    std::int32_t threads;
    ~ThreadsBack() {
      u.Threads = threads;
      u.Streamed_.reset();
    }
  } threadsBack{*this, Threads};
  Threads = 1;
  archive::LocalFileHeader& local = LocalHeader;
  std::int64_t pos = DataOffset;
  int listed = 0;
  int record = 0;
  EntriesSeen_ = 0;
  for (;;) {
    if (GetCancel()) break;
    ArchiveStream_->Seek(pos, os::soBeginning);
    local.Clear();
    std::uint32_t got = ReadRaw(local.Bytes.data(), local.kSize);
    if (record == 0 && got >= 4 && local.Signature() == archive::kSpanMarkerSig) {
      pos += 4;
      ArchiveStream_->Seek(pos, os::soBeginning);
      local.Clear();
      got = ReadRaw(local.Bytes.data(), local.kSize);
    }
    if (got >= 4 && !IsLocalRecord(local.Signature()) && IsRecordAfter(local.Signature())) break;  // the directory
    if (got < local.kSize || !IsLocalRecord(local.Signature())) {
      // A stream that ends where the next record should be has lost its directory at least.
      ReportError("", "", ArchiveFile(), got < local.kSize ? kMsgUnexpectedEnd : kMsgBadFileHeader);
      break;
    }
    ReadLocalHeaderAt(pos, false, -1);
    const std::int64_t dataStart =
        pos + static_cast<std::int64_t>(local.kSize) + local.NameLength() + local.ExtraLength();
    if (ArchiveStream_->Position() != dataStart) {
      ReportError(StoredName_, "", ArchiveFile(), kMsgUnexpectedEnd);
      break;
    }
    ++record;
    ++EntriesSeen_;
    if (StoredName_.empty()) ReportError("", "entry " + std::to_string(record), VolumeName_, kMsgEntryHasNoName);
    const std::uint16_t flag = local.BitFlag();
    const bool descriptor = (flag & 0x0008) != 0;
    // (Some writers put other bytes in the CRC field of such a header: the size decides.)
    bool sizeUnknown = descriptor && LocalPacked_ == 0;
    const bool selected = !StoredName_.empty() && Selects(StoredName_);
    TFoundSizes found;
    // Data without an end of their own: the descriptor is looked for while they are still at
    // hand (a small entry, an empty one).
    if (sizeUnknown && selected && !ListEach_ && !EndsByItself(local.Method()) &&
        SearchDescriptor(dataStart, dataStart, dataStart + kHeldLook, false, 0, -1, found)) {
      archive::PutLe32(local.Mutable(), 14, found.Crc32);
      LocalPacked_ = found.PackedSize;
      LocalUnpacked_ = found.UnpackedSize;
      sizeUnknown = false;
    }
    const bool decodable = !sizeUnknown || EndsByItself(local.Method());
    if (!selected || ListEach_ || !decodable) {
      if (selected && !ListEach_) {
        ReportError(StoredName_, "", ArchiveFile(), kMsgStreamNeedsSize);
        ++listed;
      }
      // Passed over: the descriptor is found ahead of the data, which are not decoded.
      std::int64_t next = dataStart + LocalPacked_;
      if (sizeUnknown) {
        if (!FindDescriptor(dataStart, found)) {
          ReportError(StoredName_, "", ArchiveFile(), StreamEnded() ? kMsgUnexpectedEnd : kMsgEntryEndNotFound);
          break;
        }
        archive::PutLe32(local.Mutable(), 14, found.Crc32);
        LocalPacked_ = found.PackedSize;
        LocalUnpacked_ = found.UnpackedSize;
        next = dataStart + found.PackedSize + found.DescriptorSize;
      } else if (descriptor) {
        const std::int64_t size = DescriptorSizeAt(next);
        if (size > 0 && local.Crc32() == 0) {
          std::uint8_t crc[4] = {};
          ArchiveStream_->Seek(next + (size == 12 ? 0 : 4), os::soBeginning);
          if (ReadRaw(crc, 4) == 4) archive::PutLe32(local.Mutable(), 14, archive::Le32(crc, 0));
        }
        next += size;
      }
      if (selected && ListEach_) {
        TEntryInfo info = StreamEntryInfo();
        ListEach_(info);
        ++listed;
      }
      pos = next;
      continue;
    }
    codecs::DecodeHeader& h = Run().Header;
    h = {};
    h.BitFlag = flag;
    h.Method = local.Method();
    h.PackedSize = sizeUnknown ? kOpenEnded : LocalPacked_;
    h.UnpackedSize = sizeUnknown ? kOpenEnded : LocalUnpacked_;
    h.SizeUnknown = sizeUnknown;
    BuildOutputName(StoredName_);
    Streamed_ = TStreamedEntry{dataStart, sizeUnknown, descriptor, -1};
    ArchiveStream_->Seek(dataStart, os::soBeginning);
    ++listed;
    ExtractEntry(record - 1, 0);
    std::int64_t next = Streamed_->Next;
    Streamed_.reset();
    if (GetCancel()) break;
    if (next < 0 && !sizeUnknown) {
      next = dataStart + LocalPacked_;
      if (descriptor) next += DescriptorSizeAt(next);
    } else if (next < 0) {
      // Not decoded (passed over, or failed): its end is looked for ahead of its data.
      if (!FindDescriptor(dataStart, found)) {
        ReportError(StoredName_, "", ArchiveFile(), StreamEnded() ? kMsgUnexpectedEnd : kMsgEntryEndNotFound);
        break;
      }
      next = dataStart + found.PackedSize + found.DescriptorSize;
    }
    pos = next;
  }
  return listed;
}

}  // namespace nq::engine
