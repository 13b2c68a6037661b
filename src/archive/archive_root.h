// TArchiveRoot: the root of every archive component. It keeps the archive's path and kind and
// what identification found: where the data starts, the ZIP records located, the volume
// naming. Assigning ArchiveFile or ArcType identifies the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/arc_type.h"
#include "archive/byte_source.h"
#include "archive/disk_manager.h"
#include "archive/identify.h"
#include "codecs/crypto/zip_cipher.h"
#include "os/os.h"

namespace nq::archive {

// The date reported when the file's own cannot be read: 1 January 1980, 00:01:00.
inline constexpr std::uint32_t kDefaultArchiveDate = 0x00210020;

class TArchiveRoot : public ArchiveIdentity {
 public:
  TArchiveRoot();
  virtual ~TArchiveRoot() = default;
  TArchiveRoot(const TArchiveRoot&) = delete;
  TArchiveRoot& operator=(const TArchiveRoot&) = delete;

  // The archive's path ("\" separators); empty when the file assigned did not exist.
  std::string ArchiveFile() const { return GetArchiveFile(); }
  virtual std::string GetArchiveFile() const { return ArchiveFile_; }
  // Stores the path and identifies the file (opened for reading, sharing read and write).
  virtual void SetArchiveFile(const std::string& path);
  // Reads the archive from source instead of a file (an archive in memory, a caller's reader);
  // name stands for it in messages. A split or spanned set cannot be read this way. Assigning
  // ArchiveFile ends the use of the source. A forward-only source is read through its local
  // headers as it arrives.
  void SetArchiveSource(std::shared_ptr<ByteSource> source, const std::string& name);
  const std::shared_ptr<ByteSource>& ArchiveSource() const { return Source_; }

  TArcType ArcType() const { return ArcType_; }
  // Ignores value and identifies ArchiveFile again, opened for reading with writers denied;
  // atFileOpenErr when it cannot be opened. Does nothing while ArchiveFile is empty.
  virtual void SetArcType(TArcType value);

  // The file's date as a packed DOS date (high word) and time (low word), local time.
  std::uint32_t ArchiveDate = kDefaultArchiveDate;
  // Volume naming of multi-volume ACE, ARJ, JAR and RAR sets.
  std::int32_t VolumeNumber = 0;
  char VolumeLetter = 0;

  // The volume checker: questions about the drive that holds the archive.
  TDiskManager DiskManager;

  // The key state scrambled records are deciphered from.
  const codecs::Keys& ScrambleKeys() const { return ScrambleKeys_; }

 protected:
  // Identifies the open file under ArchiveFile's name and sets the date and volume naming.
  void IdentifyOpenFile(os::FileHandle handle);
  // A forward-only source: what its first record says (a ZIP archive read through its local
  // headers, or an empty one), atNA otherwise.
  TArcType IdentifyStream();
  // Split or spanned: asks the disk manager about ArchiveFile's drive.
  virtual TArcType DecideVolumeKind();

 private:
  std::string ArchiveFile_;
  std::shared_ptr<ByteSource> Source_;
  TArcType ArcType_ = atNA;
  codecs::Keys ScrambleKeys_;
};

}  // namespace nq::archive
