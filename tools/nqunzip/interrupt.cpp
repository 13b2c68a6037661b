#include "interrupt.h"

#include <csignal>
#include <cstdlib>

#include "cli_options.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace nq::tools {

namespace {
// Written by the signal handler, read by the run: the one kind of shared state a handler may
// touch.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t waiting = 0;

extern "C" void OnInterrupt(int) {
  if (interrupted || waiting) {
#ifdef _WIN32
    std::_Exit(kExitInterrupted);
#else
    _exit(kExitInterrupted);
#endif
  }
  interrupted = 1;
#ifdef _WIN32
  std::signal(SIGINT, OnInterrupt);
#endif
}
}  // namespace

void InstallInterruptHandler() {
#ifdef _WIN32
  std::signal(SIGINT, OnInterrupt);
#else
  // Without SA_RESTART: a prompt waiting for its answer returns at once.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool InterruptRequested() { return interrupted != 0; }

WaitingForAnswer::WaitingForAnswer() {
  waiting = 1;
  if (interrupted) std::_Exit(kExitInterrupted);
}

WaitingForAnswer::~WaitingForAnswer() { waiting = 0; }

}  // namespace nq::tools
