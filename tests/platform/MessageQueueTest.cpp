/*
 * Drives a Win32-style message queue whose waiting goes through one pollable descriptor. Posted
 * messages, a quit request, due timers and watched descriptors make it readable; PeekMessage or
 * GetMessage then takes a message, and DispatchMessage passes it to the window's procedure. No
 * queue object is passed around, so state would carry over between tests if the fixture did not
 * reset it before and after each one. The waiting helpers are bounded by a watchdog, which turns a
 * lost wake-up into a failure instead of a hang.
 */
#include "platform/MessageQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using ::testing::ElementsAre;

namespace {

// Far longer than the timers under test (200 ms at most), so a slow machine does not trip it, yet
// short enough to end a stuck test.
constexpr int WatchdogMs = 3000;

// With the default timeout of zero it reports the present state without waiting. A timeout, a poll
// error and an event without POLLIN all count as not readable.
bool Readable(int Fd, int TimeoutMs = 0) {
  pollfd p{Fd, POLLIN, 0};
  return poll(&p, 1, TimeoutMs) == 1 && (p.revents & POLLIN);
}

bool QueueReadable() { return Readable(ReadinessDescriptor()); }

// Takes the next message, waiting on the readiness descriptor; nullopt when the watchdog expires.
std::optional<MSG> NextMessage(HWND Filter = 0) {
  // Fixed once before the loop, so wake-ups that bring no matching message cannot stretch the
  // total wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WatchdogMs);
  for (;;) {
    MSG msg;
    // Peeking comes before the time check, so a message that arrives during the last wait is still
    // returned.
    if (PeekMessage(msg, Filter, PM_REMOVE)) return msg;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // The result does not matter: after a wake-up or a timeout the loop peeks again and then
    // checks the clock.
    Readable(ReadinessDescriptor(), static_cast<int>(left.count()));
  }
}

// Dispatches what comes until done() holds; false when the watchdog expires first.
bool PumpUntil(const std::function<bool()>& Done) {
  // One deadline covers the whole pump, including the time spent inside the procedures it calls.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WatchdogMs);
  while (!Done()) {
    MSG msg;
    while (!Done() && PeekMessage(msg, 0, PM_REMOVE)) DispatchMessage(msg);
    // The inner loop ends either because the condition holds or because the queue is empty. Only
    // the second case may go on to wait; waiting in the first could block for an event nobody
    // needs.
    if (Done()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    Readable(ReadinessDescriptor(), static_cast<int>(left.count()));
  }
  return true;
}

// What a window received, as "hwnd:msg:wParam".
struct Log {
  std::vector<std::string> Entries;
  // Takes a pointer to the handle because the procedure must exist before CreateWindow returns
  // one; the handle is read when a message arrives. Both the Log and the pointed-to variable must
  // outlive the window's use.
  WindowProc Recorder(const HWND* Self) {
    return [this, Self](UINT Msg, WPARAM W, LPARAM) -> LRESULT {
      Entries.push_back(std::to_string(*Self) + ":" + std::to_string(Msg) + ":" +
                        std::to_string(W));
      return 0;
    };
  }
};

// Builds the same text as Recorder and the expected values, so entries can be compared as strings.
std::string Entry(HWND Hwnd, UINT Msg, WPARAM W) {
  return std::to_string(Hwnd) + ":" + std::to_string(Msg) + ":" + std::to_string(W);
}

// Owns both ends of a pipe and serves as an event source for watches. As a local of a test body it
// closes before TearDown resets the queue.
class Pipe {
 public:
  Pipe() {
    if (pipe(FFds) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    close(FFds[0]);
    close(FFds[1]);
  }
  int ReadEnd() const { return FFds[0]; }
  // ASSERT macros return from the function, so they fit here but not in Read, which returns a
  // value and uses EXPECT.
  void Write(char C) const { ASSERT_EQ(write(FFds[1], &C, 1), 1); }
  // Blocks while the pipe is empty, so call it only once a byte is known to be there.
  char Read() const {
    char c = 0;
    EXPECT_EQ(read(FFds[0], &c, 1), 1);
    return c;
  }

 private:
  int FFds[2];
};

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMessageQueue(); }
  void TearDown() override { ResetMessageQueue(); }

  // For tests that look at what the queue holds and not at what a procedure does.
  HWND NullWindow() {
    return CreateWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  }
};

TEST_F(MessageQueueTest, WindowsGetNonZeroHandlesAndDieOnce) {
  HWND a = NullWindow();
  HWND b = NullWindow();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(IsWindow(a));
  EXPECT_FALSE(IsWindow(0));
  EXPECT_TRUE(DestroyWindow(a));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(DestroyWindow(a));
  EXPECT_NE(NullWindow(), a) << "a destroyed handle is not handed out again";
}

TEST_F(MessageQueueTest, PostedMessagesComeInOrderWithTheirFields) {
  HWND a = NullWindow();
  HWND b = NullWindow();
  // Gives the time stamps a known lower bound; the count read after the last post is the upper
  // one.
  SetTickCount(5000);
  ASSERT_TRUE(PostMessage(a, WM_USER + 1, 11, -1));
  ASSERT_TRUE(PostThreadMessage(WM_USER + 2, 22, 2));
  ASSERT_TRUE(PostMessage(b, WM_USER + 3, 33, 3));
  ASSERT_TRUE(PostMessage(a, WM_USER + 4, 44, 4));
  DWORD after = GetTickCount();

  std::vector<std::string> got;
  MSG msg;
  while (PeekMessage(msg, 0, PM_REMOVE)) {
    got.push_back(Entry(msg.hwnd, msg.message, msg.wParam) + ":" + std::to_string(msg.lParam));
    EXPECT_GE(msg.time, 5000u);
    EXPECT_LE(msg.time, after);
  }
  // The thread message keeps its place among the window messages and carries a zero handle. The
  // ":-1" shows that lParam stays signed.
  EXPECT_THAT(got, ElementsAre(Entry(a, WM_USER + 1, 11) + ":-1", Entry(0, WM_USER + 2, 22) + ":2",
                               Entry(b, WM_USER + 3, 33) + ":3", Entry(a, WM_USER + 4, 44) + ":4"));
}

TEST_F(MessageQueueTest, PostingToANonWindowFailsAndToNoWindowMakesAThreadMessage) {
  HWND a = NullWindow();
  DestroyWindow(a);
  EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));
  EXPECT_FALSE(PostMessage(12345, WM_USER, 0, 0));
  // A zero handle is not an error when posting; it takes the same path as PostThreadMessage.
  ASSERT_TRUE(PostMessage(0, WM_USER, 5, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, 0u);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, SendAndDispatchCallTheProcedureAndReturnItsResult) {
  std::vector<UINT> seen;
  HWND a = CreateWindow([&](UINT Msg, WPARAM W, LPARAM L) -> LRESULT {
    seen.push_back(Msg);
    return static_cast<LRESULT>(W) + L;
  });
  // SendMessage calls the procedure at once, 40 + 2 = 42, and the queue stays empty, as the peek
  // below confirms.
  EXPECT_EQ(SendMessage(a, WM_USER, 40, 2), 42);
  EXPECT_THAT(seen, ElementsAre(WM_USER)) << "sent, not queued";
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));

  PostMessage(a, WM_USER + 1, 5, 6);
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  TranslateMessage(msg);
  // The procedure's result passes through dispatch: 5 + 6 = 11.
  EXPECT_EQ(DispatchMessage(msg), 11);
  PostThreadMessage(WM_USER + 2, 1, 1);
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessage(msg), 0) << "a thread message has no procedure";
  EXPECT_THAT(seen, ElementsAre(WM_USER, WM_USER + 1));
  EXPECT_EQ(SendMessage(99999, WM_USER, 1, 1), 0);
}

