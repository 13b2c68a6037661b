/*
 * Drives one lazily started helper thread that takes one job at a time under mutex_. Post stops
 * any running job, waits for it, then hands over the new one; Loop runs Work outside the lock and
 * clears pending_ when it returns; Take and Drop wait for that idle point before collecting or
 * discarding result_, which done_ marks as valid only after a successful decode.
 */
#include "codecs/deflate/inflate_helper.h"

#include <system_error>

namespace nq::codecs::inflate_ahead {

InflateHelper::~InflateHelper() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    stopJob_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void InflateHelper::WaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return !pending_; });
}

bool InflateHelper::Post(HelperJob job) {
  std::unique_lock lock(mutex_);
  stopJob_ = true;
  WaitIdle(lock);
  // A failed thread start leaves pending_ false, so later waits never block on a job that cannot
  // run.
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  job_ = std::move(job);
  stopJob_ = false;
  pending_ = true;
  done_ = false;
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool InflateHelper::Take(AheadResult& result, bool patient) {
  std::unique_lock lock(mutex_);
  // When patient, stopJob_ stays as Post left it, so the job runs to its limits.
  if (!patient) stopJob_ = true;
  WaitIdle(lock);
  if (!done_) return false;
  done_ = false;
  std::swap(result, result_);
  return true;
}

void InflateHelper::Drop() {
  std::unique_lock lock(mutex_);
  stopJob_ = true;
  WaitIdle(lock);
  done_ = false;
}

void InflateHelper::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || pending_; });
    if (quit_) return;
    lock.unlock();
    try {
      Work(job_);
    } catch (...) {
      // A helper that fails only leaves the work to the decoding thread.
    }
    lock.lock();
    pending_ = false;
    changed_.notify_all();
  }
}

void InflateHelper::Work(const HelperJob& job) {
  const BitSpan& in = job.Input;

  std::int64_t from = job.From;
  for (int tries = 0; tries < kMaxCandidates && !stopJob_.load(std::memory_order_relaxed); ++tries) {
    const std::int64_t start = decoder_.FindBlock(in, from, job.Limits.EndBit);
    if (start < 0) return;
    if (decoder_.Decode(in, start, job.Limits, stopJob_, result_)) {
      std::lock_guard lock(mutex_);
      done_ = true;
      return;
    }
    // The next search starts one bit past a header that failed to decode.
    from = start + 1;
  }
}

}  // namespace nq::codecs::inflate_ahead
