// Drives a KindReader over a whole archive for the readers' tests: every entry's description,
// its bytes and ReadData's verdict, plus the walk's end state; and the files a peer extracted.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/kind_reader.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::archive::testing {

using codecs::testing::Bytes;
using codecs::testing::HaveTool;
using codecs::testing::ReadFileBytes;
using codecs::testing::ScratchDir;
using codecs::testing::WriteBytes;

class VectorSink : public EntrySink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    if (refuseAfter >= 0 && static_cast<std::int64_t>(bytes.size() + size) > refuseAfter) return false;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
  std::int64_t refuseAfter = -1;
};

struct WalkedEntry {
  KindEntry entry;
  Bytes data;
  KindResult result;
};

struct Walk {
  std::vector<WalkedEntry> entries;
  KindResult end;
  // The data of the entry named name, or nullptr.
  const WalkedEntry* Find(const std::string& name) const {
    for (const auto& e : entries)
      if (e.entry.Name == name) return &e;
    return nullptr;
  }
  bool AllOk() const {
    for (const auto& e : entries)
      if (!e.result.Ok()) return false;
    return end.Ok();
  }
};

// Reads every entry (readData false: only lists them).
inline Walk WalkReader(KindReader& reader, std::string_view password = {}, bool readData = true) {
  Walk walk;
  KindEntry entry;
  int guard = 0;
  while (reader.NextEntry(entry) && ++guard < 100000) {
    WalkedEntry w;
    w.entry = entry;
    if (readData) {
      VectorSink sink;
      w.result = reader.ReadData(sink, password);
      w.data = std::move(sink.bytes);
    }
    walk.entries.push_back(std::move(w));
  }
  walk.end = reader.EndState();
  return walk;
}

inline std::unique_ptr<ByteSource> SourceOf(Bytes bytes) {
  return std::make_unique<MemoryByteSource>(std::move(bytes));
}

// Every regular file under root, by its '/'-separated path relative to root.
inline std::map<std::string, Bytes> FilesUnder(const std::filesystem::path& root) {
  std::map<std::string, Bytes> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    files[std::filesystem::relative(e.path(), root).generic_string()] = ReadFileBytes(e.path().string());
  }
  return files;
}

// The regular files of a walk, by name.
inline std::map<std::string, Bytes> FilesOf(const Walk& walk) {
  std::map<std::string, Bytes> files;
  for (const auto& e : walk.entries)
    if (e.entry.EntryType == KindEntry::Type::File) files[e.entry.Name] = e.data;
  return files;
}

}  // namespace nq::archive::testing
