// TDiskManager: what the archive reader needs to know about the drive holding an archive —
// its volume label (and the "PKBACK# " disk number of a spanned set), serial number, file
// system, drive type and space.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "os/os.h"

namespace nq::archive {

class TDiskManager {
 public:
  // Asked when a volume cannot be queried: question is the text to show (drive, "is not
  // accessible", the system's reason); true = Retry, false = Cancel. Unassigned = Cancel.
  std::function<bool(const std::string& question)> OnQueryFailed;
  // Reports a failed query (code 25170, the drive as the volume id).
  std::function<void(int code, const std::string& volumeId)> OnError;

  // Queries the drive that holds path. False when it cannot be queried (after the host
  // declined to retry).
  bool Query(std::string_view path);

  // The drive root a path lives on: "C:\" for "C:\dir\file", "\\server\share\" for a network
  // path, otherwise the current folder's drive.
  static std::string DriveRootOf(std::string_view path);

  // The number after the last "PKBACK# " in a label (0 when absent or not all digits).
  static std::int32_t DiskNumberFromLabel(std::string_view label);

  // Results of the last successful Query.
  const std::string& Drive() const { return drive_; }
  const std::string& VolumeLabel() const { return info_.label; }
  std::uint32_t SerialNumber() const { return info_.serial; }
  std::string SerialText() const;  // eight upper-case hexadecimal digits
  const std::string& FileSystem() const { return info_.fileSystem; }
  os::DriveType DriveType() const { return info_.type; }
  std::int64_t FreeSpace() const { return info_.freeBytes; }
  std::int64_t TotalSpace() const { return info_.totalBytes; }
  std::int32_t DiskNumber() const { return DiskNumberFromLabel(info_.label); }

 private:
  std::string drive_;
  os::VolumeInfo info_;
};

}  // namespace nq::archive
