/*
 * Forwards the spanning object's requests to the TUnZip it was built on. Disk prompts go to the
 * component's OnGetZip*Disk handlers, span errors go to its ReportError, and stream close and
 * reopen go to its archive calls. It holds only a reference, so the component must outlive it.
 */
#include "engine/disk_span_host.h"

#include "engine/unzip.h"

namespace nq::engine {

bool UnZipSpanHost::DiskEventAssigned(archive::DiskEvent event) const {
  switch (event) {
    // An event counts as assigned when its handler converts to true.
    case archive::DiskEvent::LastDisk: return static_cast<bool>(unzip_.OnGetZipLastDisk);
    case archive::DiskEvent::FirstDisk: return static_cast<bool>(unzip_.OnGetZipFirstDisk);
    case archive::DiskEvent::NextDisk: return static_cast<bool>(unzip_.OnGetZipNextDisk);
  }
  // Reached only for a value outside the enum's three cases.
  return false;
}

void UnZipSpanHost::FireDiskEvent(archive::DiskEvent event, const std::string& volumeName,
                                  bool& cancel) {
  switch (event) {
    case archive::DiskEvent::LastDisk:
      if (unzip_.OnGetZipLastDisk) unzip_.OnGetZipLastDisk(unzip_, cancel);
      break;
    case archive::DiskEvent::FirstDisk:
      if (unzip_.OnGetZipFirstDisk) unzip_.OnGetZipFirstDisk(unzip_, cancel);
      break;
    case archive::DiskEvent::NextDisk:
      // Only the next-disk handler receives the volume name; the first and last handlers get just
      // the component and the cancel flag.
      if (unzip_.OnGetZipNextDisk) unzip_.OnGetZipNextDisk(unzip_, volumeName, cancel);
      break;
  }
}

void UnZipSpanHost::ReportSpanError(const std::string& extendedMsg, const std::string& volumeId,
                                    int code) {
  // The span error goes out with an empty file name, carrying only the volume id and the code.
  unzip_.ReportError("", extendedMsg, volumeId, code);
}

void UnZipSpanHost::CloseArchiveStream() { unzip_.CloseArchive(); }

bool UnZipSpanHost::OpenArchiveStream() { return unzip_.ReopenArchiveStream(); }

}  // namespace nq::engine
