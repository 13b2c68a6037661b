/*
 * The timer works on differences between tick readings, and a StartTick of 0 means stopped.
 */
#include "engine/run_timer.h"

#include "os/os.h"

namespace nq::engine {

TRunTimer::TRunTimer() : Ticks_([] { return nq::os::TickCount(); }) {}

void TRunTimer::Start() {
  Elapsed = 0.0f;
  StartTick = Ticks_();
  // A tick count of exactly 0 would read as "stopped".
  if (StartTick == 0) StartTick = 1;
}

void TRunTimer::Stop() {
  if (!Running()) return;
  StopTick = Ticks_();
  Elapsed = static_cast<float>(static_cast<std::int32_t>(StopTick - StartTick)) / 1000.0f;
  StartTick = 0;
}

void TRunTimer::Pause() {
  if (Running()) PauseTick = Ticks_();
}

void TRunTimer::Resume() {
  // Moving StartTick forward by the paused span keeps that span out of Stop's result. Started at
  // 1000, paused at 5000 and resumed at 8000 gives a StartTick of 4000.
  if (Running() && PauseTick != 0) StartTick = Ticks_() + StartTick - PauseTick;
}

}  // namespace nq::engine
