// TFileStorage: reading and writing the SFP1 container, auto-extract and clean-up.
#include "storage/file_storage.h"

#include <algorithm>

#include "platform/os.h"
#include "storage/little_endian.h"
#include "storage/packer.h"

namespace nq::storage {
namespace {

constexpr std::uint32_t kMagic = 0x31504653;  // "SFP1"

std::string FolderPart(std::string_view path) {
  const auto pos = path.find_last_of("\\:");
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

// Size of the file at path, or -1 when it cannot be opened.
std::int64_t QueryFileSize(const std::string& path) {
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

TFileStorage::~TFileStorage() { RemoveExtractedFiles(); }

std::uint32_t TFileStorage::DataSize() const {
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < count_ && i < files_.size(); ++i) total += files_[i]->Size;
  return total;
}

bool TFileStorage::Add(std::unique_ptr<TStoredFile> file) {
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
  TStoredFile& added = *file;
  Add(std::move(file));
  return added;
}

bool TFileStorage::ReadEntry(ByteReader& in, TStoredFile& file, std::string& error) const {
  std::uint32_t nameLength = 0;
  std::span<const std::uint8_t> name;
  if (!in.ReadU32(nameLength) || !in.ReadBytes(nameLength, name)) {
    error = "the entry name runs past the end of the container";
    return false;
  }
  file.Name = os::ToUtf8(std::string(name.begin(), name.end()), os::AnsiCodePage());
  std::uint32_t length = 0;
  if (!in.ReadU32(length)) {
    error = "the entry length runs past the end of the container";
    return false;
  }
  if (!isPacked_) {  // legacy layout: the length is the size and the data is stored as is
    std::span<const std::uint8_t> data;
    if (!in.ReadBytes(length, data)) {
      error = "the file data runs past the end of the container";
      return false;
    }
    file.Size = length;
    file.Data.assign(data.begin(), data.end());
    return true;
  }
  std::span<const std::uint8_t> packed;
  if (length < 4 || !in.ReadBytes(length, packed)) {
    error = "the packed data runs past the end of the container";
    return false;
  }
  const std::uint32_t size = GetLe32(packed.data());
  const std::span<const std::uint8_t> blocks = packed.subspan(4);
  // Each block unpacks to at most one chunk, so the declared size must fit the blocks that are
  // really there before any memory is set aside for it.
  const std::int64_t blockCount = CountBlocks(blocks);
  if (blockCount < 0) {
    error = std::string(UnpackErrorText(UnpackError::TruncatedBlock));
    return false;
  }
  if (size > static_cast<std::uint64_t>(blockCount) * kPackChunkSize) {
    error = "the unpacked size is larger than its blocks can hold";
    return false;
  }
  file.Size = size;
  file.Data.resize(size);
  const UnpackResult result = UnpackData(blocks, file.Data);
  if (!result.Ok()) {
    error = std::string(UnpackErrorText(result.error));
    return false;
  }
  if (result.produced != size) {
    error = "the packed data unpacks to " + std::to_string(result.produced) + " bytes instead of " +
            std::to_string(size);
    return false;
  }
  return true;
}

bool TFileStorage::ReadStoredData(std::span<const std::uint8_t> stream, std::string* error) {
  files_.clear();
  count_ = 0;
  ByteReader in(stream);
  std::uint32_t first = 0;
  std::uint32_t declared = 0;
  std::string reason;
  if (!in.ReadU32(first)) {
    reason = "the container is shorter than its header";
  } else {
    isPacked_ = first == kMagic;
    std::uint32_t ignored = 0;
    if (isPacked_ ? !in.ReadU32(declared) : (declared = first, !in.ReadU32(ignored)))
      reason = "the container is shorter than its header";
  }
  // Count holds only the entries read whole, so that a damaged container leaves a storage
  // that can still be used and written back.
  for (std::uint32_t i = 0; reason.empty() && i < declared; ++i) {
    auto file = std::make_unique<TStoredFile>(*this);
    std::string why;
    if (!ReadEntry(in, *file, why)) {
      reason = "entry " + std::to_string(i + 1) + " of " + std::to_string(declared) + ": " + why;
      break;
    }
    files_.push_back(std::move(file));
    count_ = static_cast<std::uint32_t>(files_.size());
  }
  if (reason.empty()) return true;
  if (error != nullptr) *error = "damaged stored data: " + reason;
  return false;
}

void TFileStorage::WriteStoredData(std::vector<std::uint8_t>& stream) const {
  auto putU32 = [&stream](std::uint32_t v) {
    std::uint8_t bytes[4];
    PutLe32(bytes, v);
    stream.insert(stream.end(), bytes, bytes + 4);
  };
  putU32(kMagic);
  putU32(count_);
  for (std::size_t i = 0; i < count_ && i < files_.size(); ++i) {
    const TStoredFile& file = *files_[i];
    const std::string name = os::FromUtf8(file.Name, os::AnsiCodePage());
    putU32(static_cast<std::uint32_t>(name.size()));
    stream.insert(stream.end(), name.begin(), name.end());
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
  if (!AutoExtract.Enabled || !AutoExtract.RemoveOnTerminate || extractedFiles_.empty()) return;
  for (const std::string& path : extractedFiles_) os::DeleteFile(path);
  const std::string folder = FolderPart(extractedFiles_.front());
  if (!folder.empty() && os::DirectoryExists(folder) && os::FindFiles(folder + "*").empty())
    os::RemoveDir(folder);
}

bool TFileStorage::ExtractFile(const std::string& FileName, const std::string& DestFileName) {
  std::string dest = DestFileName;
  if (dest.empty()) {
    if (!IsPlainFileName(FileName)) return false;  // would land outside the target folder
    dest = ResolveTargetFolder(AutoExtract.ExtractTo) + FileName;
  }
  for (const auto& file : files_) {
    if (file->Name == FileName) return file->WriteToFile(dest, AutoExtract.ExtractTo.CreatePath);
  }
  return false;
}

}  // namespace nq::storage
