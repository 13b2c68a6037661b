// What an open nq::Archive holds: where its bytes come from, its directory and the settings
// every operation applies to the engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/entry_table.h"
#include "archive/byte_source.h"
#include "engine/unzip.h"
#include "nq/archive.h"

namespace nq::api {

// Where the archive is read from, with the settings of its runs: copied into each run, so a
// run on a helper thread depends on nothing the Archive may change meanwhile.
struct ArchiveAccess {
  std::string path;                              // system form; empty when reading a source
  std::shared_ptr<archive::ByteSource> source;  // memory or a caller's reader
  std::string label;                             // names a source in messages
  std::vector<std::string> passwords;
  PasswordFn askPassword;
  ProgressFn progress;

  // Points the component at the archive (identifying it).
  void Aim(engine::TUnZip& unzip) const;
};

// A ByteSource over a caller's Reader.
class ReaderByteSource : public archive::ByteSource {
 public:
  explicit ReaderByteSource(std::shared_ptr<Reader> reader);
  std::int64_t Size() const override { return size_; }
  std::size_t ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) override;

 private:
  std::shared_ptr<Reader> reader_;
  std::int64_t size_;
};

}  // namespace nq::api

namespace nq {

struct Archive::Impl {
  api::ArchiveAccess access;
  api::EntryTable table;
  std::string comment;
  std::vector<std::string> warnings;
};

}  // namespace nq
