#include "archive/locate_directory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "archive/archive_messages.h"
#include "archive/le_read.h"
#include "archive/scrambled_records.h"

namespace nq::archive {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMaxBackShift = std::int64_t{1} << 48;

// Copies the part of window at [at, at + N) that exists into record (the rest stays zero).
template <std::size_t N>
void CopyFromWindow(std::span<const std::uint8_t> window, std::int64_t at, RecordBytes<N>& record) {
  record.Clear();
  if (at < 0 || static_cast<std::uint64_t>(at) >= window.size()) return;
  const auto start = static_cast<std::size_t>(at);
  std::memcpy(record.Bytes.data(), window.data() + start, std::min(N, window.size() - start));
}

// a - b for unsigned 64-bit file values, or -1 when the result is not a valid position.
std::int64_t PositionDifference(std::uint64_t a, std::uint64_t b) {
  if (a < b || a - b > static_cast<std::uint64_t>(kInt64Max)) return -1;
  return static_cast<std::int64_t>(a - b);
}

bool ReadCentralAt(ByteSource& source, std::int64_t position, CentralFileHeader& header) {
  header.Clear();
  return source.ReadExactAt(position, header.Bytes);
}

bool IsCentral(const CentralFileHeader& header) {
  return ClassifyRecord(header.Signature(), htCentral).kind == htCentral;
}

// Last window offset >= 1 at which an end-record signature starts, or 0 when there is none.
std::size_t FindLastEndSignature(std::span<const std::uint8_t> window) {
  for (std::size_t p = window.size() >= 4 ? window.size() - 4 : 0; p >= 1; --p) {
    if (ClassifyRecord(Le32(window, p), htEnding).kind == htEnding) return p;
  }
  return 0;
}

// Whether the plain 22-byte end record at window offset p accounts for the end of the file: its
// comment reaches the end, and its directory (a Zip64 one where it has them) starts where its
// stored offset says, right before the end records. An archive held in another's comment has
// an end record of its own, whose directory is not where it says.
bool AccountsForTheEnd(ByteSource& source, std::span<const std::uint8_t> window,
                       std::int64_t windowStart, std::size_t p) {
  if (Le32(window, p) != kEndSig || window.size() - p < 22) return false;
  if (p + 22 + Le16(window, p + 20) != window.size()) return false;
  std::uint64_t size = Le32(window, p + 12), offset = Le32(window, p + 16);
  std::int64_t directoryEnd = windowStart + static_cast<std::int64_t>(p);
  if (p >= 76 && Le32(window, p - 20) == kZip64LocatorSig && Le32(window, p - 76) == kZip64EndSig) {
    size = Le64(window, p - 76 + 40);
    offset = Le64(window, p - 76 + 48);
    directoryEnd -= 76;
  }
  if (size > static_cast<std::uint64_t>(directoryEnd) || offset != static_cast<std::uint64_t>(directoryEnd) - size)
    return false;
  std::uint8_t signature[4] = {};
  return size == 0 || (source.ReadExactAt(static_cast<std::int64_t>(offset), signature) &&
                       Le32(signature, 0) == kCentralSig);
}

// The end record to read: the last one in the window, unless it does not account for the end
// of the file and an earlier one does.
std::size_t ChooseEndRecord(ByteSource& source, std::span<const std::uint8_t> window, std::int64_t windowStart) {
  const std::size_t last = FindLastEndSignature(window);
  if (last == 0 || AccountsForTheEnd(source, window, windowStart, last)) return last;
  for (std::size_t q = last - 1; q >= 1; --q) {
    if (Le32(window, q) == kEndSig && AccountsForTheEnd(source, window, windowStart, q)) return q;
  }
  return last;
}

// The first local-header signature in the first blocks of the file, or -1.
std::int64_t SearchFirstLocalHeader(ByteSource& source, std::int64_t blockSize,
                                    ZipDirectoryState& state) {
  std::int64_t result = -1;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
  for (int b = 0; b < kLocalSearchBlocks; ++b) {
    result = -1;
    const std::int64_t blockStart = b * blockSize;
    const std::size_t got = source.ReadAt(blockStart, block);
    if (got == 0) break;
    const std::span<const std::uint8_t> data(block.data(), got);
    for (std::size_t pos = 0; pos + 4 <= got; ++pos) {
      if (ClassifyRecord(Le32(data, pos), htLocal).kind == htLocal) {
        state.HeadFlag = {htLocal};
        return blockStart + static_cast<std::int64_t>(pos);
      }
    }
  }
  return result;
}

// What contradicts the Zip64 records of an archive whose directory was found at `found`, or 0.
int Zip64Damage(const ZipDirectoryState& state, std::int64_t endPosition, std::int64_t found) {
  const Zip64EndRecord& end = state.Zip64End;
  const Zip64Locator& locator = state.Zip64Loc;
  // The last disk holds the Zip64 record, the directory starts no later, and the disks are
  // counted from 0.
  if (end.DirectoryDisk() > end.ThisDisk() || end.ThisDisk() >= ZipDirectoryState::kMaxDisk ||
      locator.Zip64EndDisk() != end.ThisDisk() || locator.TotalDisks() != end.ThisDisk() + 1)
    return kMsgImpossibleDisks;
  // The record found right before its locator has no extensible data.
  if (end.RecordSize() != 44) return kMsgZip64EndDamaged;
  // Stored offsets agree with where the records are, once bytes in front are counted.
  const auto stored = [&](std::int64_t real) {
    return static_cast<std::uint64_t>(real) - static_cast<std::uint64_t>(state.StartOffset);
  };
  if (locator.Zip64EndOffset() != stored(endPosition - 76)) return kMsgZip64LocatorDamaged;
  if (end.DirectoryDisk() == end.ThisDisk() && end.DirectoryOffset() != stored(found)) return kMsgZip64EndDamaged;
  return 0;
}

}  // namespace

