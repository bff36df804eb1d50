/*
 * Holds the stop flag and the guard object that routes SIGINT and SIGTERM to it, then restores the
 * saved actions.
 */
#include "cli/MessageLoop.h"

#include <signal.h>

namespace onlysend {

volatile std::sig_atomic_t StopSignal = 0;

namespace {

extern "C" void AskToStop(int Signal) { StopSignal = Signal; }

}  // namespace

bool QueueEmpty() {
  platform::MSG msg;
  return !platform::PeekMessage(msg, 0, platform::PM_NOREMOVE);
}

StopSignals::StopSignals() {
  // Cleared before the handlers go in, since clearing it afterwards could lose a signal.
  StopSignal = 0;
  struct sigaction action {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &FSavedInt);
  sigaction(SIGTERM, &action, &FSavedTerm);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &FSavedInt, nullptr);
  sigaction(SIGTERM, &FSavedTerm, nullptr);
}

}  // namespace onlysend
