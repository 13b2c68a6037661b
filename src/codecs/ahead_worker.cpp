/*
 * Runs one job at a time on a single background thread. Start hands a job to Loop, Wait blocks
 * until the job ends and rethrows anything it threw, and the destructor waits for any running job
 * before stopping the thread.
 */
#include "codecs/ahead_worker.h"

#include <utility>

namespace nq::codecs {

AheadWorker::AheadWorker() : thread_([this] { Loop(); }) {}

AheadWorker::~AheadWorker() {
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return !running_; });
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void AheadWorker::Start(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    started_ = running_ = true;
    error_ = nullptr;
  }
  wake_.notify_all();
}

void AheadWorker::Wait() {
  std::unique_lock lock(mutex_);
  if (!started_) return;
  finished_.wait(lock, [this] { return !running_; });
  started_ = false;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void AheadWorker::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (running_ && job_); });
    if (stop_) return;
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    lock.unlock();
    // The job runs without the lock, so callers of Start and Wait are not blocked meanwhile; any
    // exception it throws is kept for Wait.
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    error_ = error;
    running_ = false;
    finished_.notify_all();
  }
}

}  // namespace nq::codecs
