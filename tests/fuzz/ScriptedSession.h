#pragma once
// What every fuzzer over the socket layer sets up for one input: a fresh message queue, the
// scripted socket library and the binding over it, taken down in the reverse order; the peer's
// chunks drawn from the input; and the check that reports a broken promise by name.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/WinSockAccess.h"
#include "platform/MessageQueue.h"
#include "tests/common/ScriptedSocketLibrary.h"

namespace fuzzing {

// Aborts with What when a promise of the code under test does not hold: libFuzzer keeps the
// input as a crash.
inline void Require(bool Holds, const char* What) {
  if (Holds) return;
  std::fprintf(stderr, "broken: %s\n", What);
  std::abort();
}

struct FreshQueue {
  FreshQueue() { platform::ResetMessageQueue(); }
  ~FreshQueue() { platform::ResetMessageQueue(); }
};

struct ScriptedSession {
  FreshQueue Queue;
  scripted::ScriptedSocketLibrary Library;
  ip::TIpWinSockSession Binding;
};

// Bytes as text for a trace: control bytes and those above 126 as \xNN.
inline std::string Printable(const std::string& Bytes) {
  std::string text;
  for (const char c : Bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte <= '~') {
      text += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

// The peer's next read: up to a few hundred bytes of the input.
inline std::string NextChunk(FuzzedDataProvider& Input) {
  return Input.ConsumeRandomLengthString(300);
}

// Handles what the client has to do now; a client that keeps itself busy is a hang.
inline void Settle() { Require(scripted::DispatchUntilIdle(), "the message queue comes to rest"); }

}  // namespace fuzzing
