/*
 * Implements the side of the engine that the decoders and events rely on: errors, cancellation and
 * progress go to the host's handlers. Reads come from the archive stream and are decrypted either
 * by the active AES stream or by the run's ZIP cipher keys. Writes are deciphered, added to the
 * CRC register and sent to the output file or to OnOutputData; between StartPipe and FinishPipe
 * they go to a writer thread instead. Once the run is cancelled, every error is reported as
 * user-canceled and nothing is thrown.
 */
#include "engine/zip_common.h"

#include "codecs/checksum/crc32.h"
#include "codecs/crypto/zip_cipher.h"
#include "engine/engine_messages.h"
#include "engine/unzip.h"
#include "os/os.h"

namespace nq::engine {

TZipCommon::TZipCommon() = default;
TZipCommon::~TZipCommon() = default;

// Only TUnZip is ever constructed (every base has a protected constructor).
TUnZip& TZipCommon::Self() { return static_cast<TUnZip&>(*this); }

// This writes through CancelTarget_ (CancelFlag_ by default), and that is the flag GetCancel
// reads.
void TZipCommon::SetCancel(bool value) {
  *CancelTarget_ = value;
  if (value) ReportError(FileName_, "", VolumeName_, kMsgUserCanceled);
}

void TZipCommon::ReportError(const std::string& fileName, const std::string& extendedMsg,
                             const std::string& volumeId, int code) {
  TimerPause pause(Timer_);
  if (GetCancel()) code = kMsgUserCanceled;
  if (OnError) OnError(Self(), fileName, extendedMsg, volumeId, code);
}

void TZipCommon::RaiseError(const std::string& fileName, const std::string& extendedMsg,
                            const std::string& volumeId, int code) {
  TimerPause pause(Timer_);
  if (GetCancel()) code = kMsgUserCanceled;
  if (OnError) OnError(Self(), fileName, extendedMsg, volumeId, code);
  // After cancellation RaiseError returns normally instead of throwing.
  if (!GetCancel()) throw E_RAISE(MessageText(code));
}

void TZipCommon::ReportError(int code) { ReportError(FileName_, "", VolumeName_, code); }

// Unlike ReportError(int), which passes VolumeName_, the volume id here is "0".
void TZipCommon::RaiseError(int code) { RaiseError(FileName_, "", "0", code); }

void TZipCommon::ShowNotice(const std::string& text) {
  if (OnShowMessage) OnShowMessage(text);
}

void TZipCommon::ReportProgress(std::int64_t done, std::int64_t size, std::int64_t total) {
  try {
    ByFilePercent_ = codecs::Percent(done, size);
    // The archive's done part is total minus Run().BytesRemaining.
    ByArchivePercent_ = codecs::Percent(total - Run().BytesRemaining, total);
    DoProgress(ByFilePercent_, ByArchivePercent_);
  } catch (...) {
    // A failing progress handler must not end the entry.
  }
}

void TZipCommon::DoProgress(std::uint8_t byFile, std::uint8_t byArchive) {
  if (OnProcessMessages) OnProcessMessages();
  if (OnProgress) OnProgress(Self(), byFile, byArchive);
}

bool TZipCommon::UsesZipCipher() const {
  switch (ArcType()) {
    case archive::atZip: case archive::atZipExe: case archive::atZipDS: case archive::atZipMV:
    case archive::atJar: case archive::atJarExe: case archive::atBh: case archive::atBhExe:
      return true;
    default:
      return false;
  }
}

std::uint32_t TZipCommon::ReadRaw(std::uint8_t* buffer, std::uint32_t count) {
  // Returns 0 for a zero count, a missing stream or a failed read; the result may be less than
  // count.
  if (count == 0 || !ArchiveStream_) return 0;
  std::int32_t n = ArchiveStream_->Read(buffer, count);
  return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

std::uint32_t TZipCommon::ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt) {
  codecs::WinZipAesStream& aes = Run().Aes;
  // When AES is active, the read is limited by aes.Clamp and the AES stream decrypts it; the
  // decrypt flag is ignored.
  if (aes.Active()) {
    const std::uint32_t n = ReadRaw(buffer, aes.Clamp(count));
    aes.Decrypt(buffer, n);
    return n;
  }
  std::uint32_t n = ReadRaw(buffer, count);
  if (decrypt && n > 0) codecs::DecipherBuffer(Run().CipherKeys, buffer, n);
  return n;
}

void TZipCommon::UnreadInput(std::uint32_t count) {
  // Steps the archive stream back by count bytes from its current position.
  if (ArchiveStream_ && count > 0) ArchiveStream_->Seek(-static_cast<std::int64_t>(count), os::soCurrent);
}

std::uint32_t TZipCommon::WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt,
                                     int checksumKind) {
  if (count == 0) return 0;
  // The data are deciphered in place only for archive types that use the ZIP cipher.
  if (decrypt && UsesZipCipher()) codecs::DecipherBuffer(Run().CipherKeys, buffer, count);
  // The pipe's writer computes CRC-32 itself, so any other checksum kind closes the pipe and takes
  // the direct path.
  if (Pipe_ && checksumKind != codecs::ckCrc32) FinishPipe();  // the writer always adds the CRC
  if (Pipe_) {
    if (!Pipe_->Failed()) {
      Pipe_->Push(buffer, count);
      EntryWritten_ += count;
      return count;
    }
    // The writer stopped at a write that fell short: every later block fails as it would have.
    PipeFailureSaid_ = true;
    // PipeFailureSaid_ keeps FinishPipe from reporting this failure a second time.
    WriteFellShort(Pipe_->Finish().Error);
    return 0;
  }
  // The CRC is updated before the write, so bytes that then fail to write are still in it.
  if (checksumKind == codecs::ckCrc32)
    Run().CrcState = codecs::CrcUpdate32(buffer, count, Run().CrcState);

  std::uint32_t written = 0;
  if (OutputKind_ == okCallback) {
    // With no OnOutputData_ handler, the block counts as fully written.
    written = (!OnOutputData_ || OnOutputData_(Self(), buffer, count)) ? count : 0;
  } else if (OutputStream_) {
    std::int32_t n = OutputStream_->Write(buffer, count);
    written = n > 0 ? static_cast<std::uint32_t>(n) : 0;
  }
  EntryWritten_ += written;
  // A partial write still adds its bytes to EntryWritten_; the system's error text is given only
  // for file output.
  if (written < count)
    WriteFellShort(os::LastError(), OutputKind_ == okFile ? os::LastErrorText() : std::string());
  return written;
}

