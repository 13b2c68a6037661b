// The unzip component's side of disk spanning: the spanning object asks for disks through the
// component's disk events and reopens the archive stream through it.
#pragma once

#include <string>

#include "archive/disk_spanning.h"

namespace nq::engine {

class TUnZip;

class UnZipSpanHost : public archive::DiskSpanHost {
 public:
  explicit UnZipSpanHost(TUnZip& unzip) : unzip_(unzip) {}

  bool DiskEventAssigned(archive::DiskEvent event) const override;
  void FireDiskEvent(archive::DiskEvent event, const std::string& volumeName, bool& cancel) override;
  void ReportSpanError(const std::string& extendedMsg, const std::string& volumeId, int code) override;
  void CloseArchiveStream() override;
  bool OpenArchiveStream() override;

 private:
  TUnZip& unzip_;
};

}  // namespace nq::engine
