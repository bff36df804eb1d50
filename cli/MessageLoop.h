#pragma once
// How onlysend waits for the network: the message queue handled until a condition holds, and
// SIGINT and SIGTERM turned into a request to stop that the condition can read.

#include <poll.h>

#include <chrono>
#include <csignal>

#include "platform/MessageQueue.h"

namespace onlysend {

// Handles what waits in the message queue, sleeping on its descriptor in between, until Done
// says so or the deadline passes.
template <typename Predicate>
void RunMessageLoop(Predicate Done, std::chrono::steady_clock::time_point Deadline =
                                        std::chrono::steady_clock::time_point::max()) {
  while (!Done() && std::chrono::steady_clock::now() < Deadline) {
    platform::MSG msg;
    if (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
      if (msg.message == platform::WM_QUIT) return;
      platform::TranslateMessage(msg);
      platform::DispatchMessage(msg);
      continue;
    }
    platform::RunIdleHooks();
    // The descriptor wakes us for every message, timer and socket event; the bound only lets the
    // deadline be checked.
    pollfd ready{platform::ReadinessDescriptor(), POLLIN, 0};
    poll(&ready, 1, 500);
  }
}

// Whether nothing posted is left to handle: every event waits behind a message of its own, so
// once the queue is empty the last of them has been told.
bool QueueEmpty();

// The signal that asked to stop (SIGINT or SIGTERM); 0 while none did.
extern volatile std::sig_atomic_t StopSignal;

// While one lives, SIGINT and SIGTERM set StopSignal instead of ending the process in the middle
// of a conversation.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction FSavedInt {};
  struct sigaction FSavedTerm {};
};

}  // namespace onlysend
