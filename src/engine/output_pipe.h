// The second half of a large entry's extraction on a thread of its own: the decoder (any
// method) hands its output blocks to the pipe on the caller's thread, and a writer thread adds
// them to the CRC register and writes them to the output file. The blocks travel through a
// small ring of fixed buffers, so memory stays bounded whatever the entry's size.
//
// Every event stays on the caller's thread: the writer only records the first write that fell
// short, which the caller looks at between blocks (Failure) and once the entry ends (Finish).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "codecs/stream32.h"
#include "os/large_buffer.h"
#include "os/os.h"

namespace nq::engine {

class TOutputPipe {
 public:
  static constexpr std::uint32_t kSlotSize = 256 * 1024;
  static constexpr std::size_t kSlots = 8;

  // How the writer ended: every byte written, or the first short write and its cause.
  struct Outcome {
    std::uint32_t Crc = 0;
    bool Failed = false;
    os::IoError Error = os::IoError::None;
  };

  // Starts the writer for one entry: output goes to out, the CRC register starts at crc.
  TOutputPipe(codecs::TStream32& out, std::uint32_t crc);
  // Stops the writer (what is still queued is written first).
  ~TOutputPipe();
  TOutputPipe(const TOutputPipe&) = delete;
  TOutputPipe& operator=(const TOutputPipe&) = delete;

  // The free part of the slot being filled: output decoded there is pushed without a copy.
  std::span<std::uint8_t> Space() {
    Slot& slot = slots_[fill_];
    return {slot.Bytes + slot.Length, kSlotSize - slot.Length};
  }
  // Queues count bytes (copied unless they are the start of Space()); waits while every slot
  // is in use.
  void Push(const std::uint8_t* data, std::uint32_t count);
  // Whether a write has fallen short so far (the writer then drops what follows).
  bool Failed();
  // Writes what is queued, stops the writer and gives the final register.
  Outcome Finish();

 private:
  struct Slot {
    std::uint8_t* Bytes = nullptr;
    std::uint32_t Length = 0;
  };

  void WriterLoop();
  void HandOff();  // queues the slot being filled

  codecs::TStream32& out_;
  os::LargeBuffer memory_;  // the slots, in large pages where the system has them
  std::array<Slot, kSlots> slots_;
  std::size_t fill_ = 0;    // the slot the caller fills (owned by the caller)
  std::size_t queued_ = 0;  // slots handed to the writer and not yet written
  std::size_t head_ = 0;    // the next slot the writer takes
  bool closing_ = false;
  bool finished_ = false;
  bool writerAsleep_ = false;  // each side is woken only while it sleeps
  bool callerAsleep_ = false;
  Outcome outcome_;
  std::mutex mutex_;
  std::condition_variable queuedMore_;  // for the writer
  std::condition_variable slotFree_;    // for the caller
  std::thread writer_;
  std::string driveRoot_;
};

}  // namespace nq::engine
