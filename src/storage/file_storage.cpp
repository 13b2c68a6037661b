// TFileStorage: reading and writing the SFP1 container, auto-extract and clean-up.
#include "storage/file_storage.h"

#include <algorithm>

#include "os/os.h"
#include "storage/container_layout.h"
#include "storage/little_endian.h"
#include "storage/packer.h"

namespace nq::storage {
namespace {

std::string FolderPart(std::string_view path) {
  // Everything up to the last backslash or colon is kept: "C:\x\a.dll" gives "C:\x\", "C:a" gives
  // "C:", and "a.dll" gives "".
  const auto pos = path.find_last_of("\\:");
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

// Size of the file at path, or -1 when it cannot be opened.
std::int64_t QueryFileSize(const std::string& path) {
  // Sharing is denied to no one, so a file that another process holds open can still be measured.
  os::File file(path, os::fmOpenRead | os::fmShareDenyNone);
  return file.IsOpen() ? os::FileSize(file.Handle()) : -1;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos;
}

TFileStorage::TFileStorage(TObject* owner, TStorageHost host)
    : owner_(owner), host_(std::move(host)) {}

TFileStorage::~TFileStorage() {
  RemoveExtractedFiles();
}

std::uint32_t TFileStorage::DataSize() const {
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < count_ && i < files_.size(); ++i) total += files_[i]->Size;
  return total;
}

bool TFileStorage::Add(std::unique_ptr<TStoredFile> file) {
  // Only a file made for this storage is accepted, and Count then covers every file held.
  if (!file || &file->Owner() != this) return false;
  files_.push_back(std::move(file));
  count_ = static_cast<std::uint32_t>(files_.size());
  return true;
}

TStoredFile& TFileStorage::AddFile(std::string name, std::vector<std::uint8_t> data) {
  auto file = std::make_unique<TStoredFile>(*this);
  file->Name = std::move(name);
  file->Size = static_cast<std::uint32_t>(data.size());
  file->Data = std::move(data);
  // The reference is taken before the move; the object stays at the same address inside its
  // unique_ptr, and Add cannot refuse it because its owner is *this.
  TStoredFile& added = *file;
  Add(std::move(file));
  return added;
}

bool TFileStorage::UnpackEntry(const ContainerEntry& entry, TStoredFile& file,
                               std::string& error) const {
  // Names are converted from the ANSI page to UTF-8 here, and WriteStoredData converts them back.
  file.Name = os::ToUtf8(entry.name, os::AnsiCodePage());
  file.Size = entry.size;
  // Legacy data is copied as is; entry.size equals the stored length there.
  if (!isPacked_) {
    file.Data.assign(entry.data.begin(), entry.data.end());
    return true;
  }
  const UnpackResult result = UnpackToVector(entry.data, entry.size, file.Data);
  if (!result.Ok()) {
    // The text gives how far unpacking got, e.g. "(1000 of 4096 bytes)".
    error = std::string(UnpackErrorText(result.error)) + " (" + std::to_string(result.produced) +
            " of " + std::to_string(entry.size) + " bytes)";
    return false;
  }
  return true;
}

bool TFileStorage::ReadStoredData(std::span<const std::uint8_t> stream, std::string* error) {
  // Old files are dropped before reading, and isPacked_ follows the header even when the read
  // fails later.
  files_.clear();
  count_ = 0;
  ContainerLayout layout;
  std::string reason;
  const bool whole = ReadContainerLayout(stream, layout, reason);
  isPacked_ = layout.isPacked;
  // Count holds only the entries read whole, so that a damaged container leaves a storage
  // that can still be used and written back.
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    auto file = std::make_unique<TStoredFile>(*this);
    std::string why;
    if (!UnpackEntry(layout.entries[i], *file, why)) {
      reason = "entry " + std::to_string(i + 1) + " of " + std::to_string(layout.declaredCount) +
               ": " + why;
      break;
    }
    files_.push_back(std::move(file));
    count_ = static_cast<std::uint32_t>(files_.size());
  }
  // Success needs the whole table read and every entry unpacked. If 3 are declared and the third
  // is cut short, Count is 2 and the result is false.
  if (whole && count_ == layout.entries.size()) return true;
  if (error != nullptr) *error = "damaged stored data: " + reason;
  return false;
}

// Output is always SFP1, even after reading the legacy layout, and it is appended to whatever
// stream already holds.
void TFileStorage::WriteStoredData(std::vector<std::uint8_t>& stream) const {
  auto putU32 = [&stream](std::uint32_t v) {
    std::uint8_t bytes[4];
    PutLe32(bytes, v);
    stream.insert(stream.end(), bytes, bytes + 4);
  };
  putU32(kStoredDataMagic);
  putU32(count_);
  for (std::size_t i = 0; i < count_ && i < files_.size(); ++i) {
    const TStoredFile& file = *files_[i];
    const std::string name = os::FromUtf8(file.Name, os::AnsiCodePage());
    putU32(static_cast<std::uint32_t>(name.size()));
    stream.insert(stream.end(), name.begin(), name.end());
    // At most Size bytes are packed, and no more than Data actually holds.
    const std::size_t size = std::min<std::size_t>(file.Size, file.Data.size());
    const std::vector<std::uint8_t> packed = PackData(std::span(file.Data).first(size));
    putU32(static_cast<std::uint32_t>(packed.size()));
    stream.insert(stream.end(), packed.begin(), packed.end());
  }
}

void TFileStorage::Loaded() {
  if (AutoExtract.Enabled) AutoExtractFiles();
}

void TFileStorage::AutoExtractFiles() {
  const std::string folder = ResolveTargetFolder(AutoExtract.ExtractTo);
  for (const auto& file : files_) {
    if (!IsPlainFileName(file->Name)) continue;  // would land outside the target folder
    const std::string target = folder + file->Name;
    bool write = true;
    // owAlways always writes and owNever keeps an existing file. Any other mode writes only when
    // the sizes differ: an existing 1024-byte file is kept for a 1024-byte entry. An unopenable
    // file (-1) or one of 4 GiB or more has upper bits set, so it is always rewritten.
    if (AutoExtract.Overwrite != owAlways && os::FileExists(target)) {
      if (AutoExtract.Overwrite == owNever) {
        write = false;
      } else {
        const std::int64_t size = QueryFileSize(target);
        write = (static_cast<std::uint64_t>(size) >> 32) != 0 ||
                static_cast<std::uint32_t>(size) != file->Size;
      }
    }
    if (write) file->WriteToFile(target, AutoExtract.ExtractTo.CreatePath);
  }
}

void TFileStorage::RemoveExtractedFiles() {
  // The destructor calls this; files are deleted only when auto-extract and RemoveOnTerminate are
  // both set.
  if (!AutoExtract.Enabled || !AutoExtract.RemoveOnTerminate || extractedFiles_.empty()) return;
  for (const std::string& path : extractedFiles_) os::DeleteFile(path);
  // The folder comes from the first extracted path only, and it is removed only when a search
  // there finds nothing left.
  const std::string folder = FolderPart(extractedFiles_.front());
  if (!folder.empty() && os::DirectoryExists(folder) && os::FindFiles(folder + "*").empty())
    os::RemoveDir(folder);
}

bool TFileStorage::ExtractFile(const std::string& FileName, const std::string& DestFileName) {
  std::string dest = DestFileName;
  if (dest.empty()) {
    // Joining a name that is not plain to the target folder is refused.
    if (!IsPlainFileName(FileName)) return false;  // would land outside the target folder
    dest = ResolveTargetFolder(AutoExtract.ExtractTo) + FileName;
  }
  for (const auto& file : files_) {
    // The first exact, case-sensitive match is used. A write vetoed by OnExtract still reports
    // true.
    if (file->Name == FileName) return file->WriteToFile(dest, AutoExtract.ExtractTo.CreatePath);
  }
  return false;
}

}  // namespace nq::storage
