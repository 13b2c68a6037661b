/*
 * Runs extraction jobs on threads - 1 worker threads plus the waiting caller, all taking from one
 * queue under one mutex. Submit queues a job, and Run executes it outside the lock and marks it
 * Done under the lock. WaitDone lets the caller work the queue until its own job is done.
 */
#include "engine/entry_pool.h"

#include <algorithm>

#include "os/os.h"

namespace nq::engine {

TEntryPool::TEntryPool(int threads, TWorkerSettings settings) : settings_(std::move(settings)) {
  // Example: threads 4 starts 3 workers, while threads 1 or 0 still starts 1.
  for (int i = 0; i < std::max(threads - 1, 1); ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

TEntryPool::~TEntryPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // With stop_ set as well, workers drain whatever is still queued through Run without
    // extracting it, then return once the queue is empty.
    stop_.store(true);
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TEntryPool::Submit(std::shared_ptr<TEntryJob> job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    // Only sleeping workers need a notify; a busy one picks the job up when its current one ends.
    wake = idle_ > 0;
  }
  if (wake) work_.notify_one();
}

void TEntryPool::Run(TEntryWorker& worker, TEntryJob& job, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  // A stopped pool still marks the job Done, so a waiting caller is released.
  if (!stop_.load()) worker.Extract(job);
  lock.lock();
  // Done is set under the lock, so a caller that checked it under the lock in WaitDone cannot miss
  // the notify between its check and its wait.
  job.Done.store(true, std::memory_order_release);
}

void TEntryPool::WaitDone(const TEntryJob& job) {
  std::unique_lock lock(mutex_);
  while (!job.Done.load(std::memory_order_relaxed)) {
    if (!queue_.empty()) {
      std::shared_ptr<TEntryJob> next = std::move(queue_.front());
      queue_.pop_front();
      // The helper worker is made only the first time the caller takes a job.
      if (!helper_) helper_ = std::make_unique<TEntryWorker>(settings_, stop_, knownFolders_);
      Run(*helper_, *next, lock);
      continue;
    }
    callerAsleep_ = true;
    done_.wait(lock);
    callerAsleep_ = false;
  }
}

void TEntryPool::WorkerLoop() {
  // Each worker maps names the same way as the caller's thread.
  os::SetDriveRoot(settings_.DriveRoot);
  TEntryWorker worker(settings_, stop_, knownFolders_);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && !closing_) {
      ++idle_;
      work_.wait(lock, [this] { return !queue_.empty() || closing_; });
      --idle_;
    }
    // The queue can be empty here only when closing_ is set, so the worker leaves.
    if (queue_.empty()) return;
    std::shared_ptr<TEntryJob> job = std::move(queue_.front());
    queue_.pop_front();
    Run(worker, *job, lock);
    // Only a sleeping caller is woken; it looks at its job again and sleeps on if need be.
    if (callerAsleep_) done_.notify_one();
  }
}

}  // namespace nq::engine
