// TUnZip: the unzip component. A host sets the properties, assigns the events it cares about
// and calls Extract:
//
//   nq::engine::TUnZip unzip;
//   unzip.SetArchiveFile("C:\\Temp\\Setup files.zip");
//   unzip.FileSpec = {"*.*"};
//   unzip.SetExtractDir("C:\\Program Files\\Product");
//   unzip.Passwords = {"secret"};
//   unzip.OnEnd = [](nq::engine::TUnZip&, const std::string& file, bool ok) { ... };
//   int written = unzip.Extract();
//
// The ZIP specifics live here: scanning the central directory or the local headers, one
// entry's extraction, the encryption-header test and the volumes of a split archive.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/disk_spanning.h"
#include "archive/header_list.h"
#include "archive/read_extra.h"
#include "archive/zip_records.h"
#include "engine/disk_span_host.h"
#include "engine/entry_nature.h"
#include "engine/entry_pool.h"
#include "engine/pending_paths.h"
#include "engine/unbase.h"

namespace nq::engine {

// One selected entry as the directory describes it (for listings).
struct TEntryInfo {
  std::string Name;  // the stored name after NormalizeStoredName
  std::string Comment;  // the entry's comment (central directory), as stored
  int HostSystem = -1;  // the high byte of "version made by" (3 = Unix); -1 when unknown
  std::uint16_t BitFlag = 0;
  std::uint16_t Method = 0;
  std::uint32_t DosDateTime = 0;
  std::uint32_t Crc32 = 0;
  std::int64_t PackedSize = 0;
  std::int64_t UnpackedSize = 0;
  std::uint32_t ExternalAttributes = 0;
  // Central directory only (0 in local-header mode): who wrote the entry (host system in the
  // high byte), the version needed, the internal attributes (bit 0: text) and the lengths of
  // the extra field and the comment.
  std::uint16_t VersionMadeBy = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t InternalAttributes = 0;
  std::uint16_t ExtraLength = 0;
  std::uint16_t CommentLength = 0;
  // The exact modification time of the local header's extra field, when it has one (the time
  // extraction gives the file).
  bool HasModTime = false;
  std::int64_t ModTime = 0;  // seconds since 1970-01-01 UTC
  // The Unix owner the local header's extra field records, when it does.
  bool HasOwner = false;
  std::uint32_t Uid = 0;
  std::uint32_t Gid = 0;
  // AES-encrypted entries (method 99): the key length in bits (0 = not AES or no usable AES
  // block), the AE version and the real method.
  int AesKeyBits = 0;
  std::uint16_t AesVersion = 0;
  std::uint16_t AesMethod = 0;
  // Archive kinds other than ZIP: the method as the kind names it ("stored", "lh5", "gzip").
  std::string MethodName;
};

// A local-header entry's sizes and CRC as its data descriptor gives them.
struct TFoundSizes {
  bool Found = false;
  std::uint32_t Crc32 = 0;
  std::int64_t PackedSize = 0;
  std::int64_t UnpackedSize = 0;
  std::uint32_t DescriptorSize = 0;  // with its signature, if it has one
};

class TUnZip : public TUnBase {
 public:
  TUnZip();
  ~TUnZip() override;

  // ---- published ----
  TOnCorruptZipHeader OnCorruptZipHeader;
  TOnGetZipFirstDisk OnGetZipFirstDisk;
  TOnGetZipLastDisk OnGetZipLastDisk;
  TOnGetZipNextDisk OnGetZipNextDisk;
  TOnNextVolume OnNextVolume;

  std::int32_t ZipCmntBufSize() const { return ZipCmntBufSize_; }
  void SetZipCmntBufSize(std::int32_t value);

  // Output of the run: files (default) or OnOutputData alone.
  TOutputKind OutputKind() const { return OutputKind_; }
  void SetOutputKind(TOutputKind kind) { OutputKind_ = kind; }
  void SetOnOutputData(TOnOutputData handler) { OnOutputData_ = std::move(handler); }

