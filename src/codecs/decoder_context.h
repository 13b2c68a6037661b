// The narrow door between the decoders and the unzip component.
//
// A decoder never sees the component: it pulls compressed bytes, pushes output, reports
// progress, notices cancellation and reports errors through a DecoderContext. The component
// implements it; tests implement it over memory buffers. Everything the decoders keep between
// blocks of one entry (CRC register, counters, cipher keys) lives in the DecodeRun that the
// context owns, one per component, so two components can decode in two threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "codecs/crypto/winzip_aes.h"
#include "codecs/crypto/zip_cipher.h"

namespace nq::codecs {

// The current entry's flags, method and sizes, filled before each entry.
struct DecodeHeader {
  std::uint16_t BitFlag = 0;       // bit 0 set = encrypted
  std::uint32_t Method = 0;        // compression method
  std::int64_t PackedSize = 0;     // compressed size (DecodeEntry removes the 12-byte header)
  std::int64_t UnpackedSize = 0;   // uncompressed size
  std::int64_t RunTotal = 0;       // TotalUnpacked of the run (central-directory mode)
  // The sizes follow the data (an archive read as a stream): the data must end by themselves,
  // and the sizes above are only limits.
  bool SizeUnknown = false;
};

// Checksum kinds passed with a block: 32 = CRC-32 into CrcState, 0 = none.
inline constexpr int ckNone = 0;
inline constexpr int ckCrc32 = 32;

// Engine message codes that the decoders produce (the component owns the texts).
inline constexpr int kMsgBadBlock = 25116;
inline constexpr int kMsgErrorWriting = 25136;
inline constexpr int kMsgDiskFull = 25160;
inline constexpr int kMsgStackOverflow = 25305;
inline constexpr int kMsgUnsupportedMethod = 25326;
inline constexpr int kMsgUserCanceled = 25443;
// The compressed data contradict the entry's sizes (the entry then fails whatever its CRC).
inline constexpr int kMsgDataEndEarly = 27016;
inline constexpr int kMsgDataTooLong = 27017;
inline constexpr int kMsgDataCutShort = 27018;

// The engine's exception: raised only from the decoding path, caught by DecodeEntry (which
// shows its text) and never leaving Extract.
class E_RAISE : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The byte reader, bit reader and output buffer shared by unshrink and unreduce
// (codecs/legacy_stage.h).
struct LegacyStage;

// The state that the engine keeps for one decoding run: reset per entry where the decoding
// rules say so, never shared between components.
struct DecodeRun {
  DecodeHeader Header;
  std::uint32_t CrcState = 0xFFFFFFFF;
  std::int64_t BytesRemaining = 0;   // uncompressed bytes still to produce in the whole run
  std::int64_t PackedRemaining = 0;  // compressed bytes of the current entry still to read
  std::int64_t EntryRemaining = 0;   // uncompressed bytes of the current entry still to write
  std::int64_t TotalPacked = 0;      // the run's compressed total (less 12 per encrypted entry)
  std::int64_t TotalUnpacked = 0;    // the run's uncompressed total
  Keys CipherKeys;                   // traditional cipher keys of the current entry
  // Set by a decoder whose data contradict the entry's sizes (reported already): the entry
  // fails even when the CRC of what was written matches.
  bool DataError = false;
  // An AES-encrypted entry: while active, ReadBlock takes every compressed byte through it
  // (and no further than the encrypted data).
  WinZipAesStream Aes;
  // Made on the first unshrink/unreduce entry; kept here because what it still buffers when a
  // decoder raises is written by DecodeEntry afterwards.
  std::shared_ptr<LegacyStage> LegacyStages;
  // Threads the current entry's decoder may use (the bzip2 decoder then decodes blocks ahead
  // on a second one); set by the engine for large entries of runs that allow threads.
  std::int32_t DecoderThreads = 1;
};

class DecoderContext {
 public:
  virtual ~DecoderContext() = default;

  DecodeRun& Run() { return run_; }
  const DecodeRun& Run() const { return run_; }

  // Reads up to count compressed bytes of the current entry (deciphered in place when decrypt
  // is true). 0 means the input is exhausted; a read error counts as 0.
  virtual std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt) = 0;

  // Writes count bytes of output. With decrypt the bytes are first deciphered in place (the
  // stored copy of an encrypted entry); with checksumKind 32 they are added to CrcState.
  // A full disk raises (25160) through RaiseError; a short write reports 25136. Returns the
  // count written.
  virtual std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool decrypt,
                                   int checksumKind) = 0;

  // ByFile = Percent(done, size), ByArchive = Percent(total - BytesRemaining, total), then
  // DoProgress; exceptions inside are swallowed.
  virtual void ReportProgress(std::int64_t done, std::int64_t size, std::int64_t total) = 0;
  // Lets the host pump its messages, then fires the component's progress event.
  virtual void DoProgress(std::uint8_t byFile, std::uint8_t byArchive) = 0;

  // The component's cancel flag (a user's Cancel sets it from inside a progress event).
  virtual bool Cancelled() const = 0;

  // Lets the host's user interface process its pending messages (the inflate driver does so
  // once per block). The default does nothing.
  virtual void ProcessMessages() {}

  // Fires the component's error event; no exception.
  virtual void ReportError(int code) = 0;
  // Fires the error event and, unless the run is cancelled, throws E_RAISE with the code's
  // text. Returns only when cancelled.
  virtual void RaiseError(int code) = 0;
  // Shows a raised error's text to the user (a message box in the installer, standard error
  // in the command line tool).
  virtual void ShowNotice(const std::string& text) = 0;

  // Split archives: continue the current stored entry on the next volume. False when the next
  // volume cannot be had. The default has no volumes.
  virtual bool NextVolumeForStored() { return false; }
  virtual bool IsSplitArchive() const { return false; }
  // Split archives: the deflated entry's data ran out before its end; continue reading it on
  // the next volume. Run().PackedRemaining holds the compressed bytes still expected. False
  // when no further volume can be had.
  virtual bool NextVolumeForInflate() { return false; }

  // Gives back the last count bytes that ReadBlock delivered but the decoder did not consume
  // (the inflate reads ahead), so that the archive stands just after the entry's data. The
  // default ignores it.
  virtual void UnreadInput(std::uint32_t /*count*/) {}

  // Whether the archive type deciphers stored output with the traditional cipher.
  virtual bool UsesZipCipher() const { return true; }

  // Room for the decoder's next output, when the output goes on to another thread: the decoder
  // may decode straight into it and hand it to WriteBlock in order, which then takes it without
  // a copy. It stays the decoder's until WriteBlock has taken it. Empty: use a buffer of its own.
  virtual std::span<std::uint8_t> OutputSpace() { return {}; }

 private:
  DecodeRun run_;
};

// 0..100, rounding half to even; 0 when total <= 0.
std::uint8_t Percent(std::int64_t part, std::int64_t total);

}  // namespace nq::codecs
