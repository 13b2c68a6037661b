// Turns a decoder that pushes a whole folder's output (LZX, Quantum) into one that is pulled a
// piece at a time: the decoder runs on a thread of its own, and only one of the two threads
// ever runs at once (each hands the turn to the other), so neither needs more locking.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace nq::archive {

class DecoderPump {
 public:
  // body runs on the pump's thread and hands its output to Deliver.
  explicit DecoderPump(std::function<void(DecoderPump&)> body) : body_(std::move(body)) {}
  // Stops the decoder (its Deliver returns false) and waits for it.
  ~DecoderPump();
  DecoderPump(const DecoderPump&) = delete;
  DecoderPump& operator=(const DecoderPump&) = delete;

  // The consumer: the decoder's next piece of output, valid until the next call; false once
  // the decoder has returned.
  bool Next(const std::uint8_t*& data, std::size_t& size);

  // The decoder: hands out a piece and waits until the consumer wants the next; false when
  // the pump is being stopped.
  bool Deliver(const std::uint8_t* data, std::size_t size);

 private:
  void Run();

  std::function<void(DecoderPump&)> body_;
  std::mutex mutex_;
  std::condition_variable turn_;
  bool decoderTurn_ = false;
  bool started_ = false, done_ = false, stop_ = false;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::thread thread_;
};

}  // namespace nq::archive
