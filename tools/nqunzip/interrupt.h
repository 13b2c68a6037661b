// Ctrl-C: the first one asks the run to stop at its next step (the file being written is then
// removed and nqunzip exits 80); a second one ends the process at once.
#pragma once

namespace nq::tools {

void InstallInterruptHandler();
bool InterruptRequested();

// While a question waits for its answer nothing is half written: Ctrl-C then ends the process
// at once (a read that has not started yet could not be woken otherwise).
class WaitingForAnswer {
 public:
  WaitingForAnswer();
  ~WaitingForAnswer();
  WaitingForAnswer(const WaitingForAnswer&) = delete;
  WaitingForAnswer& operator=(const WaitingForAnswer&) = delete;
};

}  // namespace nq::tools
