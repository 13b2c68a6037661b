/*
 * Runs one background thread that takes each posted job, joins its pieces into one padded span,
 * and tries up to kMaxCandidates block headers until one of them decodes. Post and Drop raise
 * stopJob_, then, like Take, wait until no job is pending, so the caller never touches job_ or
 * result_ while the worker uses them. The worker publishes the first block's start under the mutex
 * as soon as it knows it, and sets done_ only when a decode succeeded.
 */
#include "codecs/inflate_helper.h"

#include <algorithm>
#include <cstring>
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
  // Flags from the previous job are cleared so that WaitStart and Take cannot report stale
  // results.
  started_ = done_ = false;
  start_ = -1;
  lock.unlock();
  changed_.notify_all();
  return true;
}

std::int64_t InflateHelper::WaitStart() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return started_ || !pending_; });
  return started_ ? start_ : -1;
}

bool InflateHelper::Take(AheadResult& result) {
  std::unique_lock lock(mutex_);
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
    job_.Pieces.clear();
    // Marks the start as known even when Work found no block, with start_ at -1, so that WaitStart
    // reports none.
    if (!started_) start_ = -1;
    started_ = true;
    pending_ = false;
    changed_.notify_all();
  }
}

void InflateHelper::Work(const HelperJob& job) {
  if (job.Pieces.empty()) return;
  // The pieces from the byte holding bit From on, in one piece with zeroed padding.
  const std::int64_t firstByte = std::max(job.From / 8, job.Pieces.front()->Offset);
  span_.clear();
  for (const PieceRef& p : job.Pieces) {
    const std::int64_t skip = std::max<std::int64_t>(firstByte - p->Offset, 0);
    if (skip >= static_cast<std::int64_t>(p->Bytes.size())) continue;
    span_.insert(span_.end(), p->Bytes.begin() + skip, p->Bytes.end());
  }
  const std::size_t size = span_.size();
  // The zeroed padding lets the decoder load whole 8-byte words near the end, and size still
  // excludes it.
  span_.resize(size + BitSpan::kPadding);
  const BitSpan in{span_.data(), size, firstByte};

  std::int64_t from = job.From;
  for (int tries = 0; tries < kMaxCandidates && !stopJob_.load(std::memory_order_relaxed); ++tries) {
    const std::int64_t start = decoder_.FindBlock(in, from, job.Limits.EndBit);
    if (start < 0) return;
    const auto firstBlock = [&] {
      std::lock_guard lock(mutex_);
      start_ = start;
      started_ = true;
      changed_.notify_all();
    };
    if (decoder_.Decode(in, start, job.Limits, stopJob_, result_, firstBlock)) {
      std::lock_guard lock(mutex_);
      done_ = true;
      return;
    }
    // A candidate that decodes no block is followed by another search starting one bit later.
    from = start + 1;
  }
}

}  // namespace nq::codecs::inflate_ahead
