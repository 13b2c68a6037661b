// Listing the selected entries from the directory (or the local headers) without extracting.
#include "codecs/crypto/winzip_aes.h"
#include "engine/unzip.h"

namespace nq::engine {

bool TUnZip::ListEntries(std::vector<TEntryInfo>& entries) {
  entries.clear();
  return ListEntries([&entries](TEntryInfo& info) { entries.push_back(std::move(info)); });
}

bool TUnZip::ListEntries(const std::function<void(TEntryInfo&)>& each) {
  if (!OpenArchive()) return false;
  try {
    ResetRun();
    HeaderList_.Clear();
    CentralHigh_.clear();
    ListedNames_.clear();
    ListedComments_.clear();
    KeepComments_ = true;
    const bool localMode = HeadFlag == archive::THeaderTypeState{archive::htLocal};
    const int count = localMode ? ScanLocalHeaders() : ScanCentralDirectory();
    KeepComments_ = false;
    std::size_t nextComment = 0;
    for (int i = 0; i < count; ++i) {
      const auto index = static_cast<std::size_t>(i);
      TEntryInfo info;
      info.Name = ListedNames_[index];
      if (nextComment < ListedComments_.size() && ListedComments_[nextComment].first == i)
        info.Comment = std::move(ListedComments_[nextComment++].second);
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
        info.HostSystem = central.VersionMadeBy() >> 8;
        // The AES block is read from the local header, where decoding reads it too.
        if (info.Method == codecs::kMethodWinZipAes)
          ReadLocalHeaderAt(HeaderList_.Entry(index)->LocalHeaderOffset, true,
                            central.VersionMadeBy() >> 8);
      }
      if (info.Method == codecs::kMethodWinZipAes && LocalDetails_.HasAes &&
          LocalDetails_.Aes.Valid()) {
        info.AesKeyBits = LocalDetails_.Aes.KeyBits();
        info.AesVersion = LocalDetails_.Aes.Version;
        info.AesMethod = LocalDetails_.Aes.Method;
      }
      each(info);
    }
  } catch (...) {
  }
  KeepComments_ = false;
  ListedComments_.clear();
  HeaderList_.Clear();
  CentralHigh_.clear();
  ListedNames_.clear();
  Overlapped_.clear();
  FoundSizes_.clear();
  CloseArchive();
  return true;
}

}  // namespace nq::engine
