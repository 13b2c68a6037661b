// TDiskSpannObj: brings the right disk of an archive spanned over removable disks into the
// drive, asking the host (through the unzip component's disk events) to change disks.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_root.h"

namespace nq::archive {

enum class DiskEvent { LastDisk, FirstDisk, NextDisk };

// What the owning component offers the spanning object.
class DiskSpanHost {
 public:
  virtual ~DiskSpanHost() = default;
  virtual bool DiskEventAssigned(DiskEvent event) const = 0;
  // Fires OnGetZipLastDisk / OnGetZipFirstDisk / OnGetZipNextDisk (the last with volumeName).
  virtual void FireDiskEvent(DiskEvent event, const std::string& volumeName, bool& cancel) = 0;
  virtual void ReportSpanError(const std::string& extendedMsg, const std::string& volumeId,
                               int code) = 0;
  virtual void CloseArchiveStream() = 0;
  // Opens the archive again (read, writers denied) and refreshes ArchiveSize; false on failure.
  virtual bool OpenArchiveStream() = 0;
};

// The name of each disk event, as reported when it is missing.
const char* DiskEventName(DiskEvent event);

class TDiskSpannObj {
 public:
  TDiskSpannObj(TArchiveRoot& archive, DiskSpanHost& host, bool* cancelFlag)
      : archive_(archive), host_(host), cancelFlag_(cancelFlag) {}

  // 0 = the last disk is wanted, 1 = the first, n = disk n. Starts at 0 for every run.
  std::int32_t Counter = 0;

  void SetCancelFlag(bool* cancelFlag) { cancelFlag_ = cancelFlag; }

  // Asks for the disk the counter names until it is in the drive, then reopens the archive.
  // On failure the run's cancel flag is set.
  bool RequestDisk(std::int64_t entryOffset);

  // Whether the disk in the drive is the wanted one: a ZIP record at entryOffset, or for a
  // file too short for that, the disk number in the volume label (spanned) or yes (split).
  bool CheckDisk(std::int64_t entryOffset);

 private:
  bool BringLastDisk();
  bool AskUntilRightDisk(DiskEvent event, std::int64_t entryOffset);

  TArchiveRoot& archive_;
  DiskSpanHost& host_;
  bool* cancelFlag_;
};

}  // namespace nq::archive
