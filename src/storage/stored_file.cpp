// Writing one stored file to disk.
#include <algorithm>
#include <cstdint>

#include "os/os.h"
#include "storage/file_storage.h"

namespace nq::storage {
namespace {

// Creates every missing folder of path's folder part (up to the last '\' or ':'), left to
// right. Failures are ignored: the file creation that follows reports the problem.
void CreateFolderPath(std::string_view path) {
  const auto end = path.find_last_of("\\:");
  if (end == std::string_view::npos) return;
  const std::string_view folder = path.substr(0, end + 1);
  if (os::DirectoryExists(folder)) return;
  for (std::size_t pos = folder.find('\\'); pos != std::string_view::npos;
       pos = folder.find('\\', pos + 1)) {
    os::CreateDir(folder.substr(0, pos + 1));
  }
}

// Writes all of data; false on any failure, including a write that took fewer bytes than
// asked (a full disk).
bool WriteAll(os::FileHandle handle, const std::vector<std::uint8_t>& data) {
  constexpr std::size_t kMaxWrite = 0x40000000;  // the OS call takes 32-bit counts
  for (std::size_t at = 0; at < data.size();) {
    const auto count = static_cast<std::uint32_t>(std::min(data.size() - at, kMaxWrite));
    const std::int32_t written = os::FileWrite(handle, data.data() + at, count);
    if (written < 0 || static_cast<std::uint32_t>(written) != count) return false;
    at += count;
  }
  return true;
}

}  // namespace

bool TStoredFile::WriteToFile(const std::string& DestFileName, bool CreatePath) {
  TFileStorage& storage = owner_;
  const auto fileSize = static_cast<std::int32_t>(Size);
  bool allow = true;
  if (storage.OnExtract) storage.OnExtract(storage.Owner(), DestFileName, fileSize, allow);
  if (!allow) return true;

  if (CreatePath) CreateFolderPath(DestFileName);
  bool result = false;
  {
    os::File file(DestFileName, os::fmCreate);
    if (file.IsOpen()) result = WriteAll(file.Handle(), Data);
  }
  if (result && storage.AutoExtract.RemoveOnTerminate)
    storage.extractedFiles_.push_back(DestFileName);
  if (storage.OnExtracted) storage.OnExtracted(storage.Owner(), DestFileName, fileSize, result);
  return result;
}

}  // namespace nq::storage
