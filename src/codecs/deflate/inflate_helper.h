// A helper thread that decodes a later stretch of one deflate stream while the decoding thread
// works on the stretch before it (codecs/inflate_marked.h says how). It takes one job at a
// time: compressed pieces, the bit to search from and the limits. It decodes on until the
// limits or until the decoding thread asks for the result, which ends at the last block
// boundary it reached then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "codecs/deflate/inflate_marked.h"

namespace nq::codecs::inflate_ahead {

struct HelperJob {
  BitSpan Input;  // holds bit From; the poster keeps it unchanged until the job has ended
  std::int64_t From = 0;
  AheadLimits Limits;
};

class InflateHelper {
 public:
  // The most block headers tried for one job, so that data full of false ones cannot keep the
  // helper busy for long.
  static constexpr int kMaxCandidates = 4;

  InflateHelper() = default;
  // Stops the helper (after the block it is decoding) and waits for it.
  ~InflateHelper();
  InflateHelper(const InflateHelper&) = delete;
  InflateHelper& operator=(const InflateHelper&) = delete;

  // Drops the job before, if any, and starts this one. False when no thread could be started.
  bool Post(HelperJob job);
  // Asks the job to end at the next block boundary (or, when `patient`, lets it run to its
  // end), waits for it and swaps its result (at least one block) into `result`; false when it
  // has none.
  bool Take(AheadResult& result, bool patient = false);
  // Stops the job and waits for the helper to be idle.
  void Drop();

 private:
  void Loop();
  void Work(const HelperJob& job);  // outside the lock; fills result_
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stopJob_ = false;  // read by the helper between blocks
  bool quit_ = false;
  bool pending_ = false;  // a job posted and not finished
  bool done_ = false;  // result_ holds the finished job's result
  HelperJob job_;
  AheadResult result_;
  AheadDecoder decoder_;
  std::thread thread_;
};

}  // namespace nq::codecs::inflate_ahead