  // ---- stored names and output paths ----
  // hostSystem is the high byte of the central header's "version made by" (-1 = unknown):
  // a name not flagged UTF-8 that was written on a system without OEM code pages (Unix,
  // macOS, ...) is taken as UTF-8 when it is valid UTF-8.
  std::string NormalizeStoredName(const std::string& raw, bool translateOem,
                                  std::uint16_t bitFlag = 0, int hostSystem = -1) const;
  // Sets FileName for the stored name (empty for an empty one).
  void BuildOutputName(const std::string& storedName);

  // The entries that FileSpec and ExcludeSpec select, read from the directory without
  // extracting anything. False when the archive cannot be opened (reported through OnError).
  bool ListEntries(std::vector<TEntryInfo>& entries);
  // The same, one entry at a time (a large archive need not be held twice).
  bool ListEntries(const std::function<void(TEntryInfo&)>& each);
  // The same for a large directory: each selected entry goes to each as the scan meets it and
  // the scan keeps nothing, so memory does not grow with the entries; entries that share one
  // local header are not weeded out (a run still refuses them).
  bool ForEachEntry(const std::function<void(TEntryInfo&)>& each);

  // ---- the ZIP reader ----
  void ExtractEntry(std::int32_t index, std::uint32_t externalAttributes);
  bool CheckPasswordHeader(std::uint8_t* buffer) override;
  std::uint32_t EncryptionHeaderSize() const override;
  int ScanCentralDirectory();
  void ExtractListed();
  int ScanLocalHeaders();
  void ExtractLocalListed();
  std::uint32_t FindLocalHeaderShift();
  bool NextVolume(std::int32_t volumeIndex, std::int32_t lastVolume);

  // Opens ArchiveFile again as the archive stream (after a disk change); false on failure.
  bool ReopenArchiveStream();

  // Split archives: the decoders ask for the next volume through these.
  bool NextVolumeForStored() override;
  bool NextVolumeForInflate() override;
  bool IsSplitArchive() const override;

 protected:
  void ExtractArchive() override;
  // Refuses (with an error report) a name that would be written outside ExtractDir, or that
  // keeps a ":" after its drive.
  bool OutputNameIsSafe();
  bool OutputNameUsable() const;  // the same test, without the report

