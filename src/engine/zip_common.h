// TZipCommon: the engine state shared by the extraction driver and the ZIP reader: events,
// the cancel flag, the password in use, the per-run counters, progress and error reporting,
// block reads and writes with decryption and CRC, and the elapsed-time timer.
//
// The component is the decoders' DecoderContext: they reach the archive stream, the output,
// progress, cancellation and error reporting only through that interface, and everything they
// keep between blocks lives in the DecodeRun that the component owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_root.h"
#include "codecs/decoder_context.h"
#include "codecs/stream32.h"
#include "engine/output_pipe.h"
#include "engine/run_timer.h"
#include "engine/unzip_types.h"

namespace nq::engine {

using codecs::E_RAISE;

class TZipCommon : public archive::TArchiveRoot, public codecs::DecoderContext {
 public:
  ~TZipCommon() override;
  TZipCommon(const TZipCommon&) = delete;
  TZipCommon& operator=(const TZipCommon&) = delete;

  // ---- published ----
  TOnElapsedTime OnElapsedTime;
  TOnError OnError;
  TOnProgress OnProgress;
  bool TranslateOemChar = true;
  // The code page of stored names not flagged UTF-8 (0 = the system's OEM code page).
  int OemCodePage = 0;

  // ---- host hooks ----
  TProcessMessagesHook OnProcessMessages;
  TShowMessageHook OnShowMessage;

  // ---- cancellation ----
  bool Cancel() const { return GetCancel(); }
  void SetCancel(bool value);
  virtual bool GetCancel() const { return *CancelTarget_; }

  // ---- errors ----
  virtual void ReportError(const std::string& fileName, const std::string& extendedMsg,
                           const std::string& volumeId, int code);
  virtual void RaiseError(const std::string& fileName, const std::string& extendedMsg,
                          const std::string& volumeId, int code);

  // ---- progress ----
  void ReportProgress(std::int64_t done, std::int64_t size, std::int64_t total) override;
  void DoProgress(std::uint8_t byFile, std::uint8_t byArchive) override;
  std::uint8_t ByFilePercent() const { return ByFilePercent_; }
  std::uint8_t ByArchivePercent() const { return ByArchivePercent_; }

  // ---- run state ----
  int Count() const { return Count_; }
  const std::string& FileName() const { return FileName_; }
  const std::string& StoredName() const { return StoredName_; }
  const std::string& VolumeName() const { return VolumeName_; }
  const std::string& Password() const { return Password_; }
  bool Encrypted() const { return Encrypted_; }
  bool PasswordFailed() const { return PasswordFailed_; }
  std::int32_t MaxFileDate() const { return MaxFileDate_; }
  std::int64_t TotalPacked() const { return Run().TotalPacked; }
  std::int64_t TotalUnpacked() const { return Run().TotalUnpacked; }
  std::int64_t BytesRemaining() const { return Run().BytesRemaining; }
  TRunTimer& Timer() { return Timer_; }

  // ---- the decoders' door ----
  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt) override;
  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt,
                           int checksumKind) override;
  bool Cancelled() const override { return GetCancel(); }
  void ReportError(int code) override;
  void RaiseError(int code) override;
  void ShowNotice(const std::string& text) override;
  bool UsesZipCipher() const override;
  void UnreadInput(std::uint32_t count) override;
  std::span<std::uint8_t> OutputSpace() override;

 protected:
  TZipCommon();

  TUnZip& Self();
  // Reads exactly count bytes from the archive stream without decryption or checksum.
  std::uint32_t ReadRaw(std::uint8_t* buffer, std::uint32_t count);

  // Entries at least this large write through a pipe (when the run may use threads).
  static constexpr std::int64_t kPipeMinimum = 1 << 20;
  // From here to FinishPipe, WriteBlock hands the output to a writer thread (CRC and file).
  void StartPipe();
  // Waits for the writer and puts its CRC register in place; reports a write that fell short
  // and was not said yet.
  void FinishPipe();
  // Reports an output write that fell short the way a direct write does.
  // cause: the system's text, when it is known.
  void WriteFellShort(os::IoError error, const std::string& cause = {});

  // Where decoded output goes for the current entry.
  TOutputKind OutputKind_ = okFile;
  TOnOutputData OnOutputData_;
  std::int64_t EntryWritten_ = 0;  // output bytes written for the current entry
  std::unique_ptr<codecs::TStream32> ArchiveStream_;
  std::unique_ptr<codecs::TStream32> OutputStream_;
  std::unique_ptr<TOutputPipe> Pipe_;
  bool PipeFailureSaid_ = false;
  bool DiskFullInEntry_ = false;  // the current entry's output ran out of space
  bool WriteFailedInEntry_ = false;  // a write of the current entry's output fell short

  bool CancelFlag_ = false;
  bool* CancelTarget_ = &CancelFlag_;
  int Count_ = 0;
  std::string FileName_;
  std::string StoredName_;
  std::string VolumeName_;
  std::string Password_;
  bool Encrypted_ = false;
  bool PasswordFailed_ = false;
  std::int32_t MaxFileDate_ = 0;
  std::uint8_t ByFilePercent_ = 0;
  std::uint8_t ByArchivePercent_ = 0;
  TRunTimer Timer_;
};

}  // namespace nq::engine
