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
#include <optional>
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
  // Where the entry's local header is, as the central directory records it, and the disk it
  // starts on (counted from 0).
  std::int64_t LocalHeaderOffset = 0;
  std::uint32_t DiskNumberStart = 0;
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

// An entry of an archive read as a stream, while it is extracted.
struct TStreamedEntry {
  std::int64_t DataStart = 0;
  bool SizeUnknown = false;  // the sizes follow the data
  bool Descriptor = false;   // a data descriptor follows the data
  std::int64_t Next = -1;    // where the next record starts, once known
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
  // During a run: the place of the entry whose events fire among the selected entries, as
  // ListEntries gives them (-1 before the first).
  std::int32_t EntryIndex() const { return EntryIndex_; }

  // The entries that FileSpec and ExcludeSpec select, read from the directory without
  // extracting anything. False when the archive cannot be opened (reported through OnError).
  bool ListEntries(std::vector<TEntryInfo>& entries);
  // Whether a listing reads each entry's local header for what its extra field adds (the exact
  // time, the owner). Without, a listing reads the directory alone (an AES entry's local header
  // is read all the same, for its real method).
  bool ListLocalDetails = true;
  // The same, one entry at a time (a large archive need not be held twice).
  bool ListEntries(const std::function<void(TEntryInfo&)>& each);
  // The same for a large directory: each selected entry goes to each as the scan meets it and
  // the scan keeps nothing, so memory does not grow with the entries; entries that share one
  // local header are not weeded out (a run still refuses them).
  bool ForEachEntry(const std::function<void(TEntryInfo&)>& each);

  // Whether the archive is a stream read once (ArchiveSource is forward-only): entries are
  // then extracted, tested or listed as their local headers arrive.
  bool IsStreamed() const;
  // The current entry of a streamed run, as its local header (and descriptor) describe it.
  TEntryInfo StreamEntryInfo() const;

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
  // A split archive whose directory begins on an earlier volume than its end record: the
  // directory gathered from the volumes (null when a volume cannot be had, which is reported).
  bool DirectoryOnEarlierVolume() const;
  std::unique_ptr<codecs::TStream32> GatherSpannedDirectory();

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
  // Local-header mode: the sizes of a data-descriptor entry whose data start at dataStart,
  // from the first descriptor that fits them; false when there is none.
  bool FindDescriptor(std::int64_t dataStart, TFoundSizes& found);
  // The size of the data descriptor at pos that follows data of a known size.
  std::int64_t DescriptorSizeAt(std::int64_t pos);
  // Local-header mode: puts a listed entry's descriptor sizes and CRC in place of its header's.
  void UseFoundSizes(std::size_t index);
  // A streamed archive: reads, and extracts (or lists) each selected entry in turn; returns
  // the number of selected entries.
  int ExtractStreamed();
  // After a streamed entry's data: where its data ended and what its descriptor says (the CRC
  // put in the local header copy); false when that cannot be found.
  bool FinishStreamedData();
  // The first data descriptor between from and to for data starting at dataStart whose
  // compressed size is its distance from there (and, when known, whose CRC and size are those
  // given; written < 0: not known).
  bool SearchDescriptor(std::int64_t dataStart, std::int64_t from, std::int64_t to, bool crcKnown,
                        std::uint32_t crc, std::int64_t written, TFoundSizes& found);
  // Whether a streamed archive has ended at the position read.
  bool StreamEnded() const;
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
  // The listed entries. An entry's central header is read again in its turn, except in a
  // spanned archive, whose directory lies on another volume than most entries: its records
  // are kept as the scan left them (KeptRecords_, beside HeaderList_).
  archive::TUnBaseHeaderObj HeaderList_;
  struct TKeptRecord {
    archive::CentralFileHeader Header;
    archive::ExtraHighParts High;
    std::string Name;
    std::string Comment;  // listing only
  };
  std::vector<TKeptRecord> KeptRecords_;
  std::vector<TFoundSizes> FoundSizes_;  // beside HeaderList_ in local-header mode
  std::optional<TStreamedEntry> Streamed_;  // the entry a streamed run is extracting
  std::int32_t ListedWithData_ = 0;      // listed entries with data to decode, up to 2
  bool KeepComments_ = false;            // listing: the scan reads the comments too
  std::function<void(TEntryInfo&)> ListEach_;  // ForEachEntry: the scan hands entries here
  // Forgets the listed entries and gives their memory back.
  void ForgetListed();
  // Puts a listed entry's central header in place as the scan left it (Zip64 values in, the
  // local offset shifted): sets StoredName_ and high; reads the comment when asked to.
  void LoadListedCentral(std::size_t index, archive::ExtraHighParts& high, std::string* comment = nullptr);
  // Marks the listed entries of an unspanned archive whose data begin inside an earlier entry's
  // data; ends[i] is where entry i's data end.
  void FindOverlappedEntries(const std::vector<std::int64_t>& ends);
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
  std::int32_t EntryIndex_ = -1;     // the entry whose events fire
  std::vector<std::uint8_t> NameBuffer_, ExtraBuffer_;  // ReadNameAndExtra's
  std::deque<std::shared_ptr<TEntryJob>> Outstanding_;  // handed out, not yet replayed
  TPendingPaths Pending_;  // their output paths and the folders above them
};

}  // namespace nq::engine