 private:
  // Reads an entry's name after its header (deciphering a scrambled one) and its extra field.
  // nameWhole is false when the archive ended inside the name.
  std::string ReadNameAndExtra(std::uint16_t nameLength, std::uint16_t extraLength,
                               bool scrambled, codecs::Keys& keys, archive::HeaderKind kind,
                               archive::SizeFields& fields, archive::ExtraHighParts& high,
                               archive::ExtraDetails* details = nullptr,
                               bool* nameWhole = nullptr);
  // The stored name of a header: its Unicode path when the extra field has one for this name.
  std::string HeaderName(const std::string& raw, const archive::ExtraDetails& details,
                         std::uint16_t bitFlag, int hostSystem) const;
  bool ReadLocalHeaderAt(std::int64_t offset, bool zeroFirst, int hostSystem);
  // A listed entry's description from its central header (reads the local header of an AES
  // entry for its AES block).
  TEntryInfo CentralEntryInfo(const std::string& name, const archive::CentralFileHeader& central,
                              const archive::ExtraHighParts& high, std::int64_t localOffset);
  // Reports what is wrong with the end records (once per scan); true when something is.
  bool ReportEndRecordDamage();
  // Marks the listed entries whose compressed data begin inside an earlier entry's data.
  void FindOverlappedEntries(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans);
  // Local-header mode: the sizes of a data-descriptor entry whose data start at dataStart,
  // from the first descriptor that fits them; false when there is none.
  bool FindDescriptor(std::int64_t dataStart, TFoundSizes& found);
  // The size of the data descriptor at pos that follows data of a known size.
  std::int64_t DescriptorSizeAt(std::int64_t pos);
  // Local-header mode: puts a listed entry's descriptor sizes and CRC in place of its header's.
  void UseFoundSizes(std::size_t index);
  // What the current entry (headers in place) is, and the attributes it gets.
  TEntryNature NatureOf(std::uint32_t attributes) const;
  static std::uint32_t AttributesFor(const TEntryNature& nature, std::uint32_t attributes);
  static constexpr std::int64_t kMaxLinkTarget = 4096;
  // ---- entries extracted on worker threads (unsplit archives read by their directory) ----
  // Hands the prepared entry (the index-th listed) to a worker when nothing about it needs the
  // host or the order of the run (no question, no encryption, no other pending entry on its
  // path); false leaves it to the caller's thread. A worker that finds something in the way
  // gives the entry back (ExtractInTurn).
  bool HandOut(std::int32_t index, std::uint32_t attributes);
  // Replays the events of finished jobs in entry order: those done so far, or all of them.
  void ReplayJobs(bool all);
  void Replay(TEntryJob& job);
  // A job the worker gave back: the entry is read again and extracted here.
  void ExtractInTurn(std::int32_t index);
  // Reads a listed entry's local header and puts its names and sizes in place; gives the
  // name the local header holds.
  std::string PrepareListed(std::int32_t index);
  // Whether the prepared entry's local header names another method or other sizes than its
  // central header.
  bool LocalHeaderDisagrees() const;
  // After a cancel: the pending jobs' files go (they would not have been written).
  void DiscardJobs();
  void ForgetPending(const TEntryJob& job);
  // AES entries: decoding through the AES stream, then the authentication code (false when
  // it does not match or cannot be read).
  void DecodeAesEntry();
  bool FinishAesEntry();

  UnZipSpanHost SpanHost_{*this};
  archive::TDiskSpannObj DiskSpann_{*this, SpanHost_, CancelTarget_};
  std::int32_t ZipCmntBufSize_ = 0;
  std::int64_t EntriesSeen_ = 0;  // headers the last scan walked, selected or not
  std::uint32_t OffsetShift_ = 0;
  archive::TUnBaseHeaderObj HeaderList_;
  std::vector<archive::ExtraHighParts> CentralHigh_;  // beside HeaderList_: the high size parts
  std::vector<std::string> ListedNames_;              // beside HeaderList_: the stored names
  std::vector<char> Overlapped_;                      // beside HeaderList_: data overlap another's
  std::vector<TFoundSizes> FoundSizes_;               // beside HeaderList_ in local-header mode
  // Listing only: the listed entries' comments that are not empty, by list index.
  bool KeepComments_ = false;
  std::function<void(TEntryInfo&)> ListEach_;  // ForEachEntry: the scan hands entries here
  std::vector<std::pair<std::int32_t, std::string>> ListedComments_;
  archive::ExtraHighParts LocalHigh_;
  archive::ExtraDetails LocalDetails_;  // the last local header's AES, path and time blocks
  bool AesEntry_ = false;               // the current entry is AES-encrypted
  std::int64_t AesDataStart_ = 0;       // archive position of its encrypted data
  std::int64_t AesEncrypted_ = 0;       // and the length of that data
  std::int64_t LocalPacked_ = 0;    // the last local header's 64-bit sizes
  std::int64_t LocalUnpacked_ = 0;
  std::int32_t CurrentDisk_ = 0;  // the volume the current entry started on
  std::unique_ptr<TEntryPool> Pool_;
  std::int32_t EntryPrepared_ = -1;  // the listed entry whose headers are in place
  std::deque<std::shared_ptr<TEntryJob>> Outstanding_;  // handed out, not yet replayed
  TPendingPaths Pending_;  // their output paths and the folders above them
};

}  // namespace nq::engine
