#include "installer/additional_functions.h"

namespace nq::installer {

void PauseWithMessages(System& system, std::int16_t milliseconds) {
  const std::unique_ptr<WaitEvent> event = system.CreateWaitEvent();  // never signalled
  const std::uint32_t deadline =
      system.TickCount() + static_cast<std::uint32_t>(static_cast<std::int32_t>(milliseconds));
  std::int32_t remaining = milliseconds;
  while (remaining > 0) {
    const WaitOutcome outcome =
        system.WaitForEventOrInput(*event, static_cast<std::uint32_t>(remaining));
    if (outcome == WaitOutcome::Timeout || outcome == WaitOutcome::Failed) break;
    system.DispatchPendingMessages();
    // The remaining time is taken as a 16-bit signed value, so a deadline passed reads negative.
    remaining = static_cast<std::int16_t>(static_cast<std::uint16_t>(deadline - system.TickCount()));
  }
}

bool ConfirmQuit(Dialogs& dialogs, const SetupState& state) {
  return dialogs.Confirm(state.QuitConfirmation);
}

void RequestEnd(Application& app) { app.RequestEnd(); }

}  // namespace nq::installer
