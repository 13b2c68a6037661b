// A helper thread that decodes a later stretch of one deflate stream while the decoding thread
// works on the stretch before it (codecs/inflate_marked.h says how). It takes one job at a
// time: compressed pieces, the bit to search from and the limits; it reports where the first
// block it decoded begins as soon as it knows, and the whole result at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/inflate_marked.h"
#include "codecs/input_piece.h"

namespace nq::codecs::inflate_ahead {

struct HelperJob {
  std::vector<PieceRef> Pieces;  // consecutive, the first holding bit From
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
  // Waits until the job has decoded its first block, and returns the bit where that block
  // begins; -1 when it found none (or there is no job).
  std::int64_t WaitStart();
  // Waits for the job to end and swaps its result (at least one block) into `result`; false
  // when it has none.
  bool Take(AheadResult& result);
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
  bool started_ = false;  // the job's start is known (or that it has none)
  std::int64_t start_ = -1;
  bool done_ = false;  // result_ holds the finished job's result
  HelperJob job_;
  AheadResult result_;
  std::vector<std::uint8_t> span_;  // the job's pieces in one piece of memory
  AheadDecoder decoder_;
  std::thread thread_;
};

}  // namespace nq::codecs::inflate_ahead
