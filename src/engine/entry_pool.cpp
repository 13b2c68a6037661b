#include "engine/entry_pool.h"

#include "os/os.h"

namespace nq::engine {

TEntryPool::TEntryPool(int threads, TWorkerSettings settings) : settings_(std::move(settings)) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

TEntryPool::~TEntryPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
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
    wake = idle_ > 0;
  }
  if (wake) work_.notify_one();
}

bool TEntryPool::IsDone(const TEntryJob& job) { return job.Done.load(std::memory_order_acquire); }

void TEntryPool::WaitDone(const TEntryJob& job) {
  std::unique_lock lock(mutex_);
  if (job.Done.load()) return;
  if (idle_ > 0 && !queue_.empty()) work_.notify_all();
  done_.wait(lock, [&] { return job.Done.load(); });
}

void TEntryPool::WorkerLoop() {
  os::SetDriveRoot(settings_.DriveRoot);
  TEntryWorker worker(settings_, stop_);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return !queue_.empty() || closing_; });
    --idle_;
    if (queue_.empty()) return;
    std::shared_ptr<TEntryJob> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (!stop_.load()) worker.Extract(*job);
    lock.lock();
    job->Done.store(true, std::memory_order_release);
    done_.notify_all();
  }
}

}  // namespace nq::engine
