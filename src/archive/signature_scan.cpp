/*
 * Searches up to kScanBlocks blocks of kScanBlockSize bytes from a start offset for a known
 * archive header, testing every byte of each block through a switch on its value. Run returns at
 * once on a match at a file position above zero. A match at position 0 is kept but only ends its
 * block, so a match in a later block replaces it. A ZIP local header calls LocateZipDirectory,
 * which updates the shared ZipDirectoryState. For most kinds a position above zero gives the
 * executable variant.
 */
#include "archive/signature_scan.h"

#include <cstring>
#include <span>
#include <vector>

#include "archive/le_read.h"
#include "archive/zip_records.h"

namespace nq::archive {
namespace {

struct Match {
  bool found = false;
  bool endsBlock = false;  // the rest of the block is skipped without a match
  std::int64_t position = 0;
  TArcType kind = atNA;
};

// True when text's bytes, without its closing zero, lie at offset at in data; a pattern that would
// run past the end of data fails.
bool Has(std::span<const std::uint8_t> data, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  return FitsIn(data, at, n) && std::memcmp(data.data() + at, text, n) == 0;
}

class Scanner {
 public:
  Scanner(ByteSource& source, std::int64_t start, ZipDirectoryState& zip, const codecs::Keys& keys)
      : source_(source), start_(start), zip_(zip), keys_(keys), size_(source.Size()) {}

  // The test for the byte at offset j of a block that starts at file position blockStart.
  Match TestAt(std::span<const std::uint8_t> data, std::size_t j, std::int64_t blockStart) {
    // a is the file position of the byte under test; fiveFit holds only when the file extends
    // beyond a + 5.
    const std::int64_t a = blockStart + static_cast<std::int64_t>(j);
    const bool fiveFit = a + 5 < size_;
    switch (data[j]) {
      case '*':
        // The header is taken to begin seven bytes before the marker, and a >= 7 keeps that
        // position non-negative: a match at a = 100 gives position 93 and atAceExe.
        if (fiveFit && Has(data, j, "**ACE") && a >= 7) return Exe(a - 7, atAceExe, atAce);
        break;
      case '-':
        if (fiveFit && FitsIn(data, j, 5) && data[j + 1] == 'l' && data[j + 2] == 'h' &&
            data[j + 4] == '-' && a >= 2) {
          // The header is taken to begin two bytes before the '-'.
          return Exe(a - 2, atLhaExe, atLha);
        }
        break;
      case 'B':
        if (FitsIn(data, j, 8) && Le32(data, j) == 0x07054842 && Le32(data, j + 4) != 0x84C3940F)
          return Exe(a, atBhExe, atBh);
        break;
      case 'M':
        if (fiveFit && FitsIn(data, j, 8) && Has(data, j, "MSCF") && Le32(data, j + 4) == 0) {
          // Scanning from the very start, this signature ends the block without a match rather
          // than reporting one.
          if (start_ == 0) return {false, true, 0, atNA};
          return Exe(a, atCabExe, atCab);
        }
        break;
      case 'P':
        if (FitsIn(data, j, 8) && Le32(data, j) == kLocalSig && Le32(data, j + 4) != 0x003D0B74) {
          const std::int64_t directory = LocateZipDirectory(source_, zip_, keys_);
          // The position is the directory that LocateZipDirectory found, or a when it returns 0;
          // unlike the other rows, the kind depends on start_, not on the position.
          return {true, false, directory == 0 ? a : directory, start_ > 0 ? atZipExe : atZip};
        }
        break;
      case 'R':
        if (Has(data, j, "Rar!")) return Exe(a, atRarExe, atRar);
        break;
      case 0x60:
        if (Le16(data, j) == 0xEA60 && FitsIn(data, j, 4)) {
          // The second marker must follow at j + size + 10, where size is the 16-bit field after
          // the first: j = 0 with size 30 checks offset 40, and only inside this block.
          const std::size_t next = j + Le16(data, j + 2) + 10u;
          if (FitsIn(data, next, 2) && Le16(data, next) == 0xEA60) return Exe(a, atArjExe, atArj);
        }
        break;
      default:
        break;
    }
    return {};
  }

  ScanResult Run() {
    ScanResult result;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kScanBlockSize));
    for (int b = 0; b < kScanBlocks; ++b) {
      // b is promoted to 64 bits by the multiplication, so block positions cannot overflow.
      const std::int64_t blockStart = start_ + b * kScanBlockSize;
      if (blockStart >= size_) break;
      // A short read near the end of the file just shortens data; a read of nothing stops the
      // scan.
      const std::size_t got = source_.ReadAt(blockStart, block);
      if (got == 0) break;
      const std::span<const std::uint8_t> data(block.data(), got);
      for (std::size_t j = 0; j < got; ++j) {
        const Match m = TestAt(data, j, blockStart);
        if (m.endsBlock) break;
        if (!m.found) continue;
        result = {m.position, m.kind};
        if (m.position > 0) return result;
        break;  // a match at the very start ends only this block
      }
    }
    return result;
  }

 private:
  // Picks inExe only when the header does not begin at file position 0.
  static Match Exe(std::int64_t position, TArcType inExe, TArcType plain) {
    return {true, false, position, position > 0 ? inExe : plain};
  }

  ByteSource& source_;
  std::int64_t start_;
  ZipDirectoryState& zip_;
  const codecs::Keys& keys_;
  std::int64_t size_;
};

}  // namespace

ScanResult ScanForSignatures(ByteSource& source, std::int64_t start, ZipDirectoryState& zip,
                             const codecs::Keys& scrambleStart) {
  return Scanner(source, start, zip, scrambleStart).Run();
}

}  // namespace nq::archive
