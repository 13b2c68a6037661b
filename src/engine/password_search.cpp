// The password search for an encrypted entry: the password in use, then the Passwords list,
// then the host through OnGetPassword.
#include <array>

#include "engine/custom_dclass.h"
#include "engine/engine_messages.h"
#include "engine/unzip.h"

namespace nq::engine {

bool TCustomDClass::CheckPasswordHeader(std::uint8_t*) { return false; }

TCustomDClass::TPasswordCheck TCustomDClass::CheckPassword() {
  TimerPause pause(Timer_);
  // Bytes from 12 keep the header as read (12 bytes, or an AES entry's salt and verifier);
  // 0..11 receive its traditional decryption for each password.
  std::array<std::uint8_t, 12 + kMaxEncryptionHeader + 1> header{};
  const std::uint32_t size = EncryptionHeaderSize();
  // The entry's data must hold the whole header, and the archive must give it.
  if (size > kMaxEncryptionHeader || Run().Header.PackedSize < size ||
      ReadRaw(header.data() + 12, size) != size) {
    ReportError(FileName_, "", VolumeName_, kMsgEncryptionHeaderShort);
    return TPasswordCheck::HeaderShort;
  }
  return SearchPassword([&] { return CheckPasswordHeader(header.data()); })
             ? TPasswordCheck::Fits
             : TPasswordCheck::NoPasswordFits;
}

bool TCustomDClass::SearchPassword(const std::function<bool()>& fits) {
  bool tried = !Password_.empty();
  if (fits()) return true;
  for (const std::string& candidate : Passwords) {
    Password_ = candidate;
    tried = tried || !candidate.empty();
    if (fits()) return true;
  }
  if (!OnGetPassword) {
    if (tried) ReportError(FileName_, "", VolumeName_, kMsgWrongPassword);
    else ReportError(FileName_, "OnGetPassword", VolumeName_, kMsgEventNotAssigned);
    return false;
  }
  bool tryAgain = true;
  for (std::int32_t attempt = 0; attempt < PasswordAttempts; ++attempt) {
    if (GetCancel()) return false;
    OnGetPassword(Self(), FileName_, Password_, tryAgain);
    if (!tryAgain) {
      ReportError(FileName_, MessageText(kMsgUserCanceled), VolumeName_, kMsgInvalidPassword);
      return false;
    }
    if (fits()) {
      Passwords.insert(Passwords.begin(), Password_);
      return true;
    }
    ReportError(FileName_, Password_, VolumeName_, kMsgInvalidPassword);
    Password_.clear();
  }
  return false;
}

}  // namespace nq::engine
