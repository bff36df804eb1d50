/*
 * Gives each thread its own message queue in the style of Win32, with windows, posted messages,
 * timers, descriptor watches and idle hooks behind a single epoll descriptor. The free functions
 * at the end forward to the calling thread's queue. Taking a message first runs the handlers of
 * ready watches, then looks at posted messages, the quit request and due timers, in that order.
 * That state lives in memory; an eventfd and a timerfd only mirror it into the epoll set, so code
 * that changes it must call SyncEventSignal or ArmTimerFd afterwards.
 */
#include "platform/MessageQueue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

namespace platform {

namespace {

using Nanoseconds = std::int64_t;

// The timerfd is created on the same clock, so these values can be handed to it as absolute times,
// and setting the wall clock does not move a timer.
Nanoseconds MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanoseconds>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Identified by window and Id together, so two windows may use the same Id. Due is an absolute
// MonotonicNow() time.
struct Timer {
  HWND hwnd = 0;
  UINT_PTR Id = 0;
  Nanoseconds Period = 0;
  Nanoseconds Due = 0;
};

struct Watch {
  std::uint32_t Generation = 0;  // tells a stale epoll report from the current registration
  std::shared_ptr<const WatchHandler> Handler;
};

// The queue's own eventfd and timerfd carry generation 0 in their epoll data; watches start at 1.
std::uint64_t EpollTag(int Fd, std::uint32_t Generation) {
  // Descriptor 5 with generation 3 becomes 0x0000000300000005. The descriptor is narrowed to 32
  // unsigned bits first so that sign extension cannot spill into the generation.
  return (static_cast<std::uint64_t>(Generation) << 32) | static_cast<std::uint32_t>(Fd);
}

int TagFd(std::uint64_t Tag) { return static_cast<int>(static_cast<std::uint32_t>(Tag)); }
std::uint32_t TagGeneration(std::uint64_t Tag) { return static_cast<std::uint32_t>(Tag >> 32); }

// Reads errno, so it must directly follow the failed call.
[[noreturn]] void ThrowErrno(const char* What) {
  throw std::system_error(errno, std::generic_category(), What);
}

// Holds no lock: ThisQueue() hands each thread its own instance. Window handles, timers and
// watches therefore mean something only on the thread that made them.
class Queue {
 public:
  Queue() {
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0) ThrowErrno("epoll_create1");
    FEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FEvent < 0) ThrowErrno("eventfd");
    FTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (FTimer < 0) ThrowErrno("timerfd_create");
    for (int fd : {FEvent, FTimer}) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = EpollTag(fd, 0);
      if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev) < 0) ThrowErrno("epoll_ctl");
    }
  }
  ~Queue() {
    close(FTimer);
    close(FEvent);
    close(FEpoll);
  }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  int Epoll() const { return FEpoll; }

  // Returns the queue to its starting state but lets FNextGeneration run on. If a handler calls
  // this, reports left in the current batch then cannot match a watch registered afterwards.
  void Reset() {
    FWindows.clear();
    FNextHandle = 1;
    FPosted.clear();
    FQuitRequested = false;
    FTimers.clear();
    for (const auto& [fd, watch] : FWatches) epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
    FWatches.clear();
    FHooks.clear();
    FNextHookId = 1;
    FTickOffset = 0;
    SyncEventSignal();
    ArmTimerFd();
  }

  // Windows.
  HWND CreateWindow(WindowProc Proc) {
    while (FNextHandle == 0 || FWindows.count(FNextHandle)) ++FNextHandle;
    // Zero means "no window", so the loop above skips it along with handles in use. Counting on
    // instead of reusing a freed handle keeps messages still queued for a destroyed window from
    // reaching a new one.
    HWND hwnd = FNextHandle++;
    FWindows[hwnd] = std::make_shared<const WindowProc>(std::move(Proc));
    return hwnd;
  }
  // Drops the window's timers at once. Its posted messages stay queued until TakePosted comes
  // across them and discards them.
  bool DestroyWindow(HWND Hwnd) {
    if (!FWindows.erase(Hwnd)) return false;
    auto dead = std::remove_if(FTimers.begin(), FTimers.end(),
                               [Hwnd](const Timer& T) { return T.hwnd == Hwnd; });
    if (dead != FTimers.end()) {
      FTimers.erase(dead, FTimers.end());
      ArmTimerFd();
    }
    return true;
  }
  bool IsWindow(HWND Hwnd) const { return Hwnd != 0 && FWindows.count(Hwnd); }

  // Hands out shared ownership, so the procedure outlives a DestroyWindow made while it runs. Null
  // for an unknown window.
  std::shared_ptr<const WindowProc> Procedure(HWND Hwnd) const {
    auto it = FWindows.find(Hwnd);
    return it == FWindows.end() ? nullptr : it->second;
  }

  // Posting.
  void Post(HWND Hwnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    FPosted.push_back(MSG{Hwnd, Msg, WParam, LParam, Tick()});
    SyncEventSignal();
  }
  // Kept as a flag rather than queued, so messages already posted, and those posted later, are
  // delivered first. A second request before delivery replaces the exit code and time.
  void RequestQuit(int ExitCode) {
    FQuitRequested = true;
    FQuitCode = ExitCode;
    FQuitTime = Tick();
    SyncEventSignal();
  }

  // Taking messages.
  bool Peek(MSG& Msg, HWND HwndFilter, UINT RemoveFlags) {
    // Polls without waiting, so a message posted by a watch handler can be returned by this same
    // call.
    WaitAndHandle(0);
    bool remove = (RemoveFlags & PM_REMOVE) != 0;
    bool found = TakePosted(Msg, HwndFilter, remove) || TakeQuit(Msg, HwndFilter, remove) ||
                 TakeTimer(Msg, HwndFilter, remove);
    // Needed even when nothing was found or removed by request, because TakePosted may have
    // discarded messages of destroyed windows.
    SyncEventSignal();
    return found;
  }

  // Waits for the epoll set (timeoutMs -1: until something is ready) and runs the handlers of
  // the watched descriptors it reports. Handling the reports here, rather than polling again
  // later, keeps edge-triggered and one-shot watches from losing their event.
  void WaitAndHandle(int TimeoutMs) {
    // At most 32 reports are taken per call; further ready descriptors are reported by a later
    // wait.
    epoll_event events[32];
    int n;
    do {
      n = epoll_wait(FEpoll, events, 32, TimeoutMs);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
      std::uint32_t generation = TagGeneration(events[i].data.u64);
      if (generation == 0) continue;  // the queue's own descriptors; its state is kept in memory
      int fd = TagFd(events[i].data.u64);
      auto it = FWatches.find(fd);
      // An earlier handler of this batch may have removed or replaced the watch.
      if (it == FWatches.end() || it->second.Generation != generation) continue;
      // The copy keeps the handler alive if it removes its own watch while running.
      std::shared_ptr<const WatchHandler> handler = it->second.Handler;
      (*handler)(fd, events[i].events);
    }
  }

  // Timers.
  UINT_PTR SetTimer(HWND Hwnd, UINT_PTR Id, UINT ElapseMs) {
    // Zero reports failure: the window is unknown or the interval is zero. Setting an existing
    // timer again replaces its period and restarts it from now.
    if (!IsWindow(Hwnd) || ElapseMs == 0) return 0;
    // Widened before multiplying, as 5000 ms is already 5,000,000,000 ns and exceeds 32 bits.
    Nanoseconds period = static_cast<Nanoseconds>(ElapseMs) * 1'000'000;
    Nanoseconds due = MonotonicNow() + period;
    auto it = FindTimer(Hwnd, Id);
    if (it != FTimers.end()) {
      it->Period = period;
      it->Due = due;
    } else {
      FTimers.push_back(Timer{Hwnd, Id, period, due});
    }
    ArmTimerFd();
    return Id;
  }
  bool KillTimer(HWND Hwnd, UINT_PTR Id) {
    auto it = FindTimer(Hwnd, Id);
    if (it == FTimers.end()) return false;
    FTimers.erase(it);
    // The erased timer may have been the one the timerfd was set for.
    ArmTimerFd();
    return true;
  }

  // Tick count.
  DWORD Tick() const { return TickAt(MonotonicNow()); }
  // Stores the difference modulo 2^32. With the clock at 5000 ms, SetTick(100) stores 4294962396,
  // and at 5250 ms Tick() gives 350. Timers compare raw clock times and are not affected.
  void SetTick(DWORD Value) { FTickOffset = Value - MonotonicMs(MonotonicNow()); }

  // Watches.
  bool AddWatch(int Fd, std::uint32_t Events, WatchHandler Handler) {
    // One watch per descriptor number. A descriptor closed without RemoveWatch still counts as
    // watched here, so its number is refused when it is used again.
    if (Fd < 0 || FWatches.count(Fd)) return false;
    std::uint32_t generation = FNextGeneration++;
    // On wrapping, 0 is skipped because it marks the queue's own descriptors.
    if (FNextGeneration == 0) FNextGeneration = 1;
    // Registered with epoll before it is recorded, so a refusal leaves no entry behind.
    if (!EpollControl(EPOLL_CTL_ADD, Fd, Events, generation)) return false;
    FWatches[Fd] = Watch{generation, std::make_shared<const WatchHandler>(std::move(Handler))};
    return true;
  }
  // Keeps the generation, so reports already fetched for this watch stay valid. It also rearms a
  // one-shot watch that has fired.
  bool ModifyWatch(int Fd, std::uint32_t Events) {
    auto it = FWatches.find(Fd);
    return it != FWatches.end() && EpollControl(EPOLL_CTL_MOD, Fd, Events, it->second.Generation);
  }
  void RemoveWatch(int Fd) {
    // Once the entry is gone, WaitAndHandle skips any report for it left in the current batch.
    if (!FWatches.erase(Fd)) return;
    // The descriptor may already be closed, which took it out of the set by itself.
    epoll_ctl(FEpoll, EPOLL_CTL_DEL, Fd, nullptr);
  }

  // Idle hooks.
  int AddIdleHook(std::function<void()> Hook) {
    // Ids rise and the map is sorted by them, so hooks run in the order they were added.
    int id = FNextHookId++;
    FHooks[id] = std::make_shared<const std::function<void()>>(std::move(Hook));
    return id;
  }
  void RemoveIdleHook(int Id) { FHooks.erase(Id); }
  void RunIdleHooks() {
    // A hook may add or remove hooks: run those present at the start and still present when
    // their turn comes.
    std::vector<int> ids;
    ids.reserve(FHooks.size());
    for (const auto& [id, hook] : FHooks) ids.push_back(id);
    for (int id : ids) {
      auto it = FHooks.find(id);
      if (it == FHooks.end()) continue;
      // The copy lets a hook remove itself while it runs.
      std::shared_ptr<const std::function<void()>> hook = it->second;
      (*hook)();
    }
  }

 private:
  static std::uint32_t MonotonicMs(Nanoseconds Ns) {
    // Keeps the low 32 bits, so the count wraps after 4294967296 ms, about 49.7 days.
    return static_cast<std::uint32_t>(Ns / 1'000'000);
  }
  DWORD TickAt(Nanoseconds Ns) const { return MonotonicMs(Ns) + FTickOffset; }

  // A filter of 0 accepts everything, including thread messages; any other filter leaves out
  // messages that have no window.
  bool Matches(HWND Hwnd, HWND HwndFilter) const { return HwndFilter == 0 || Hwnd == HwndFilter; }

  // Takes the oldest match and leaves the others in order: with messages queued for windows 1 and
  // 2, a filter of 2 returns the second and keeps the first. Messages of destroyed windows met on
  // the way are erased even when Remove is false.
  bool TakePosted(MSG& Msg, HWND HwndFilter, bool Remove) {
    for (auto it = FPosted.begin(); it != FPosted.end();) {
      if (it->hwnd != 0 && !FWindows.count(it->hwnd)) {
        it = FPosted.erase(it);  // its window is gone: nobody may receive it
        continue;
      }
      if (Matches(it->hwnd, HwndFilter)) {
        Msg = *it;
        if (Remove) FPosted.erase(it);
        return true;
      }
      ++it;
    }
    return false;
  }

  bool TakeQuit(MSG& Msg, HWND HwndFilter, bool Remove) {
    // The quit request belongs to no window, so a filtered call leaves it waiting.
    if (!FQuitRequested || HwndFilter != 0) return false;
    Msg = MSG{0, WM_QUIT, static_cast<WPARAM>(FQuitCode), 0, FQuitTime};
    if (Remove) FQuitRequested = false;
    return true;
  }

  // Picks the matching timer that has been due longest; on a tie, the one set first. Without
  // Remove the timer stays due and is found again.
  bool TakeTimer(MSG& Msg, HWND HwndFilter, bool Remove) {
    Nanoseconds now = MonotonicNow();
    auto earliest = FTimers.end();
    for (auto it = FTimers.begin(); it != FTimers.end(); ++it) {
      if (it->Due > now || !Matches(it->hwnd, HwndFilter)) continue;
      if (earliest == FTimers.end() || it->Due < earliest->Due) earliest = it;
    }
    if (earliest == FTimers.end()) return false;
    // Stamped with the time the timer fell due, not the time it was taken.
    Msg = MSG{earliest->hwnd, WM_TIMER, earliest->Id, 0, TickAt(earliest->Due)};
    if (Remove) {
      // Once per period however late: the periods missed meanwhile are not made up.
      earliest->Due = now + earliest->Period;
      // A 100 ms timer due at 1000 ms and taken at 1350 ms is next due at 1450 ms, and the timerfd
      // has to learn of that.
      ArmTimerFd();
    }
    return true;
  }

  std::vector<Timer>::iterator FindTimer(HWND Hwnd, UINT_PTR Id) {
    return std::find_if(FTimers.begin(), FTimers.end(),
                        [&](const Timer& T) { return T.hwnd == Hwnd && T.Id == Id; });
  }

  // The eventfd is signalled exactly while a posted message or a quit request waits, so that the
  // readiness descriptor does not stay readable once everything has been taken.
  void SyncEventSignal() {
    bool waiting = !FPosted.empty() || FQuitRequested;
    // Spares a system call when the descriptor already shows the right state.
    if (waiting == FEventSignalled) return;
    // Writing makes the eventfd's counter nonzero and so readable; the read resets it to 0.
    std::uint64_t count = 1;
    if (waiting) {
      if (write(FEvent, &count, sizeof count) != sizeof count) ThrowErrno("eventfd write");
    } else if (read(FEvent, &count, sizeof count) < 0 && errno != EAGAIN) {
      ThrowErrno("eventfd read");
    }
    FEventSignalled = waiting;
  }

  // The timerfd expires at the earliest due timer (at once when one is already due) and is
  // cleared first, so it is readable only while a timer is due.
  void ArmTimerFd() {
    std::uint64_t expirations = 0;
    if (read(FTimer, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
      ThrowErrno("timerfd read");
    // Left all zero, this disarms the timerfd, which is what an empty timer list needs. The
    // interval stays zero in either case: it expires once, and TakeTimer rearms it for the next
    // period.
    itimerspec expiry{};
    if (!FTimers.empty()) {
      Nanoseconds due =
          std::min_element(FTimers.begin(), FTimers.end(), [](const Timer& A, const Timer& B) {
            return A.Due < B.Due;
          })->Due;
      // A due time of 2,500,000,000 ns becomes 2 s and 500,000,000 ns.
      expiry.it_value.tv_sec = due / 1'000'000'000;
      expiry.it_value.tv_nsec = due % 1'000'000'000;
    }
    if (timerfd_settime(FTimer, TFD_TIMER_ABSTIME, &expiry, nullptr) < 0)
      ThrowErrno("timerfd_settime");
  }

  bool EpollControl(int Op, int Fd, std::uint32_t Events, std::uint32_t Generation) {
    epoll_event ev{};
    ev.events = Events;
    ev.data.u64 = EpollTag(Fd, Generation);
    return epoll_ctl(FEpoll, Op, Fd, &ev) == 0;
  }

  int FEpoll = -1;
  int FEvent = -1;
  int FTimer = -1;
  // What was last written to the eventfd; SyncEventSignal updates it only after the write or read
  // has succeeded.
  bool FEventSignalled = false;

  std::map<HWND, std::shared_ptr<const WindowProc>> FWindows;
  HWND FNextHandle = 1;

  std::deque<MSG> FPosted;
  bool FQuitRequested = false;
  int FQuitCode = 0;
  DWORD FQuitTime = 0;

  std::vector<Timer> FTimers;
  // Added to the millisecond clock modulo 2^32; 0 until SetTick is called.
  std::uint32_t FTickOffset = 0;

  std::map<int, Watch> FWatches;
  std::uint32_t FNextGeneration = 1;

  std::map<int, std::shared_ptr<const std::function<void()>>> FHooks;
  int FNextHookId = 1;
};

// Built at a thread's first call and closed when that thread ends. If the constructor throws, the
// thread's next call tries again.
Queue& ThisQueue() {
  thread_local Queue queue;
  return queue;
}

}  // namespace

