// Identification: deciding an archive's kind from its bytes, and where its data starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "archive/arc_type.h"
#include "archive/byte_source.h"
#include "archive/locate_directory.h"
#include "archive/text_and_tar_tests.h"
#include "codecs/crypto/zip_cipher.h"

namespace nq::archive {

// Everything identification finds besides the kind.
struct ArchiveIdentity : ZipDirectoryState {
  std::int64_t ArchiveSize = 0;
  std::int64_t DataOffset = -1;  // -1 while unknown
  TarHeader TarHeaderCopy{};     // the header the tar test read
};

// Smallest size of a file that can be an archive at all.
inline constexpr std::int64_t kMinArchiveSize = 20;
inline constexpr std::size_t kHeadProbeSize = 32767;

// Settles a split or spanned ZIP set: atZipMV, atZipDS, or atNA when the drive cannot be
// queried.
using VolumeDecider = std::function<TArcType()>;

// Identifies the archive in source. archivePath gives the extension (".jar"); decideVolume is
// asked when the first record or the end record points to a multi-volume set.
TArcType Identify(ByteSource& source, std::string_view archivePath, ArchiveIdentity& identity,
                  const VolumeDecider& decideVolume, const codecs::Keys& scrambleStart);

}  // namespace nq::archive