void TZipCommon::WriteFellShort(os::IoError error, const std::string& cause) {
  WriteFailedInEntry_ = true;
  // A full disk on file output zeroes Count_ and raises; any other failure is reported and lowers
  // Count_ by one, but never below zero.
  if (OutputKind_ == okFile && error == os::IoError::DiskFull) {
    Count_ = 0;
    DiskFullInEntry_ = true;
    RaiseError(ArchiveFile(), FileName_, "0", kMsgDiskFull);
  } else {
    ReportError(FileName_, cause, ArchiveFile(), kMsgErrorWriting);
    if (Count_ > 0) --Count_;
  }
}

std::span<std::uint8_t> TZipCommon::OutputSpace() {
  if (!Pipe_) return {};
  return Pipe_->Space();
}

void TZipCommon::StartPipe() {
  // Without a file output stream no pipe starts, and WriteBlock keeps writing directly.
  if (!OutputStream_ || OutputKind_ != okFile) return;
  PipeFailureSaid_ = false;
  Pipe_ = std::make_unique<TOutputPipe>(*OutputStream_, codecs::kCrcInit);  // as DecodeEntry starts it
}

void TZipCommon::FinishPipe() {
  if (!Pipe_) return;
  const TOutputPipe::Outcome outcome = Pipe_->Finish();
  Pipe_.reset();
  // The writer's CRC becomes Run().CrcState, the value direct writes would have left.
  Run().CrcState = outcome.Crc;
  if (!outcome.Failed || PipeFailureSaid_) return;
  // The decoder has returned: a full disk is said as its raise would have said it.
  try {
    WriteFellShort(outcome.Error);
  } catch (const E_RAISE& e) {
    ShowNotice(e.what());
  }
}

}  // namespace nq::engine