HWND CreateWindow(WindowProc Proc) { return ThisQueue().CreateWindow(std::move(Proc)); }
bool DestroyWindow(HWND Hwnd) { return ThisQueue().DestroyWindow(Hwnd); }
bool IsWindow(HWND Hwnd) { return ThisQueue().IsWindow(Hwnd); }

// Window 0 posts a message for the thread itself. The message goes to the calling thread's queue,
// so a window made on another thread is unknown here and gives false.
bool PostMessage(HWND Hwnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  Queue& queue = ThisQueue();
  if (Hwnd != 0 && !queue.IsWindow(Hwnd)) return false;
  queue.Post(Hwnd, Msg, WParam, LParam);
  return true;
}

bool PostThreadMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  ThisQueue().Post(0, Msg, WParam, LParam);
  return true;
}

void PostQuitMessage(int ExitCode) { ThisQueue().RequestQuit(ExitCode); }

bool PeekMessage(MSG& Msg, HWND HwndFilter, UINT RemoveFlags) {
  return ThisQueue().Peek(Msg, HwndFilter, RemoveFlags);
}

// Blocks until a message matches, running the idle hooks once before each wait. A hook that posts
// a message signals the eventfd, so the wait after it returns at once. The result is false only
// for WM_QUIT, which ends the usual loop.
bool GetMessage(MSG& Msg, HWND HwndFilter) {
  Queue& queue = ThisQueue();
  while (!queue.Peek(Msg, HwndFilter, PM_REMOVE)) {
    queue.RunIdleHooks();
    queue.WaitAndHandle(-1);
  }
  return Msg.message != WM_QUIT;
}

