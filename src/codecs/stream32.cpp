/*
 * Gives the stream family its shared behaviour. Size comes from seeking to the end and back, and
 * the exact-count transfers loop over the virtual Read and Write, raising when a call moves
 * nothing. CopyFrom drives ReadBuffer on the source and WriteBuffer on itself, one block at a
 * time. THandleStream32 maps the virtuals onto the os file calls and turns negative read or write
 * results into 0, so the exact-count loops raise. TFileStream32 adds opening by name and closing.
 */
#include "codecs/stream32.h"

#include <algorithm>
#include <string>
#include <vector>

namespace nq::codecs {

std::int64_t TStream32::GetSize() {
  const std::int64_t position = Seek(std::int64_t{0}, os::soCurrent);
  const std::int64_t size = Seek(std::int64_t{0}, os::soEnd);
  Seek(position, os::soBeginning);
  return size;
}

// The base class cannot resize, so the call does nothing; THandleStream32 overrides it.
void TStream32::SetSize(std::int64_t) {}

std::int32_t TStream32::Seek32(std::int32_t offset, int origin) {
  // Offsets beyond 32 bits lose their high part in the cast back: a position of 2^32 + 5 comes
  // back as 5.
  return static_cast<std::int32_t>(Seek(std::int64_t{offset}, origin));
}

void TStream32::ReadBuffer(void* buffer, std::uint32_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const std::int32_t n = Read(bytes + done, count - done);
    // A result of 0 or less (end of data, failure or a codec's negative error) raises at once;
    // bytes copied by earlier passes stay in buffer.
    if (n <= 0) throw EReadError();
    done += static_cast<std::uint32_t>(n);
  }
}

void TStream32::WriteBuffer(const void* buffer, std::uint32_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const std::int32_t n = Write(bytes + done, count - done);
    if (n <= 0) throw EWriteError();
    done += static_cast<std::uint32_t>(n);
  }
}

void TStream32::Progress(TStream32& sender) {
  if (ActiveProgressEvent) ActiveProgressEvent(sender);
}

std::int64_t TStream32::CopyFrom(TStream32& source, std::int64_t count) {
  // A count of 0 means the whole source: it is rewound to 0 and count becomes its size.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const std::int64_t result = count;
  // A negative count, or an empty source, copies nothing and returns the count as given.
  if (count <= 0) return result;

  // The buffer is the smaller of count and 128 KB, so a 10-byte copy allocates 10 bytes.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kCopyBlock)));
  const bool notCancelled = false;
  // ActiveCancel points somewhere for the whole loop, so it is read without a null check; with no
  // owner flag it points to a false local.
  ActiveCancel = CancelFlag ? CancelFlag : &notCancelled;
  ActiveProgressEvent = ProgressEvent;
  try {
    while (count > 0 && !*ActiveCancel) {
      const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count, kCopyBlock));
      if (OnProcessMessages) OnProcessMessages();
      // Pumping messages may set the owner's flag, hence the second check before the block is
      // read.
      if (*ActiveCancel) break;
      source.ReadBuffer(buffer.data(), n);
      WriteBuffer(buffer.data(), n);
      count -= n;
    }
  } catch (...) {
    // Cleared before rethrowing so it does not outlive the local flag it may point to.
    ActiveCancel = nullptr;
    throw;
  }
  ActiveCancel = nullptr;  // the local flag dies here
  return result;
}

std::int32_t THandleStream32::Read(void* buffer, std::uint32_t count) {
  std::int32_t n = os::FileRead(Handle, buffer, count);
  if (n < 0) n = 0;
  if (n != 0 && OnRead) {
    // The run's counter moves by the amount asked for, not the amount delivered.
    if (RemainingCounter) *RemainingCounter -= count;
    OnRead(*this);
  }
  return n;
}

std::int32_t THandleStream32::Write(const void* buffer, std::uint32_t count) {
  const std::int32_t n = os::FileWrite(Handle, buffer, count);
  return n < 0 ? 0 : n;
}

std::int64_t THandleStream32::Seek(std::int64_t offset, int origin) {
  return os::FileSeek(Handle, offset, origin);
}

void THandleStream32::SetSize(std::int64_t newSize) {
  // Seeks to the new size first, then sets it; either failing raises with the system's error text.
  if (Seek(newSize, os::soBeginning) < 0 || !os::FileSetSize(Handle, newSize)) {
    throw EOSError("Cannot set the file size: " + os::LastErrorText());
  }
}

TFileStream32::TFileStream32(std::string_view fileName, std::uint16_t mode)
    : THandleStream32(os::kInvalidHandle) {
  try {
    Handle = os::FileOpen(fileName, mode);
  } catch (...) {
    Handle = os::kInvalidHandle;  // the constructor reports failure through Handle only
  }
}

TFileStream32::~TFileStream32() { Close(); }

bool TFileStream32::Close() {
  // A negative Handle means nothing is open (a failed open or an earlier Close), so a repeated
  // Close returns false without calling the system.
  if (Handle < 0) return false;
  const bool closed = os::FileClose(Handle);
  Handle = os::kInvalidHandle;
  return closed;
}

}  // namespace nq::codecs
