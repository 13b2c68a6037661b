// Worker threads that extract independent entries (entry_worker.h). The caller hands jobs out
// in entry order and waits for them in the same order; jobs are taken first come, first served.
// A caller that waits takes queued jobs itself, so the run's threads are the caller's and
// threads - 1 workers, and the caller sleeps only when every job left is already running.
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
  // threads counts the caller's thread: threads - 1 workers (at least one) are started.
  TEntryPool(int threads, TWorkerSettings settings);
  // Stops the workers; jobs not started are left undone.
  ~TEntryPool();
  TEntryPool(const TEntryPool&) = delete;
  TEntryPool& operator=(const TEntryPool&) = delete;

  // Queues a job and wakes a worker if one sleeps.
  void Submit(std::shared_ptr<TEntryJob> job);
  bool IsDone(const TEntryJob& job) { return job.Done.load(std::memory_order_acquire); }
  // Extracts queued jobs on this thread until the job is done; sleeps only when none is queued.
  void WaitDone(const TEntryJob& job);
  // From now on workers stop early (decoders see it as a cancel) and skip queued jobs.
  void Stop() { stop_.store(true); }

 private:
  void WorkerLoop();
  // Runs a job taken from the queue (with the lock released) and marks it done.
  void Run(TEntryWorker& worker, TEntryJob& job, std::unique_lock<std::mutex>& lock);

  const TWorkerSettings settings_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<TEntryJob>> queue_;
  bool closing_ = false;
  bool callerAsleep_ = false;  // the caller waits in WaitDone with nothing to take
  int idle_ = 0;               // workers asleep for want of a job
  TKnownFolders knownFolders_;
  std::unique_ptr<TEntryWorker> helper_;  // the caller's own, made when it first helps
  std::vector<std::thread> threads_;
};

}  // namespace nq::engine
