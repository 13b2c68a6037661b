// TUnKind: the extraction component for the archive kinds other than ZIP (TAR, gzip and the
// other compressed streams, CAB, LHA, ARJ, ...). It has TUnZip's published properties and
// events and the same per-entry steps (safe names, overwrite questions, the temporary-name
// write, modes, times, folders, links, test and pipe output); a KindReader gives the entries
// and their bytes.
//
//   nq::engine::TUnKind unkind;
//   unkind.SetArchiveFile("C:\\Temp\\sources.tar.gz");   // identified as atTarGZip
//   unkind.SetExtractDir("C:\\Sources");
//   int written = unkind.Extract();
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "archive/kind_reader.h"
#include "engine/unzip.h"

namespace nq::engine {

class TUnKind : public TUnZip {
 public:
  // Makes the reader for the archive (the default: the reader of ArcType over the archive
  // file or source). Tests put a reader of their own here.
  using TReaderFactory = std::function<std::unique_ptr<archive::KindReader>(TUnKind&)>;
  TReaderFactory ReaderFactory;

  // The selected entries as the reader describes them, without extracting anything. False
  // when the archive cannot be read (reported through OnError); entries found before a damage
  // are still given.
  bool ListKindEntries(const std::function<void(const archive::KindEntry&)>& each);

  // Whether a reader exists for the archive's kind.
  bool KindReadable() const;

  // A listing's description of an entry (stored name with "\" separators, Unix mode in the
  // external attributes' high word, the kind's method name).
  TEntryInfo InfoOf(const archive::KindEntry& entry) const;

 protected:
  void ExtractArchive() override;

 private:
  std::unique_ptr<archive::KindReader> OpenReader();
  void ExtractKindEntry(archive::KindReader& reader, const archive::KindEntry& entry);
  void ExtractFolder(const archive::KindEntry& entry, std::uint32_t stamp);
  // The bytes of an earlier entry of this run, for a hard link to it.
  archive::KindResult CopyExtracted(const std::string& source, std::int64_t size);
  std::string PasswordFor(const archive::KindEntry& entry);
  void ReportKindFailure(const std::string& name, const archive::KindResult& result);
  void ReportEnd(const archive::KindResult& state);
  void Verdict(bool good);

  // Files this run extracted, by their stored name: a hard link may only name one of them.
  std::unordered_map<std::string, std::string> Extracted_;
};

// The stored name as the engine compares and places it: "\" between the parts.
std::string KindStoredName(const std::string& name);

}  // namespace nq::engine