std::int64_t LocateZipDirectory(ByteSource& source, ZipDirectoryState& state,
                                const codecs::Keys& scrambleStart) {
  state.HeadFlag.Clear();
  state.EndRecordDamage = 0;
  state.DeclaredEntries = -1;
  const std::int64_t fileSize = source.Size();
  const std::int64_t windowSize = std::min(fileSize - 1, kEndSearchWindow);
  const std::int64_t blockSize = std::min(fileSize - 1, kLocalSearchBlock);
  if (windowSize <= 0) return 0;

  const std::int64_t windowStart = fileSize - windowSize;
  std::vector<std::uint8_t> window(static_cast<std::size_t>(windowSize));
  window.resize(source.ReadAt(windowStart, window));
  if (window.empty()) return 0;

  const std::size_t p = ChooseEndRecord(source, window, windowStart);
  if (p == 0) return 0;

  const std::uint32_t signature = Le32(window, p);
  const bool form26 = IsEnd26Signature(signature);
  const std::size_t recordLength = form26 ? 26 : 22;
  state.HeadFlag = {htEnding};
  if (window.size() - p < recordLength) state.EndRecordDamage = kMsgEndRecordCutShort;
  if (ClassifyRecord(signature, htEnding).scrambled) {
    DescrambleRecord(std::span(window).subspan(p, std::min(recordLength, window.size() - p)),
                     scrambleStart);
  }

  state.Zip64End.Clear();
  state.Zip64Loc.Clear();
  const auto atWindow = [&](std::size_t back) { return Le32(window, p - back); };
  if (p >= 20 && atWindow(20) == kZip64LocatorSig) {
    state.HeadFlag.Include(htLocator);
    if (p >= 76 && atWindow(76) == kZip64EndSig) state.HeadFlag.Include(htEnding64);
  }

  const std::int64_t endPosition = windowStart + static_cast<std::int64_t>(p);
  const std::span<const std::uint8_t> view(window);
  const auto at = static_cast<std::int64_t>(p);
  state.EndRecord.Clear();
  state.EndRecord26.Clear();

  // The first place to look for the directory: where the record says it starts.
  std::int64_t candidate = -1;
  if (form26) {
    CopyFromWindow(view, at, state.EndRecord26);
    state.EndRecord.SetSignature(signature);
    state.CommentPosition = endPosition + 26;
    const std::uint64_t start = state.EndRecord26.DirectoryStart();
    candidate = start > static_cast<std::uint64_t>(kInt64Max) ? -1 : static_cast<std::int64_t>(start);
  } else {
    state.CommentPosition = endPosition + 22;
    if (state.HeadFlag.Contains(htLocator)) {
      CopyFromWindow(view, at - 20, state.Zip64Loc);
      // The Zip64 end record lies wholly before its locator.
      const std::uint64_t zip64End = state.Zip64Loc.Zip64EndOffset();
      if (zip64End > static_cast<std::uint64_t>(endPosition) || endPosition - 20 - static_cast<std::int64_t>(zip64End) < 56)
        state.EndRecordDamage = kMsgZip64LocatorDamaged;
    }
    if (state.HeadFlag.Contains(htEnding64)) {
      CopyFromWindow(view, at - 76, state.Zip64End);
      state.EndRecord.SetSignature(signature);
      state.DeclaredEntries = static_cast<std::int64_t>(std::min<std::uint64_t>(state.Zip64End.TotalEntries(), kInt64Max));
      candidate = PositionDifference(state.Zip64Loc.Zip64EndOffset(), state.Zip64End.DirectorySize());
    } else {
      CopyFromWindow(view, at, state.EndRecord);
      candidate = state.EndRecord.DirectoryOffset();
      state.DeclaredEntries = state.EndRecord.TotalEntries();
      // Every central header takes at least 46 bytes.
      if (state.EndRecordDamage == 0 &&
          static_cast<std::uint64_t>(state.EndRecord.TotalEntries()) * 46 > state.EndRecord.DirectorySize())
        state.EndRecordDamage = kMsgImpossibleEntryCounts;
    }
  }

  // Check the candidate, then the place the directory must have if it stands right before the
  // end record; the difference to the stored offset is the archive's start offset.
  // (A Zip64 directory stands right before its Zip64 end record, which stands where it was found.)
  const bool zip64 = state.HeadFlag.Contains(htEnding64);
  const std::int64_t behindEnd =
      zip64 ? PositionDifference(static_cast<std::uint64_t>(endPosition - 76), state.Zip64End.DirectorySize())
            : endPosition - state.EndRecord.DirectorySize();
  const std::uint64_t storedOffset = zip64 ? state.Zip64End.DirectoryOffset() : state.EndRecord.DirectoryOffset();
  // A directory begun on an earlier disk of a split archive is read when its volumes are at
  // hand (from the offset its records store); here it cannot be checked. The result is where
  // its part on this disk ends.
  if (state.DirectoryDisk() < state.LastDisk()) {
    state.HeadFlag.Include(htCentral);
    state.StartOffset = 0;
    state.CentralHeader.Clear();
    state.LocalHeader.Clear();
    if (state.EndRecordDamage == 0 && zip64) state.EndRecordDamage = Zip64Damage(state, endPosition, -1);
    return zip64 ? endPosition - 76 : endPosition;
  }
  std::int64_t found = -1;
  // Where the directory really starts minus where the records say it does.
  const auto shiftAt = [&](std::int64_t real) {
    const auto shift = static_cast<std::int64_t>(static_cast<std::uint64_t>(real) - storedOffset);
    // No shift is larger than the file, or than the 48-bit offsets can make up for.
    return shift > fileSize || shift < -kMaxBackShift ? 0 : shift;
  };
  bool behind = false;
  if (!ReadCentralAt(source, candidate, state.CentralHeader)) {
    if (!ReadCentralAt(source, behindEnd, state.CentralHeader)) {
      if (state.EndRecordDamage == 0) state.EndRecordDamage = kMsgDirectoryOutside;
      return SearchFirstLocalHeader(source, blockSize, state);
    }
    candidate = behindEnd;
    behind = true;
  }
  if (IsCentral(state.CentralHeader)) {
    // A stored offset past the end (bytes removed in front) shifts the offsets back.
    state.StartOffset = behind && !form26 ? shiftAt(behindEnd) : 0;
    found = candidate;
  } else if (!form26) {
    if (!ReadCentralAt(source, behindEnd, state.CentralHeader)) {
      if (state.EndRecordDamage == 0) state.EndRecordDamage = kMsgDirectoryOutside;
      return SearchFirstLocalHeader(source, blockSize, state);
    }
    if (IsCentral(state.CentralHeader)) {
      // Bytes in front of the archive (a self-extractor's stub) shift every offset it stores.
      state.StartOffset = shiftAt(behindEnd);
      found = behindEnd;
      behind = true;
    }
  }

  if (found < 0) {
    if (state.EndRecordDamage == 0) state.EndRecordDamage = kMsgDirectoryOutside;
    return SearchFirstLocalHeader(source, blockSize, state);
  }
  // The 22-byte form's directory ends at or before the end record, and no earlier than its
  // stored offset says (bytes in front of the archive only move it further on).
  if (state.EndRecordDamage == 0 && !form26 && !state.HeadFlag.Contains(htEnding64) &&
      (found + static_cast<std::int64_t>(state.EndRecord.DirectorySize()) > endPosition ||
       found < static_cast<std::int64_t>(state.EndRecord.DirectoryOffset())))
    state.EndRecordDamage = kMsgDirectoryOutside;

  state.HeadFlag.Include(htCentral);
  if (ClassifyRecord(state.CentralHeader.Signature(), htCentral).scrambled)
    DescrambleRecord(state.CentralHeader.Bytes, scrambleStart);
  state.LocalHeader.Clear();
  const std::int64_t localAt =
      static_cast<std::int64_t>(state.CentralHeader.LocalHeaderOffset()) + state.StartOffset;
  const auto localHeaderAt = [&](std::int64_t at) {
    return source.ReadExactAt(at, state.LocalHeader.Bytes) &&
           ClassifyRecord(state.LocalHeader.Signature(), htLocal).kind == htLocal;
  };
  if (localHeaderAt(localAt)) {
    state.HeadFlag.Include(htLocal);
  } else if (behind && state.StartOffset != 0 && localHeaderAt(localAt - state.StartOffset)) {
    // Only the directory's offset was wrong: the entries' offsets hold as they stand.
    state.StartOffset = 0;
    state.HeadFlag.Include(htLocal);
  }
  if (state.EndRecordDamage == 0 && state.HeadFlag.Contains(htEnding64))
    state.EndRecordDamage = Zip64Damage(state, endPosition, found);
  return found;
}

}  // namespace nq::archive
