// Listing the selected entries from the directory (or the local headers) without extracting.
#include "codecs/crypto/winzip_aes.h"
#include "engine/unzip.h"

namespace nq::engine {

bool TUnZip::ListEntries(std::vector<TEntryInfo>& entries) {
  entries.clear();
  if (!OpenArchive()) return false;
  try {
    ResetRun();
    HeaderList_.Clear();
    CentralHigh_.clear();
    ListedNames_.clear();
    const bool localMode = HeadFlag == archive::THeaderTypeState{archive::htLocal};
    const int count = localMode ? ScanLocalHeaders() : ScanCentralDirectory();
    for (int i = 0; i < count; ++i) {
      const auto index = static_cast<std::size_t>(i);
      TEntryInfo info;
      info.Name = ListedNames_[index];
      if (localMode) {
        ReadLocalHeaderAt(HeaderList_.Entry(index)->LocalHeaderOffset, false, -1);
        UseFoundSizes(index);
        info.BitFlag = LocalHeader.BitFlag();
        info.Method = LocalHeader.Method();
        info.DosDateTime = LocalHeader.DosDateTime();
        info.Crc32 = LocalHeader.Crc32();
        info.PackedSize = LocalPacked_;
        info.UnpackedSize = LocalUnpacked_;
      } else {
        const archive::CentralFileHeader& central = *HeaderList_.Header(index);
        const archive::ExtraHighParts& high = CentralHigh_[index];
        info.BitFlag = central.BitFlag();
        info.Method = central.Method();
        info.DosDateTime = central.DosDateTime();
        info.Crc32 = central.Crc32();
        info.PackedSize = static_cast<std::int64_t>(archive::Join48(high.Packed, central.PackedSize()));
        info.UnpackedSize = static_cast<std::int64_t>(archive::Join48(high.Unpacked, central.UnpackedSize()));
        info.ExternalAttributes = central.ExternalAttributes();
        info.VersionMadeBy = central.VersionMadeBy();
        info.VersionNeeded = central.VersionNeeded();
        info.InternalAttributes = central.InternalAttributes();
        info.ExtraLength = central.ExtraLength();
        info.CommentLength = central.CommentLength();
        // The AES block and the exact time are read from the local header, where decoding
        // reads them too (a split archive's entries lie on other volumes).
        LocalDetails_ = {};
        if (info.Method == codecs::kMethodWinZipAes ||
            (ArcType() != archive::atZipDS && ArcType() != archive::atZipMV))
          ReadLocalHeaderAt(HeaderList_.Entry(index)->LocalHeaderOffset, true,
                            central.VersionMadeBy() >> 8);
      }
      if (LocalDetails_.HasModTime) {
        info.HasModTime = true;
        info.ModTime = LocalDetails_.ModTime;
      }
      if (LocalDetails_.HasOwner) {
        info.HasOwner = true;
        info.Uid = LocalDetails_.Uid;
        info.Gid = LocalDetails_.Gid;
      }
      if (info.Method == codecs::kMethodWinZipAes && LocalDetails_.HasAes &&
          LocalDetails_.Aes.Valid()) {
        info.AesKeyBits = LocalDetails_.Aes.KeyBits();
        info.AesVersion = LocalDetails_.Aes.Version;
        info.AesMethod = LocalDetails_.Aes.Method;
      }
      entries.push_back(std::move(info));
    }
  } catch (...) {
  }
  HeaderList_.Clear();
  CentralHigh_.clear();
  ListedNames_.clear();
  Overlapped_.clear();
  FoundSizes_.clear();
  CloseArchive();
  return true;
}

}  // namespace nq::engine
