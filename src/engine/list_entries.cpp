// Listing the selected entries from the directory (or the local headers) without extracting.
#include "codecs/crypto/winzip_aes.h"
#include "engine/unzip.h"

namespace nq::engine {
namespace {

// What the local header's extra fields add to a listed entry.
void TakeLocalDetails(const archive::ExtraDetails& local, TEntryInfo& info) {
  // Each field is overwritten only when the local extra fields carry it; otherwise the value
  // already in info stays.
  if (local.HasModTime) {
    info.HasModTime = true;
    info.ModTime = local.ModTime;
  }
  if (local.HasOwner) {
    info.HasOwner = true;
    info.Uid = local.Uid;
    info.Gid = local.Gid;
  }
  if (info.Method == codecs::kMethodWinZipAes && local.HasAes && local.Aes.Valid()) {
    info.AesKeyBits = local.Aes.KeyBits();
    info.AesVersion = local.Aes.Version;
    info.AesMethod = local.Aes.Method;
  }
}

}  // namespace

bool TUnZip::ListEntries(std::vector<TEntryInfo>& entries) {
  entries.clear();
  // Each info is moved into the list, which keeps the order in which the callback sees the
  // entries.
  return ListEntries([&entries](TEntryInfo& info) { entries.push_back(std::move(info)); });
}

TEntryInfo TUnZip::CentralEntryInfo(const std::string& name, const archive::CentralFileHeader& central,
                                    const archive::ExtraHighParts& high, std::int64_t localOffset) {
  TEntryInfo info;
  info.Name = name;
  info.BitFlag = central.BitFlag();
  info.Method = central.Method();
  info.DosDateTime = central.DosDateTime();
  info.Crc32 = central.Crc32();
  // The 32-bit central field is joined with the high part from the extra field by Join48.
  info.PackedSize = static_cast<std::int64_t>(archive::Join48(high.Packed, central.PackedSize()));
  info.UnpackedSize = static_cast<std::int64_t>(archive::Join48(high.Unpacked, central.UnpackedSize()));
  info.ExternalAttributes = central.ExternalAttributes();
  // The host system is the high byte of VersionMadeBy: 0x031E gives 3.
  info.HostSystem = central.VersionMadeBy() >> 8;
  info.VersionMadeBy = central.VersionMadeBy();
  info.VersionNeeded = central.VersionNeeded();
  info.InternalAttributes = central.InternalAttributes();
  info.ExtraLength = central.ExtraLength();
  info.CommentLength = central.CommentLength();
  info.LocalHeaderOffset = static_cast<std::int64_t>(archive::Join48(high.Offset, central.LocalHeaderOffset()));
  info.DiskNumberStart = central.DiskNumberStart();
  // The AES block and the exact time are read from the local header, where decoding reads them
  // too (a split archive's entries lie on other volumes).
  LocalDetails_ = {};
  if (info.Method == codecs::kMethodWinZipAes ||
      (ListLocalDetails && ArcType() != archive::atZipDS && ArcType() != archive::atZipMV))
    ReadLocalHeaderAt(localOffset, true, info.HostSystem);
  TakeLocalDetails(LocalDetails_, info);
  return info;
}

bool TUnZip::ForEachEntry(const std::function<void(TEntryInfo&)>& each) {
  // Local-header mode has to find each entry's end first: it keeps its list.
  if (HeadFlag == archive::THeaderTypeState{archive::htLocal}) return ListEntries(each);
  if (!OpenArchive()) return false;
  // Any exception ends the listing early. The cleanup below still runs, and the result is still
  // true once the archive opened.
  try {
    ResetRun();
    ForgetListed();
    KeepComments_ = true;
    // each sits in ListEach_ only while the scan runs, and is cleared afterwards.
    ListEach_ = each;
    ScanCentralDirectory();
  } catch (...) {
  }
  ListEach_ = nullptr;
  KeepComments_ = false;
  ForgetListed();
  CloseArchive();
  return true;
}

// Only local-header values and the local sizes are set; central-only fields such as attributes,
// offset and comment keep their defaults.
TEntryInfo TUnZip::StreamEntryInfo() const {
  TEntryInfo info;
  info.Name = StoredName_;
  info.BitFlag = LocalHeader.BitFlag();
  info.Method = LocalHeader.Method();
  info.DosDateTime = LocalHeader.DosDateTime();
  info.Crc32 = LocalHeader.Crc32();
  info.PackedSize = LocalPacked_;
  info.UnpackedSize = LocalUnpacked_;
  info.VersionNeeded = LocalHeader.VersionNeeded();
  info.ExtraLength = LocalHeader.ExtraLength();
  TakeLocalDetails(LocalDetails_, info);
  return info;
}

bool TUnZip::ListEntries(const std::function<void(TEntryInfo&)>& each) {
  if (!OpenArchive()) return false;
  if (IsStreamed()) {
    // A stream is listed as it is read: its entries pass once, in order.
    try {
      ResetRun();
      ListEach_ = each;
      ExtractStreamed();
    } catch (...) {
    }
    ListEach_ = nullptr;
    CloseArchive();
    return true;
  }
  try {
    ResetRun();
    ForgetListed();
    KeepComments_ = true;
    const bool localMode = HeadFlag == archive::THeaderTypeState{archive::htLocal};
    // count comes from whichever scan fills HeaderList_, and the loop then revisits each entry by
    // index.
    const int count = localMode ? ScanLocalHeaders() : ScanCentralDirectory();
    for (int i = 0; i < count; ++i) {
      const auto index = static_cast<std::size_t>(i);
      TEntryInfo info;
      if (localMode) {
        ReadLocalHeaderAt(HeaderList_.Entry(index)->LocalHeaderOffset, false, -1);
        info.Name = StoredName_;
        // The sizes in LocalPacked_ and LocalUnpacked_ are read after UseFoundSizes(index), not
        // straight after the header read.
        UseFoundSizes(index);
        info.BitFlag = LocalHeader.BitFlag();
        info.Method = LocalHeader.Method();
        info.DosDateTime = LocalHeader.DosDateTime();
        info.Crc32 = LocalHeader.Crc32();
        info.PackedSize = LocalPacked_;
        info.UnpackedSize = LocalUnpacked_;
        TakeLocalDetails(LocalDetails_, info);
      } else {
        archive::ExtraHighParts high;
        std::string comment;
        LoadListedCentral(index, high, &comment);
        // The name is copied before CentralEntryInfo, because reading the local header there can
        // change StoredName_, as the local branch relies on.
        const std::string name = StoredName_;
        info = CentralEntryInfo(name, CentralHeader, high, HeaderList_.Entry(index)->LocalHeaderOffset);
        info.Comment = std::move(comment);
      }
      each(info);
    }
  } catch (...) {
  }
  // Comments and the listed entries are dropped on every path, not only on success.
  KeepComments_ = false;
  ForgetListed();
  CloseArchive();
  return true;
}

}  // namespace nq::engine