TEST_F(MessageQueueTest, MessagesForADestroyedWindowAreNeverHandedOut) {
  Log log;
  HWND a = 0, b = 0;
  a = CreateWindow(log.Recorder(&a));
  b = CreateWindow(log.Recorder(&b));
  PostMessage(a, WM_USER, 1, 0);
  PostMessage(b, WM_USER, 2, 0);
  PostMessage(a, WM_USER, 3, 0);
  MSG held;
  ASSERT_TRUE(PeekMessage(held, 0, PM_REMOVE));  // taken before the window died
  DestroyWindow(a);

  MSG msg;
  // After the first removal the queue holds b's message 2 and a's message 3. Peeking gives b's,
  // and once that is taken a's is dropped, not returned.
  ASSERT_TRUE(PeekMessage(msg, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, b);
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  // A message taken earlier still names the dead window, so dispatch must look the handle up
  // again, call nothing and return 0.
  EXPECT_EQ(DispatchMessage(held), 0);
  EXPECT_TRUE(log.Entries.empty());
}

TEST_F(MessageQueueTest, AProcedureMayDestroyItsOwnWindow) {
  std::vector<std::string> trace;
  HWND self = 0;
  self =
      CreateWindow([&trace, &self, big = std::string(100, 'x')](UINT, WPARAM, LPARAM) -> LRESULT {
        DestroyWindow(self);
        trace.push_back(big);  // the procedure's own state must still be alive here
        return 7;
      });
  PostMessage(self, WM_USER, 0, 0);
  // Still queued when the first message destroys the window, so it must vanish; the trace
  // therefore ends with one entry.
  PostMessage(self, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessage(msg), 7);
  EXPECT_FALSE(IsWindow(self));
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(trace.size(), 1u);
}

TEST_F(MessageQueueTest, QuitComesAfterPostedMessagesAndStaysUntilRemoved) {
  HWND a = NullWindow();
  PostMessage(a, WM_USER, 1, 0);
  // The quit request sits between two posts in time, yet both posts come out first.
  PostQuitMessage(7);
  PostMessage(a, WM_USER, 2, 0);

  MSG msg;
  for (WPARAM expected : {1u, 2u}) {
    ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(msg.wParam, expected);
  }
  // Peeking twice without removal shows that looking at the quit request does not use it up.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PeekMessage(msg, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.hwnd, 0u);
  }
  EXPECT_FALSE(PeekMessage(msg, a, PM_REMOVE)) << "the quit request is no window's message";
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));

  PostQuitMessage(3);
  // GetMessage returns false for a quit request but still fills in the message, which carries the
  // exit code.
  EXPECT_FALSE(GetMessage(msg, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(MessageQueueTest, HwndFilterTakesOnlyThatWindowsMessages) {
  HWND a = NullWindow();
  HWND b = NullWindow();
  PostMessage(a, WM_USER, 1, 0);
  PostThreadMessage(WM_USER, 2, 0);
  PostMessage(b, WM_USER, 3, 0);
  PostMessage(a, WM_USER, 4, 0);

  MSG msg;
  // Takes the third message past two that do not match; those must keep their order for the later
  // calls.
  ASSERT_TRUE(PeekMessage(msg, b, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(msg, b, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(msg, a, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(PeekMessage(msg, a, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_FALSE(PeekMessage(msg, a, PM_REMOVE)) << "thread messages only come without a filter";
  EXPECT_TRUE(QueueReadable()) << "the thread message still waits";
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(QueueReadable());

  ASSERT_EQ(SetTimer(a, 1, 10), 1u);
  ASSERT_TRUE(Readable(ReadinessDescriptor(), WatchdogMs));
  // The descriptor is readable because of a's timer, but a peek filtered to b must neither return
  // that timer nor use it up.
  EXPECT_FALSE(PeekMessage(msg, b, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(msg, a, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, a);
}

TEST_F(MessageQueueTest, TimerComesOnlyWhenNothingPostedAndNoQuitWaits) {
  HWND a = NullWindow();
  ASSERT_EQ(SetTimer(a, 9, 10), 9u);
  // Waits for the timer to come due before posting anything, so all three kinds of message compete
  // in the loop below.
  ASSERT_TRUE(Readable(ReadinessDescriptor(), WatchdogMs)) << "the timer never came due";
  PostMessage(a, WM_USER, 1, 0);
  PostQuitMessage(0);

  MSG msg;
  std::vector<UINT> order;
  while (PeekMessage(msg, 0, PM_REMOVE)) {
    order.push_back(msg.message);
    if (msg.message == WM_TIMER) {
      EXPECT_EQ(msg.hwnd, a);
      EXPECT_EQ(msg.wParam, 9u);
    }
  }
  EXPECT_THAT(order, ElementsAre(WM_USER, WM_QUIT, WM_TIMER));
}

TEST_F(MessageQueueTest, LateTimerFiresOnceNotOncePerMissedPeriod) {
  HWND a = NullWindow();
  ASSERT_EQ(SetTimer(a, 1, 40), 1u);
  // 400 ms over a 40 ms period is ten missed firings, which must merge into a single message.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // ten periods go by unserved

  MSG msg;
  ASSERT_TRUE(PeekMessage(msg, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE)) << "PM_NOREMOVE left it";
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  // Taking the one message must also clear the readiness, or the loop would spin with nothing to
  // fetch.
  EXPECT_FALSE(QueueReadable());

  // The timer stays periodic after the merge, so another message follows without a new SetTimer.
  auto next = NextMessage();
  ASSERT_TRUE(next) << "the timer stopped";
  EXPECT_EQ(next->message, WM_TIMER);
}

TEST_F(MessageQueueTest, TimersFireInDueOrderAndResetKillAndDestroyStopThem) {
  // Every case is judged by the order of due times, so no case depends on how fast the test runs.
  HWND a = NullWindow();
  HWND doomed = NullWindow();
  ASSERT_EQ(SetTimer(a, 1, 10), 1u);
  ASSERT_EQ(SetTimer(a, 2, 30), 2u);
  ASSERT_EQ(SetTimer(a, 1, 60), 1u);  // same id: restarted with the new period, not a second timer
  ASSERT_EQ(SetTimer(a, 3, 10), 3u);
  ASSERT_EQ(SetTimer(doomed, 1, 10), 1u);
  // The survivors come due after about 20 ms (id 4), 30 ms (id 2) and 60 ms (id 1, restarted). Id
  // 3 is killed and the doomed window's timer goes with it.
  ASSERT_EQ(SetTimer(a, 4, 20), 4u);
  EXPECT_TRUE(KillTimer(a, 3));
  EXPECT_FALSE(KillTimer(a, 3));
  EXPECT_TRUE(DestroyWindow(doomed));
  EXPECT_FALSE(KillTimer(doomed, 1)) << "its timers died with the window";

  std::vector<std::string> fired;
  while (fired.size() < 3) {
    auto msg = NextMessage();
    ASSERT_TRUE(msg) << "watchdog; fired so far: " << fired.size();
    ASSERT_EQ(msg->message, WM_TIMER);
    fired.push_back(Entry(msg->hwnd, msg->message, msg->wParam));
    // Each timer is stopped once it has fired, so a repeat of a short one cannot take the place of
    // a longer one.
    KillTimer(a, msg->wParam);
  }
  EXPECT_THAT(fired,
              ElementsAre(Entry(a, WM_TIMER, 4), Entry(a, WM_TIMER, 2), Entry(a, WM_TIMER, 1)));
}

TEST_F(MessageQueueTest, SetTimerRefusesNonWindowsAndZeroPeriod) {
  HWND a = NullWindow();
  EXPECT_EQ(SetTimer(a, 1, 0), 0u);
  EXPECT_EQ(SetTimer(0, 1, 10), 0u);
  // No window has been given this handle, so the call fails like the one with a zero handle.
  // Success returns the timer's id, which makes 0 usable as the failure value.
  EXPECT_EQ(SetTimer(a + 100, 1, 10), 0u);
  EXPECT_FALSE(KillTimer(a, 1));
}

TEST_F(MessageQueueTest, ReadinessDescriptorIsReadableExactlyWhileSomethingWaits) {
  HWND a = NullWindow();
  HWND b = NullWindow();
  MSG msg;
  EXPECT_FALSE(QueueReadable());

  PostMessage(a, WM_USER, 0, 0);
  EXPECT_TRUE(QueueReadable());
  ASSERT_TRUE(PeekMessage(msg, 0, PM_NOREMOVE));
  EXPECT_TRUE(QueueReadable()) << "PM_NOREMOVE took nothing";
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_FALSE(QueueReadable());

  PostQuitMessage(1);
  EXPECT_TRUE(QueueReadable());
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_FALSE(QueueReadable());

  PostMessage(b, WM_USER, 0, 0);
  DestroyWindow(b);
  // The readiness follows the queued entry, not the state of its window, so a loop may wake for
  // nothing. The next peek drops the entry and clears the descriptor.
  EXPECT_TRUE(QueueReadable()) << "dropped only when it comes up";
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_FALSE(QueueReadable());

  ASSERT_EQ(SetTimer(a, 1, 20), 1u);
  // An armed timer does not count as waiting until its period has passed.
  EXPECT_FALSE(QueueReadable());
  ASSERT_TRUE(Readable(ReadinessDescriptor(), WatchdogMs)) << "a due timer must wake the loop";
  ASSERT_TRUE(PeekMessage(msg, 0, PM_NOREMOVE));
  EXPECT_TRUE(QueueReadable());
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_FALSE(QueueReadable());
  KillTimer(a, 1);
  // 60 ms spans three of the timer's 20 ms periods, so a timer left running would show.
  EXPECT_FALSE(Readable(ReadinessDescriptor(), 60)) << "a killed timer must not wake the loop";
}

TEST_F(MessageQueueTest, WatchedPipeRunsItsHandlerInsidePeekMessage) {
  Pipe pipe;
  HWND a = NullWindow();
  std::vector<std::string> calls;
  // The handler reads the byte; left in the pipe, it would keep the level-triggered watch
  // reporting. It also posts from inside PeekMessage, so the queue must accept new messages while
  // handlers run.
  ASSERT_TRUE(AddWatch(pipe.ReadEnd(), EPOLLIN, [&](int fd, std::uint32_t events) {
    calls.push_back(std::to_string(fd) + ":" + std::to_string(events));
    PostMessage(a, WM_USER, static_cast<WPARAM>(pipe.Read()), 0);
  }));
  // A descriptor can have one watch; the second call fails and leaves the first handler in place.
  EXPECT_FALSE(AddWatch(pipe.ReadEnd(), EPOLLIN, [](int, std::uint32_t) {}));
  EXPECT_FALSE(QueueReadable());

  pipe.Write('q');
  ASSERT_TRUE(Readable(ReadinessDescriptor(), WatchdogMs));
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE)) << "the handler's message comes in the same call";
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('q'));
  EXPECT_THAT(calls, ElementsAre(std::to_string(pipe.ReadEnd()) + ":" + std::to_string(EPOLLIN)));
  EXPECT_FALSE(QueueReadable());

  // Without interest an outstanding event does not wake the loop; with it back, it does.
  ASSERT_TRUE(ModifyWatch(pipe.ReadEnd(), 0));
  pipe.Write('r');
  // The byte stays unread in the pipe, and restoring the interest below is enough to report it
  // without another write.
  EXPECT_FALSE(QueueReadable());
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  ASSERT_TRUE(ModifyWatch(pipe.ReadEnd(), EPOLLIN));
  ASSERT_TRUE(QueueReadable());
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('r'));

  RemoveWatch(pipe.ReadEnd());
  pipe.Write('s');
  EXPECT_FALSE(QueueReadable());
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  // Only 'q' and 'r' reached the handler; 's' was written after the watch had gone.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_FALSE(ModifyWatch(pipe.ReadEnd(), EPOLLIN));
}

TEST_F(MessageQueueTest, AHandlerMayRemoveAWatchReportedInTheSameBatch) {
  Pipe first, second;
  int calls = 0;
  // Builds a handler that removes the other pipe's watch. Both pipes are readable before the peek,
  // so whichever handler runs first must keep the second from running, even if its event was
  // already collected.
  auto removeTheOther = [&](int Other) {
    return [&calls, Other](int, std::uint32_t) {
      ++calls;
      RemoveWatch(Other);
    };
  };
  ASSERT_TRUE(AddWatch(first.ReadEnd(), EPOLLIN, removeTheOther(second.ReadEnd())));
  ASSERT_TRUE(AddWatch(second.ReadEnd(), EPOLLIN, removeTheOther(first.ReadEnd())));
  first.Write('1');
  second.Write('2');
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  // One call in either order, so the test does not depend on which pipe is reported first.
  EXPECT_EQ(calls, 1);
}

TEST_F(MessageQueueTest, GetMessageRunsIdleHooksThenWaits) {
  HWND a = NullWindow();
  HWND watchdog = NullWindow();
  // GetMessage has no timeout of its own, so this timer supplies a message that ends a stuck wait.
  // Its handle tells it apart from the expected ones.
  ASSERT_EQ(SetTimer(watchdog, 1, WatchdogMs), 1u);

  int idleRuns = 0;
  // Posts on the first run only. GetMessage finds the queue empty, runs the hook and must look at
  // the queue again before it waits.
  int hook = AddIdleHook([&] {
    if (++idleRuns == 1) PostMessage(a, WM_USER, 1, 0);
  });
  MSG msg;
  ASSERT_TRUE(GetMessage(msg, 0));
  EXPECT_EQ(msg.hwnd, a) << "the idle hook's message, before any waiting";
  EXPECT_EQ(idleRuns, 1);
  RemoveIdleHook(hook);

  ASSERT_EQ(SetTimer(a, 2, 10), 2u);
  ASSERT_TRUE(GetMessage(msg, 0));
  EXPECT_EQ(msg.hwnd, a) << "the watchdog fired before the timer";
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(idleRuns, 1);

  Pipe pipe;
  // EPOLLONESHOT disarms the watch after one event, so the handler, which reads a single byte, is
  // not called again.
  ASSERT_TRUE(AddWatch(pipe.ReadEnd(), EPOLLIN | EPOLLONESHOT, [&](int, std::uint32_t) {
    PostMessage(a, WM_USER + 1, static_cast<WPARAM>(pipe.Read()), 0);
  }));
  // Otherwise the 10 ms timer could satisfy the next GetMessage before the pipe does.
  KillTimer(a, 2);
  // The byte may arrive before or during the wait; GetMessage has to return the handler's message
  // in both cases.
  std::thread writer([&] { pipe.Write('w'); });
  ASSERT_TRUE(GetMessage(msg, 0));
  writer.join();
  EXPECT_EQ(msg.message, WM_USER + 1u) << "the watchdog fired before the pipe's message";
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('w'));
}

TEST_F(MessageQueueTest, IdleHooksMayAddAndRemoveHooksWhileTheyRun) {
  std::vector<std::string> ran;
  int second = 0, added = 0;
  // The ids are captured by reference, since the second hook is registered only after this lambda
  // exists. The check on added keeps later runs from registering another hook.
  int first = AddIdleHook([&] {
    ran.push_back("first");
    RemoveIdleHook(second);
    if (!added) added = AddIdleHook([&] { ran.push_back("added"); });
  });
  second = AddIdleHook([&] { ran.push_back("second"); });
  int self = 0;
  self = AddIdleHook([&] {
    ran.push_back("self");
    RemoveIdleHook(self);
  });

  RunIdleHooks();
  // The second hook is removed before its turn and is skipped, while the one added during the run
  // waits for the next.
  EXPECT_THAT(ran, ElementsAre("first", "self"));
  ran.clear();
  RunIdleHooks();
  EXPECT_THAT(ran, ElementsAre("first", "added"));
  RemoveIdleHook(first);
  RemoveIdleHook(added);
  ran.clear();
  RunIdleHooks();
  EXPECT_TRUE(ran.empty());
}

TEST_F(MessageQueueTest, NestedLoopInsideAProcedure) {
  std::vector<std::string> trace;
  HWND victim = 0, outer = 0, created = 0;
  victim = CreateWindow([&](UINT, WPARAM W, LPARAM) -> LRESULT {
    trace.push_back("victim " + std::to_string(W));
    return 0;
  });
  outer = CreateWindow([&](UINT Msg, WPARAM W, LPARAM) -> LRESULT {
    // Messages other than WM_USER reach this branch while the WM_USER call below is still on the
    // stack, so the procedure is entered again from its own nested loop.
    if (Msg != WM_USER) {
      trace.push_back("outer " + std::to_string(W));
      if (W == 2) DestroyWindow(victim);
      return 0;
    }
    trace.push_back("begin");
    PostMessage(outer, WM_USER + 1, 2, 0);
    PostMessage(victim, WM_USER, 4, 0);  // its window dies before it comes up
    created = CreateWindow([&](UINT, WPARAM W2, LPARAM) -> LRESULT {
      trace.push_back("created " + std::to_string(W2));
      return 0;
    });
    PostMessage(created, WM_USER, 3, 0);
    // The nested loop also handles "victim 1", posted before it started. "outer 2" then destroys
    // the victim, so message 4 is dropped, and "created 3" ends the loop.
    bool done = PumpUntil([&] { return trace.back() == "created 3"; });
    trace.push_back(done ? "end" : "watchdog");
    return 0;
  });
  PostMessage(outer, WM_USER, 0, 0);
  PostMessage(victim, WM_USER, 1, 0);

  // By the time the first dispatch returns, the nested loop has drained the queue, so nothing is
  // left for the outer pump.
  ASSERT_TRUE(PumpUntil([&] { return !QueueReadable(); }));
  EXPECT_THAT(trace, ElementsAre("begin", "victim 1", "outer 2", "created 3", "end"));
}

TEST_F(MessageQueueTest, TickCountWrapsAndTimersIgnoreIt) {
  // 0x100 ticks before the 32-bit limit, so the count passes through zero after about 256 ms.
  SetTickCount(0xFFFFFF00u);
  EXPECT_GE(GetTickCount(), 0xFFFFFF00u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WatchdogMs);
  while (GetTickCount() >= 0xFFFFFF00u) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the tick count did not wrap";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LT(GetTickCount(), 1000u);

  HWND a = NullWindow();
  SetTickCount(1'000'000);
  ASSERT_EQ(SetTimer(a, 1, 200), 1u);
  // A million ticks forward would make the 200 ms timer long overdue if its due time were kept in
  // ticks.
  SetTickCount(2'000'000);  // moving the count does not bring the timer forward
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  auto timer = NextMessage();
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->message, WM_TIMER);
  EXPECT_GE(timer->time, 2'000'000u) << "the message carries the tick at which it came due";
  EXPECT_LE(timer->time, GetTickCount());
}

TEST_F(MessageQueueTest, ResetForgetsEverythingButKeepsTheDescriptor) {
  // A caller may have added this descriptor to its own event loop, so a reset has to keep the same
  // number.
  int fd = ReadinessDescriptor();
  HWND a = NullWindow();
  Pipe pipe;
  bool handled = false;
  ASSERT_TRUE(AddWatch(pipe.ReadEnd(), EPOLLIN, [&](int, std::uint32_t) { handled = true; }));
  bool hookRan = false;
  AddIdleHook([&] { hookRan = true; });
  PostMessage(a, WM_USER, 0, 0);
  PostQuitMessage(0);
  SetTimer(a, 1, 10);
  ASSERT_TRUE(Readable(fd));

  ResetMessageQueue();
  EXPECT_EQ(ReadinessDescriptor(), fd);
  EXPECT_FALSE(IsWindow(a));
  // The write comes after the reset: if the old watch had survived, the descriptor would wake or
  // the handler would run.
  pipe.Write('x');
  EXPECT_FALSE(Readable(fd, 50));
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
  RunIdleHooks();
  EXPECT_FALSE(handled);
  EXPECT_FALSE(hookRan);
  // Succeeds only if the reset really dropped the old registration, since a second watch on one
  // descriptor is refused.
  EXPECT_TRUE(AddWatch(pipe.ReadEnd(), EPOLLIN, [](int, std::uint32_t) {}));
}

}  // namespace
