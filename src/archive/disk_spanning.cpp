/*
 * Brings each needed disk of a spanned or split ZIP set into the drive, in the order Counter sets:
 * the last disk first, then disk 1, then 2, 3 and so on. RequestDisk closes the archive stream,
 * picks the event from Counter, asks the host until the disk fits or the host cancels, and reopens
 * the stream only after success. CheckDisk judges a disk by the record signature at the entry's
 * offset, or by the volume label when the file is too short for that.
 */
#include "archive/disk_spanning.h"

#include <array>

#include "archive/archive_messages.h"
#include "archive/le_read.h"
#include "archive/zip_records.h"

namespace nq::archive {

const char* DiskEventName(DiskEvent event) {
  switch (event) {
    case DiskEvent::LastDisk: return "OnGetZipLastDisk";
    case DiskEvent::FirstDisk: return "OnGetZipFirstDisk";
    case DiskEvent::NextDisk: return "OnGetZipNextDisk";
  }
  // Reached only for a value outside the three enumerators; the empty name then goes into the
  // error report.
  return "";
}

bool TDiskSpannObj::RequestDisk(std::int64_t entryOffset) {
  host_.CloseArchiveStream();
  const DiskEvent event = Counter == 0   ? DiskEvent::LastDisk
                          : Counter == 1 ? DiskEvent::FirstDisk
                                         : DiskEvent::NextDisk;
  bool ok = false;
  if (!host_.DiskEventAssigned(event)) {
    host_.ReportSpanError(DiskEventName(event), archive_.ArchiveFile(),
                          kMsgRequiredEventNotAssigned);
  } else if (event == DiskEvent::LastDisk) {
    ok = BringLastDisk();
  } else {
    ok = AskUntilRightDisk(event, entryOffset);
    // Only the first and next disks advance the counter here; the last-disk path sets it to 1
    // itself.
    if (ok) ++Counter;
  }
  if (ok && !host_.OpenArchiveStream()) {
    host_.ReportSpanError("", archive_.ArchiveFile(), kMsgErrorOpeningFile);
    ok = false;
  }
  // Any failure, including a reopen failure after the right disk arrived, stops the whole run when
  // a cancel flag was given.
  if (!ok && cancelFlag_ != nullptr) *cancelFlag_ = true;
  return ok;
}

bool TDiskSpannObj::BringLastDisk() {
  archive_.HeadFlag.Clear();
  archive_.SetArcType(atNA);
  while (!archive_.HeadFlag.Contains(htEnding)) {
    // cancel starts true, so a handler that leaves it alone ends the wait with failure.
    bool cancel = true;
    host_.FireDiskEvent(DiskEvent::LastDisk, "", cancel);
    if (cancel) return false;
    archive_.SetArcType(atNA);
  }
  if (!IsRealKind(archive_.ArcType())) return false;
  Counter = 1;
  return true;
}

bool TDiskSpannObj::AskUntilRightDisk(DiskEvent event, std::int64_t entryOffset) {
  do {
    // Preset to true for the same reason: an event handler must clear it to keep asking.
    bool cancel = true;
    host_.FireDiskEvent(event, event == DiskEvent::NextDisk ? std::to_string(Counter) : "",
                        cancel);
    if (cancel) return false;
  } while (!CheckDisk(entryOffset));
  return true;
}

bool TDiskSpannObj::CheckDisk(std::int64_t entryOffset) {
  const std::string path = archive_.ArchiveFile();
  const bool queried = archive_.DiskManager.Query(path);
  os::File file(path, os::fmOpenRead | os::fmShareDenyWrite);
  if (!file.IsOpen()) {
    host_.ReportSpanError("", path, kMsgErrorOpeningFile);
    return false;
  }
  const std::int64_t size = os::FileSize(file.Handle());
  // A ZIP local header needs 30 bytes at entryOffset; with fewer, a spanned set compares the
  // label's disk number (label "PKBACK# 003" with Counter 3 matches) and a split volume is
  // accepted as is.
  if (entryOffset < 0 || size < entryOffset + 30) {
    if (archive_.ArcType() == atZipDS)
      return queried && archive_.DiskManager.DiskNumber() == Counter;
    return archive_.ArcType() == atZipMV;
  }
  std::array<std::uint8_t, 4> sig{};
  if (os::FileSeek(file.Handle(), entryOffset, os::soBeginning) != entryOffset ||
      os::FileRead(file.Handle(), sig.data(), 4) != 4) {
    return false;
  }
  const std::uint32_t value = Le32(sig, 0);
  return value == kCentralSig || value == kLocalSig || value == kSpanMarkerSig;
}

}  // namespace nq::archive
