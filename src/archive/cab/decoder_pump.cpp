/*
 * Implements the turn passing between a consumer and a decoder thread. Next starts the thread on
 * its first call, then hands over the turn and sleeps until a piece is delivered or the body
 * returns. Deliver publishes a piece and sleeps until the consumer asks again. The destructor sets
 * stop_ and gives the decoder the turn, so a waiting Deliver wakes and returns false.
 */
#include "archive/cab/decoder_pump.h"

namespace nq::archive {

DecoderPump::~DecoderPump() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    decoderTurn_ = true;
  }
  turn_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DecoderPump::Next(const std::uint8_t*& data, std::size_t& size) {
  std::unique_lock lock(mutex_);
  if (done_) return false;
  decoderTurn_ = true;
  if (!started_) {
    started_ = true;
    thread_ = std::thread([this] { Run(); });
  } else {
    turn_.notify_all();
  }
  turn_.wait(lock, [this] { return !decoderTurn_; });
  if (done_) return false;
  data = data_;
  size = size_;
  return true;
}

bool DecoderPump::Deliver(const std::uint8_t* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  if (stop_) return false;
  data_ = data;
  size_ = size;
  decoderTurn_ = false;
  turn_.notify_all();
  turn_.wait(lock, [this] { return decoderTurn_; });
  return !stop_;
}

void DecoderPump::Run() {
  try {
    body_(*this);
  } catch (...) {
    // The body reports its own failures; nothing may leave the thread.
  }
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    decoderTurn_ = false;
  }
  turn_.notify_all();
}

}  // namespace nq::archive
