// The engine's stream family: every byte the engine moves passes through a TStream32, which adds
// the owner's cancel flag, the run's remaining-bytes counter, a read notification and a
// cancellable, message-pumping bulk copy to the plain stream operations.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "os/os.h"

namespace nq::codecs {

// Raised by ReadBuffer/WriteBuffer when a stream moves fewer bytes than asked.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};
// An operating-system call that must not fail did (setting a file's size).
class EOSError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A 64-bit offset given to an operation that only handles 32 bits.
class ERangeError : public std::out_of_range {
 public:
  ERangeError() : std::out_of_range("Range check error") {}
};

class TStream32 {
 public:
  using Event = std::function<void(TStream32& sender)>;

  TStream32() = default;
  TStream32(const TStream32&) = delete;
  TStream32& operator=(const TStream32&) = delete;
  virtual ~TStream32() = default;

  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t newSize);
  // Up to count bytes; the count moved (0 at the end or on failure, negative for codec errors).
  virtual std::int32_t Read(void* buffer, std::uint32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::uint32_t count) = 0;
  // Origins os::soBeginning, soCurrent, soEnd; returns the new position, -1 on failure.
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  // The 32-bit form; by default the 64-bit one truncated.
  virtual std::int32_t Seek32(std::int32_t offset, int origin);
  // Copies count bytes of source (all of source from its start when count is 0) in blocks of
  // at most 128 KB, pumping messages and checking the cancel flag before each block. Returns
  // the requested count even when cancelled; short reads or writes raise.
  virtual std::int64_t CopyFrom(TStream32& source, std::int64_t count);

  // Fires the progress notification that is active during CopyFrom.
  void Progress(TStream32& sender);

  std::int64_t Position() { return Seek(std::int64_t{0}, os::soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, os::soBeginning); }
  std::int64_t Size() { return GetSize(); }

  // Move exactly count bytes or raise EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::uint32_t count);
  void WriteBuffer(const void* buffer, std::uint32_t count);

  Event ProgressEvent;                       // copied to the active event by CopyFrom
  Event OnRead;                              // after every read that returned data
  std::function<void()> OnProcessMessages;   // lets the host's user interface breathe
  const bool* CancelFlag = nullptr;          // owner's cancel flag; null = never cancelled
  std::int64_t* RemainingCounter = nullptr;  // owner's count of bytes still to process

  static constexpr std::int64_t kCopyBlock = 131072;

 protected:
  const bool* ActiveCancel = nullptr;
  Event ActiveProgressEvent;
};

// A stream over an operating-system file handle that it does not own.
class THandleStream32 : public TStream32 {
 public:
  explicit THandleStream32(os::FileHandle handle) : Handle(handle) {}
  ~THandleStream32() override = default;

  std::int32_t Read(void* buffer, std::uint32_t count) override;
  std::int32_t Write(const void* buffer, std::uint32_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t newSize) override;

  os::FileHandle Handle = os::kInvalidHandle;
};

// A stream that opens or creates a file by name and owns its handle. Never raises: when the
// file cannot be had, Handle is -1 and every operation fails softly.
class TFileStream32 : public THandleStream32 {
 public:
  // mode os::fmCreate creates (truncating) for read-write; any other mode opens an existing file.
  TFileStream32(std::string_view fileName, std::uint16_t mode);
  ~TFileStream32() override;
  // Closes the file now; false when the system reports a failure (a delayed write was lost)
  // or nothing was open.
  bool Close();
};

}  // namespace nq::codecs
