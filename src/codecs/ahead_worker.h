// A second thread that runs one job at a time for its owner: a decoder hands it the next batch
// while it writes out the one before.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace nq::codecs {

class AheadWorker {
 public:
  AheadWorker();
  // Lets a running job finish first (it may use the owner's buffers).
  ~AheadWorker();
  AheadWorker(const AheadWorker&) = delete;
  AheadWorker& operator=(const AheadWorker&) = delete;

  // Starts job on the worker thread; the previous job must have been waited for.
  void Start(std::function<void()> job);
  // Waits for the started job; rethrows what it threw. Returns at once when none was started.
  void Wait();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::function<void()> job_;
  std::exception_ptr error_;
  bool started_ = false;  // a job was handed over and not yet waited for
  bool running_ = false;  // the worker holds a job
  bool stop_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace nq::codecs
