// Worker threads that extract independent entries (entry_worker.h). The caller hands jobs out
// in entry order and waits for them in the same order; jobs are taken first come, first served.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/entry_worker.h"

namespace nq::engine {

class TEntryPool {
 public:
  TEntryPool(int threads, TWorkerSettings settings);
  // Stops the workers; jobs not started are left undone.
  ~TEntryPool();
  TEntryPool(const TEntryPool&) = delete;
  TEntryPool& operator=(const TEntryPool&) = delete;

  // Queues a job and wakes a worker if one sleeps.
  void Submit(std::shared_ptr<TEntryJob> job);
  bool IsDone(const TEntryJob& job);
  // Wakes the workers for what is queued and waits for the job.
  void WaitDone(const TEntryJob& job);
  // From now on workers stop early (decoders see it as a cancel) and skip queued jobs.
  void Stop() { stop_.store(true); }

 private:
  void WorkerLoop();

  const TWorkerSettings settings_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<TEntryJob>> queue_;
  bool closing_ = false;
  int idle_ = 0;  // workers asleep for want of a job
  std::vector<std::thread> threads_;
};

}  // namespace nq::engine
