/*
 * Runs a ring of kSlots buffers shared between the caller's thread and one writer thread, guarded
 * by one mutex. The caller fills slots_[fill_] through Space and Push, and HandOff queues each
 * full slot. The writer takes slots_[head_] in the same order, folds it into the CRC and writes it
 * outside the lock, then frees it. queued_ counts the slots in flight, and HandOff and WriterLoop
 * signal the other side's condition variable when its flag shows it asleep. Finish queues the
 * partly filled slot, sets closing_ and joins the writer.
 */
#include "engine/output_pipe.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/checksum/crc32.h"

namespace nq::engine {

TOutputPipe::TOutputPipe(codecs::TStream32& out, std::uint32_t crc)
    : out_(out), driveRoot_(os::DriveRoot()) {
  outcome_.Crc = crc;
  // The buffer is allocated before the writer starts, so a throw here leaves no thread behind.
  if (!memory_.Allocate(kSlots * kSlotSize)) throw std::bad_alloc();
  for (std::size_t i = 0; i < kSlots; ++i) slots_[i].Bytes = memory_.Data() + i * kSlotSize;
  writer_ = std::thread([this] { WriterLoop(); });
}

TOutputPipe::~TOutputPipe() { Finish(); }

void TOutputPipe::Push(const std::uint8_t* data, std::uint32_t count) {
  while (count > 0) {
    Slot& slot = slots_[fill_];
    const std::uint32_t n = std::min(count, kSlotSize - slot.Length);
    std::uint8_t* const at = slot.Bytes + slot.Length;
    // When the caller decoded straight into Space(), data already points at the slot's free part,
    // so the copy is skipped.
    if (data != at) std::memcpy(at, data, n);
    slot.Length += n;
    data += n;
    count -= n;
    // A full slot is queued and the loop goes on in the next slot: 300 KiB pushed into an empty
    // slot fills 256 KiB, hands it off, and puts 44 KiB in the next.
    if (slot.Length == kSlotSize) HandOff();
  }
}

void TOutputPipe::HandOff() {
  std::unique_lock lock(mutex_);
  ++queued_;
  fill_ = (fill_ + 1) % kSlots;
  // A sleeping writer is woken for two slots at a time: half the wake-ups, and the ring still
  // has room for the decoder meanwhile.
  if (writerAsleep_ && queued_ >= 2) queuedMore_.notify_one();
  // The next slot to fill must be free: the writer gives it back after writing it.
  while (queued_ == kSlots) {
    if (writerAsleep_) queuedMore_.notify_one();
    callerAsleep_ = true;
    // The wait sits inside the loop, so a spurious wake-up just sleeps again until queued_ drops
    // below kSlots.
    slotFree_.wait(lock);
    callerAsleep_ = false;
  }
}

bool TOutputPipe::Failed() {
  std::lock_guard lock(mutex_);
  return outcome_.Failed;
}

TOutputPipe::Outcome TOutputPipe::Finish() {
  if (finished_) return outcome_;
  finished_ = true;
  // A partly filled last slot would otherwise never reach the writer.
  if (slots_[fill_].Length > 0) {
    std::lock_guard lock(mutex_);
    ++queued_;
    fill_ = (fill_ + 1) % kSlots;
  }
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queuedMore_.notify_one();
  }
  writer_.join();
  return outcome_;
}

void TOutputPipe::WriterLoop() {
  os::SetDriveRoot(driveRoot_);  // names are mapped as on the caller's thread
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queued_ == 0 && !closing_) {
      writerAsleep_ = true;
      queuedMore_.wait(lock);
      writerAsleep_ = false;
    }
    // Only closing with nothing queued ends the loop, so every queued slot is written first.
    if (queued_ == 0) return;
    Slot& slot = slots_[head_];
    // After a failure, slots are still taken and freed without being written, so a waiting caller
    // never blocks for good.
    const bool failed = outcome_.Failed;
    std::uint32_t crc = outcome_.Crc;
    lock.unlock();
    os::IoError error = os::IoError::None;
    bool shortWrite = false;
    if (!failed) {
      crc = codecs::CrcUpdate32(slot.Bytes, slot.Length, crc);
      const std::int32_t n = out_.Write(slot.Bytes, slot.Length);
      if (n < 0 || static_cast<std::uint32_t>(n) < slot.Length) {
        shortWrite = true;
        error = os::LastError();
      }
    }
    slot.Length = 0;
    lock.lock();
    if (!failed) outcome_.Crc = crc;
    if (shortWrite) {
      outcome_.Failed = true;
      outcome_.Error = error;
    }
    head_ = (head_ + 1) % kSlots;
    --queued_;
    if (callerAsleep_) slotFree_.notify_one();
  }
}

}  // namespace nq::engine
