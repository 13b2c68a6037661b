// TFileStorage keeps whole files inside the program's form data as one SFP1 container (the
// "StoredData" property), each file packed by the stored-data packer. At load time the
// container is unpacked into memory; ExtractFile then writes a stored file to disk, with
// OnExtract able to veto the write and OnExtracted told the outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/storage_host.h"
#include "storage/storage_types.h"

namespace nq::storage {

struct ContainerEntry;
class TFileStorage;

class TStoredFile {
 public:
  explicit TStoredFile(TFileStorage& owner) : owner_(owner) {}
  virtual ~TStoredFile() = default;
  TStoredFile(const TStoredFile&) = delete;
  TStoredFile& operator=(const TStoredFile&) = delete;

  TFileStorage& Owner() const { return owner_; }

  // Writes Data to DestFileName (replacing any file there), creating the missing folders first
  // when CreatePath is set. True when written whole, or when OnExtract vetoed the write.
  virtual bool WriteToFile(const std::string& DestFileName, bool CreatePath);

  std::string Name;                // stored name, without folders
  std::uint32_t Size = 0;          // unpacked size
  std::vector<std::uint8_t> Data;  // the unpacked file, Size bytes

 private:
  TFileStorage& owner_;
};

class TFileStorage : public TObject {
 public:
  // owner is the component handed to the events as Sender (the storage itself when null).
  explicit TFileStorage(TObject* owner = nullptr, TStorageHost host = DefaultStorageHost());
  ~TFileStorage() override;
  TFileStorage(const TFileStorage&) = delete;
  TFileStorage& operator=(const TFileStorage&) = delete;

  TObject& Owner() { return owner_ != nullptr ? *owner_ : *this; }

  TAutoExtract AutoExtract;
  TOnExtractEvent OnExtract;
  TOnExtractedEvent OnExtracted;

  const std::vector<std::unique_ptr<TStoredFile>>& Files() const { return files_; }
  // Destination paths written while AutoExtract.RemoveOnTerminate was set, in order.
  const std::vector<std::string>& ExtractedFiles() const { return extractedFiles_; }
  // True when the last container read began with the SFP1 magic.
  bool IsPacked() const { return isPacked_; }
  // Number of entries held (read whole from the container, or added).
  std::uint32_t Count() const { return count_; }
  // Sum of the sizes of the first Count entries, wrapping at 32 bits.
  std::uint32_t DataSize() const;

  // Adds a file, as the design-time editor does; refuses null.
  bool Add(std::unique_ptr<TStoredFile> file);
  TStoredFile& AddFile(std::string name, std::vector<std::uint8_t> data);

  // Replaces the stored files with those of a container (SFP1, or the legacy unpacked layout).
  // On damaged data it stops with a reason in error, keeping the entries read whole.
  bool ReadStoredData(std::span<const std::uint8_t> stream, std::string* error = nullptr);
  // Appends the SFP1 container of the first Count entries to stream.
  void WriteStoredData(std::vector<std::uint8_t>& stream) const;
  // The property is written only when there is something in it.
  bool HasStoredData() const { return count_ != 0; }

  // After the whole form has been read: runs auto-extract when it is enabled.
  void Loaded();

  // Writes the first stored file named FileName (case-sensitive) to DestFileName; an empty
  // DestFileName means the auto-extract target folder followed by FileName. False when no
  // entry has that name, or when the write failed.
  bool ExtractFile(const std::string& FileName, const std::string& DestFileName);

  // The folder that auto-extract and an empty DestFileName use.
  std::string ResolveTargetFolder(const TExtractTo& extractTo) const;

 private:
  friend class TStoredFile;

  bool UnpackEntry(const ContainerEntry& entry, TStoredFile& file, std::string& error) const;
  void AutoExtractFiles();
  void RemoveExtractedFiles();

  TObject* owner_;
  TStorageHost host_;
  std::vector<std::unique_ptr<TStoredFile>> files_;
  std::vector<std::string> extractedFiles_;
  bool isPacked_ = false;
  std::uint32_t count_ = 0;
};

// True for a name that names a file inside a folder: not empty, not "." or "..", and without
// folder separators or a drive colon. Names of other kinds are never joined to a folder.
bool IsPlainFileName(std::string_view name);

}  // namespace nq::storage