void TranslateMessage(const MSG&) {}

// Thread messages have no procedure to go to and yield 0. Timer messages reach the window's
// procedure like any other.
LRESULT DispatchMessage(const MSG& Msg) {
  if (Msg.hwnd == 0) return 0;
  return SendMessage(Msg.hwnd, Msg.message, Msg.wParam, Msg.lParam);
}

// Calls the procedure directly, ahead of anything queued. An unknown window or an empty procedure
// yields 0.
LRESULT SendMessage(HWND Hwnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // Held by a shared pointer so that the procedure may destroy its own window while it runs.
  std::shared_ptr<const WindowProc> proc = ThisQueue().Procedure(Hwnd);
  if (!proc || !*proc) return 0;
  return (*proc)(Msg, WParam, LParam);
}

UINT_PTR SetTimer(HWND Hwnd, UINT_PTR Id, UINT ElapseMs) {
  return ThisQueue().SetTimer(Hwnd, Id, ElapseMs);
}
bool KillTimer(HWND Hwnd, UINT_PTR Id) { return ThisQueue().KillTimer(Hwnd, Id); }

DWORD GetTickCount() { return ThisQueue().Tick(); }
void SetTickCount(DWORD Value) { ThisQueue().SetTick(Value); }

// For waiting in an outer event loop: it becomes readable when a message, timer or watch needs
// attention, and PeekMessage then handles it. The queue owns the descriptor, so callers must not
// close it.
int ReadinessDescriptor() { return ThisQueue().Epoll(); }

bool AddWatch(int Fd, std::uint32_t EpollEvents, WatchHandler Handler) {
  return ThisQueue().AddWatch(Fd, EpollEvents, std::move(Handler));
}
bool ModifyWatch(int Fd, std::uint32_t EpollEvents) {
  return ThisQueue().ModifyWatch(Fd, EpollEvents);
}
void RemoveWatch(int Fd) { ThisQueue().RemoveWatch(Fd); }

int AddIdleHook(std::function<void()> Hook) { return ThisQueue().AddIdleHook(std::move(Hook)); }
void RemoveIdleHook(int Id) { ThisQueue().RemoveIdleHook(Id); }
void RunIdleHooks() { ThisQueue().RunIdleHooks(); }

void ResetMessageQueue() { ThisQueue().Reset(); }

}  // namespace platform
