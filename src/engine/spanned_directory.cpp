// A split archive's central directory that begins on an earlier volume than the end record's:
// gathered from the volumes it runs across, then read like any other.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/byte_source.h"
#include "archive/le_read.h"
#include "archive/zip_records.h"
#include "engine/engine_messages.h"
#include "engine/source_stream.h"
#include "engine/unzip.h"
#include "os/os.h"

namespace nq::engine {

bool TUnZip::DirectoryOnEarlierVolume() const {
  return ArcType() == archive::atZipMV && HeadFlag.Contains(archive::htCentral) && DirectoryDisk() < LastDisk();
}

std::unique_ptr<codecs::TStream32> TUnZip::GatherSpannedDirectory() {
  const bool zip64 = HeadFlag.Contains(archive::htEnding64);
  const std::uint64_t size = zip64 ? Zip64End.DirectorySize() : EndRecord.DirectorySize();
  const std::uint64_t start = zip64 ? Zip64End.DirectoryOffset() : EndRecord.DirectoryOffset();
  std::vector<std::uint8_t> directory;  // grows with what the volumes hold, not what is declared
  std::vector<std::uint8_t> block(32768);
  std::int64_t at = static_cast<std::int64_t>(std::min<std::uint64_t>(start, INT64_MAX));
  for (std::int32_t disk = DirectoryDisk(); disk <= LastDisk() && directory.size() < size; ++disk) {
    if (!NextVolume(disk, LastDisk() + 1)) return nullptr;
    ArchiveStream_->Seek(at, os::soBeginning);
    for (;;) {
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.size(), size - directory.size()));
      const std::uint32_t got = want == 0 ? 0 : ReadRaw(block.data(), want);
      if (got == 0) break;
      directory.insert(directory.end(), block.begin(), block.begin() + got);
    }
    at = 0;
  }
  // A directory cut short, or one that does not begin where its records say, is damaged.
  const bool begins = directory.size() >= 4 &&
                      archive::ClassifyRecord(archive::Le32(directory, 0), archive::htCentral).kind == archive::htCentral;
  if (directory.size() < size || !begins) ReportError("", "", ArchiveFile(), kMsgDirectoryOutside);
  return std::make_unique<TSourceStream>(std::make_shared<archive::MemoryByteSource>(std::move(directory)));
}

}  // namespace nq::engine
