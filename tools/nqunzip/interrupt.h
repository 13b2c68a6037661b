// Ctrl-C: the first one asks the run to stop at its next step (the file being written is then
// removed and nqunzip exits 80); a second one ends the process at once.
#pragma once

namespace nq::tools {

void InstallInterruptHandler();
bool InterruptRequested();

}  // namespace nq::tools
