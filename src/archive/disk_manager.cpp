/*
 * Finds the root of the drive a path lies on and reads that volume's information, asking through
 * OnQueryFailed whether to retry while the volume is not accessible. It also reads a disk number
 * from a volume label and formats the volume serial as hexadecimal.
 */
#include "archive/disk_manager.h"

#include <cctype>
#include <cstdio>

#include "archive/archive_messages.h"

namespace nq::archive {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// UNC paths keep server and share, so \\srv\data\x gives \\srv\data\. A path with a colon after
// its first character keeps everything up to that colon, so C:foo gives C:\. Any other path uses
// the current folder's drive.
std::string TDiskManager::DriveRootOf(std::string_view path) {
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // "\\server\share\..." -> "\\server\share\"
    const auto server = path.find('\\', 2);
    if (server == std::string_view::npos) return std::string(path) + '\\';
    const auto share = path.find('\\', server + 1);
    return std::string(path.substr(0, share == std::string_view::npos ? path.size() : share)) + '\\';
  }
  if (path.size() >= 2 && path.find(':', 1) != std::string_view::npos) {
    return std::string(path.substr(0, path.find(':', 1) + 1)) + '\\';
  }
  const std::string current = os::CurrentFolder();
  if (current.size() >= 2 && current[1] == ':') return current.substr(0, 2) + '\\';
  if (current.size() >= 2 && current[0] == '\\' && current[1] == '\\') return DriveRootOf(current);
  return "\\";  // a system without drive letters has one root
}

// Takes the digits after the last "PKBACK# " in the label, so "PKBACK# 003" gives 3. Anything else
// after the marker, no digits, or more than 9 digits (which could overflow int32) gives 0.
std::int32_t TDiskManager::DiskNumberFromLabel(std::string_view label) {
  constexpr std::string_view kMarker = "PKBACK# ";
  const auto at = label.rfind(kMarker);
  if (at == std::string_view::npos) return 0;
  const auto digits = label.substr(at + kMarker.size());
  if (digits.empty() || digits.size() > 9) return 0;
  std::int32_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string TDiskManager::SerialText() const {
  char text[9];
  // Eight zero-padded hex digits need 9 bytes with the NUL.
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(info_.serial));
  return text;
}

bool TDiskManager::Query(std::string_view path) {
  drive_ = DriveRootOf(path);
  info_ = os::VolumeInfo{};
  const std::string driveName = Upper(drive_);
  for (;;) {
    os::VolumeInfo info;
    if (os::GetVolumeInfo(drive_, info)) {
      info_ = info;
      return true;
    }
    // A drive without a root folder will not appear by retrying; a drive without its disk may.
    const os::IoError why = os::LastError();
    if (why == os::IoError::NotFound || why == os::IoError::BadPath ||
        why == os::IoError::NameTooLong)
      break;
    const std::string question = driveName + " is not accessible\n\n" + os::LastErrorText();
    // Retries only while OnQueryFailed exists and returns true; otherwise the failure is reported
    // once through OnError.
    if (!OnQueryFailed || !OnQueryFailed(question)) break;
  }
  if (OnError) OnError(kMsgNotAccessible, driveName);
  return false;
}

}  // namespace nq::archive
