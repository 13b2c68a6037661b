/*
 * Implements nqstore's commands on top of TFileStorage and the storage layout helpers. An input
 * file is read whole into a byte buffer, and when it holds the framed StoredData property the
 * container is a span into that buffer, so the buffer must outlive every use of the span. Extract
 * and Unpack parse the whole container through LoadStorage, while List only reads its layout and
 * can still show entries from damaged data. Pack builds the container in memory and optionally
 * frames it before one write. Each failure goes through Fail, which prints one line and yields
 * exit status 1.
 */
#include "store_commands.h"

#include <cstdio>
#include <span>

#include "os/os.h"
#include "storage/container_layout.h"
#include "storage/file_storage.h"
#include "storage/little_endian.h"
#include "storage/stored_data_frame.h"

namespace nq::tools::nqstore {
namespace {

using storage::TFileStorage;

int Fail(const std::string& reason) {
  std::fprintf(stderr, "nqstore: %s\n", reason.c_str());
  return 1;
}

// Cuts at the last backslash, slash or colon, so "C:\dir\a.txt" and "C:a.txt" both give "a.txt"; a
// path ending in a separator gives an empty name.
std::string BaseName(const std::string& path) {
  const auto pos = path.find_last_of("\\/:");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The container bytes of a file holding a container or the framed property.
bool LoadContainer(const std::string& path, std::vector<std::uint8_t>& bytes,
                   std::span<const std::uint8_t>& container, std::string& error) {
  // bytes keeps the whole file; when it is framed, container points into it, so the caller must
  // keep bytes alive while container is in use.
  if (!os::ReadWholeFile(path, bytes)) {
    error = "cannot read " + path + ": " + os::LastErrorText();
    return false;
  }
  // A file not recognised as framed is taken as a bare container; only Damaged falls out of the
  // switch to the error below.
  switch (storage::UnframeStoredData(bytes, container)) {
    case storage::FrameKind::Framed:
      return true;
    case storage::FrameKind::NotFramed:
      container = bytes;
      return true;
    case storage::FrameKind::Damaged:
      break;
  }
  error = path + ": the StoredData property is longer than the file";
  return false;
}

bool LoadStorage(const std::string& path, std::vector<std::uint8_t>& bytes, TFileStorage& storage,
                 std::string& error) {
  std::span<const std::uint8_t> container;
  if (!LoadContainer(path, bytes, container, error)) return false;
  // The parser's own message is prefixed with the path so the failure still prints as one line.
  if (storage.ReadStoredData(container, &error)) return true;
  error = path + ": " + error;
  return false;
}

// Each block is a 16-bit little-endian body length followed by that many bytes, whose first 16-bit
// word selects the mode; the walk stops at the first block whose header or body runs past the
// entry's data.
void PrintBlocks(std::span<const std::uint8_t> blocks) {
  std::size_t index = 0;
  for (std::size_t p = 0; p < blocks.size(); ++index) {
    if (blocks.size() - p < 2) {
      std::printf("  block %zu: cut short\n", index);
      return;
    }
    const std::size_t body = storage::GetLe16(blocks.data() + p);
    p += 2;
    // A body under 2 bytes would leave no room for the mode word read next.
    if (body > blocks.size() - p || body < 2) {
      std::printf("  block %zu: %zu bytes, runs past the entry\n", index, body);
      return;
    }
    const std::size_t mode = storage::GetLe16(blocks.data() + p);
    // A mode word below 256 is the escape byte itself; otherwise it is the list position, and the
    // bytes from there to the body's end count as two-byte runs, e.g. body 300 with mode 260 gives
    // (300 - 260) / 2 = 20 runs.
    if (mode < 256) {
      std::printf("  block %zu: %zu bytes, escape mode, escape byte %02zX\n", index, body, mode);
    } else {
      const std::size_t runs = mode <= body ? (body - mode) / 2 : 0;
      std::printf("  block %zu: %zu bytes, list mode, list at %zu, %zu runs\n", index, body, mode,
                  runs);
    }
    p += body;
  }
}

}  // namespace

int Pack(const std::string& out, const std::vector<std::string>& files, bool frame) {
  TFileStorage storage;
  for (const std::string& path : files) {
    std::vector<std::uint8_t> data;
    if (!os::ReadWholeFile(path, data))
      return Fail("cannot read " + path + ": " + os::LastErrorText());
    // The check comes before anything is written, so a file that is too large leaves no output
    // file behind.
    if (data.size() > 0xFFFFFFFFu) return Fail(path + " is larger than 4 GiB");
    storage.AddFile(BaseName(path), std::move(data));
  }
  std::vector<std::uint8_t> container;
  storage.WriteStoredData(container);
  if (frame) container = storage::FrameStoredData(container);
  if (!os::WriteWholeFile(out, container.data(), container.size()))
    return Fail("cannot write " + out + ": " + os::LastErrorText());
  return 0;
}

int List(const std::string& path, bool verbose) {
  std::vector<std::uint8_t> bytes;
  std::span<const std::uint8_t> container;
  std::string error;
  if (!LoadContainer(path, bytes, container, error)) return Fail(error);
  storage::ContainerLayout layout;
  // Reading continues past damage: whatever entries were filled before the fault are still listed,
  // and the failure only decides the exit status afterwards.
  const bool whole = storage::ReadContainerLayout(container, layout, error);
  for (const storage::ContainerEntry& entry : layout.entries) {
    std::printf("%s\t%u\t%u\n", os::ToUtf8(entry.name, os::AnsiCodePage()).c_str(), entry.size,
                entry.storedLength);
    // Block details exist only for packed containers.
    if (verbose && layout.isPacked) PrintBlocks(entry.data);
  }
  return whole ? 0 : Fail(path + ": damaged stored data: " + error);
}

int Extract(const std::string& path, const std::string& name, const std::string& dest) {
  std::vector<std::uint8_t> bytes;
  TFileStorage storage;
  std::string error;
  if (!LoadStorage(path, bytes, storage, error)) return Fail(error);
  bool found = false;
  // Checked up front so that a missing name gets its own message instead of being reported as a
  // write failure.
  for (const auto& file : storage.Files()) found = found || file->Name == name;
  if (!found) return Fail("no stored file named " + name);
  if (!storage.ExtractFile(name, dest))
    return Fail("cannot write " + dest + ": " + os::LastErrorText());
  return 0;
}

int Unpack(const std::string& path, const std::string& folder) {
  std::vector<std::uint8_t> bytes;
  TFileStorage storage;
  std::string error;
  if (!LoadStorage(path, bytes, storage, error)) return Fail(error);
  std::string prefix = folder;
  // Names are joined with a backslash; a folder that already ends in one is left as it is.
  if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
  // Every name is checked before anything is written, so one bad name leaves the folder untouched
  // rather than half filled.
  for (const auto& file : storage.Files()) {
    if (!storage::IsPlainFileName(file->Name))
      return Fail("refusing the stored name \"" + file->Name + "\": it is not a plain file name");
  }
  for (const auto& file : storage.Files()) {
    const std::string dest = prefix + file->Name;
    if (!file->WriteToFile(dest, true))
      return Fail("cannot write " + dest + ": " + os::LastErrorText());
  }
  return 0;
}

}  // namespace nq::tools::nqstore
