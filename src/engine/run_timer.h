// The elapsed-time timer of a run: millisecond ticks, pausable while events run so that the
// time spent in the host's handlers and in scanning is not counted.
#pragma once

#include <cstdint>
#include <functional>

namespace nq::engine {

class TRunTimer {
 public:
  using TickSource = std::function<std::uint32_t()>;

  TRunTimer();  // ticks from the operating system
  explicit TRunTimer(TickSource ticks) : Ticks_(std::move(ticks)) {}

  void Start();
  void Stop();
  void Pause();
  void Resume();
  bool Running() const { return StartTick != 0; }

  std::uint32_t StartTick = 0;
  std::uint32_t StopTick = 0;
  std::uint32_t PauseTick = 0;
  float Elapsed = 0.0f;  // seconds, set by Stop

 private:
  TickSource Ticks_;
};

// Pauses a timer for the lifetime of the guard.
class TimerPause {
 public:
  explicit TimerPause(TRunTimer& t) : T_(t) { T_.Pause(); }
  ~TimerPause() { T_.Resume(); }
  TimerPause(const TimerPause&) = delete;
  TimerPause& operator=(const TimerPause&) = delete;

 private:
  TRunTimer& T_;
};

}  // namespace nq::engine
