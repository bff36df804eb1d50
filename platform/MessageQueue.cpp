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

Nanoseconds MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanoseconds>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Timer {
  HWND hwnd = 0;
  UINT_PTR id = 0;
  Nanoseconds period = 0;
  Nanoseconds due = 0;
};

struct Watch {
  std::uint32_t generation = 0;  // tells a stale epoll report from the current registration
  std::shared_ptr<const WatchHandler> handler;
};

// The queue's own eventfd and timerfd carry generation 0 in their epoll data; watches start at 1.
std::uint64_t EpollTag(int fd, std::uint32_t generation) {
  return (static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint32_t>(fd);
}

int TagFd(std::uint64_t tag) { return static_cast<int>(static_cast<std::uint32_t>(tag)); }
std::uint32_t TagGeneration(std::uint64_t tag) { return static_cast<std::uint32_t>(tag >> 32); }

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class Queue {
 public:
  Queue() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) ThrowErrno("epoll_create1");
    event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event_ < 0) ThrowErrno("eventfd");
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer_ < 0) ThrowErrno("timerfd_create");
    for (int fd : {event_, timer_}) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = EpollTag(fd, 0);
      if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) < 0) ThrowErrno("epoll_ctl");
    }
  }
  ~Queue() {
    close(timer_);
    close(event_);
    close(epoll_);
  }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  int Epoll() const { return epoll_; }

  void Reset() {
    windows_.clear();
    nextHandle_ = 1;
    posted_.clear();
    quitRequested_ = false;
    timers_.clear();
    for (const auto& [fd, watch] : watches_) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watches_.clear();
    hooks_.clear();
    nextHookId_ = 1;
    tickOffset_ = 0;
    SyncEventSignal();
    ArmTimerFd();
  }

  // Windows.
  HWND CreateWindow(WindowProc proc) {
    while (nextHandle_ == 0 || windows_.count(nextHandle_)) ++nextHandle_;
    HWND hwnd = nextHandle_++;
    windows_[hwnd] = std::make_shared<const WindowProc>(std::move(proc));
    return hwnd;
  }
  bool DestroyWindow(HWND hwnd) {
    if (!windows_.erase(hwnd)) return false;
    auto dead = std::remove_if(timers_.begin(), timers_.end(),
                               [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    if (dead != timers_.end()) {
      timers_.erase(dead, timers_.end());
      ArmTimerFd();
    }
    return true;
  }
  bool IsWindow(HWND hwnd) const { return hwnd != 0 && windows_.count(hwnd); }

  std::shared_ptr<const WindowProc> Procedure(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
  }

  // Posting.
  void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    posted_.push_back(MSG{hwnd, msg, wParam, lParam, Tick()});
    SyncEventSignal();
  }
  void RequestQuit(int exitCode) {
    quitRequested_ = true;
    quitCode_ = exitCode;
    quitTime_ = Tick();
    SyncEventSignal();
  }

  // Taking messages.
  bool Peek(MSG& msg, HWND hwndFilter, UINT removeFlags) {
    WaitAndHandle(0);
    bool remove = (removeFlags & PM_REMOVE) != 0;
    bool found = TakePosted(msg, hwndFilter, remove) || TakeQuit(msg, hwndFilter, remove) ||
                 TakeTimer(msg, hwndFilter, remove);
    SyncEventSignal();
    return found;
  }

  // Waits for the epoll set (timeoutMs -1: until something is ready) and runs the handlers of
  // the watched descriptors it reports. Handling the reports here, rather than polling again
  // later, keeps edge-triggered and one-shot watches from losing their event.
  void WaitAndHandle(int timeoutMs) {
    epoll_event events[32];
    int n;
    do {
      n = epoll_wait(epoll_, events, 32, timeoutMs);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
      std::uint32_t generation = TagGeneration(events[i].data.u64);
      if (generation == 0) continue;  // the queue's own descriptors; its state is kept in memory
      int fd = TagFd(events[i].data.u64);
      auto it = watches_.find(fd);
      // An earlier handler of this batch may have removed or replaced the watch.
      if (it == watches_.end() || it->second.generation != generation) continue;
      std::shared_ptr<const WatchHandler> handler = it->second.handler;
      (*handler)(fd, events[i].events);
    }
  }

  // Timers.
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
    if (!IsWindow(hwnd) || elapseMs == 0) return 0;
    Nanoseconds period = static_cast<Nanoseconds>(elapseMs) * 1'000'000;
    Nanoseconds due = MonotonicNow() + period;
    auto it = FindTimer(hwnd, id);
    if (it != timers_.end()) {
      it->period = period;
      it->due = due;
    } else {
      timers_.push_back(Timer{hwnd, id, period, due});
    }
    ArmTimerFd();
    return id;
  }
  bool KillTimer(HWND hwnd, UINT_PTR id) {
    auto it = FindTimer(hwnd, id);
    if (it == timers_.end()) return false;
    timers_.erase(it);
    ArmTimerFd();
    return true;
  }

  // Tick count.
  DWORD Tick() const { return TickAt(MonotonicNow()); }
  void SetTick(DWORD value) { tickOffset_ = value - MonotonicMs(MonotonicNow()); }

  // Watches.
  bool AddWatch(int fd, std::uint32_t events, WatchHandler handler) {
    if (fd < 0 || watches_.count(fd)) return false;
    std::uint32_t generation = nextGeneration_++;
    if (nextGeneration_ == 0) nextGeneration_ = 1;
    if (!EpollControl(EPOLL_CTL_ADD, fd, events, generation)) return false;
    watches_[fd] = Watch{generation, std::make_shared<const WatchHandler>(std::move(handler))};
    return true;
  }
  bool ModifyWatch(int fd, std::uint32_t events) {
    auto it = watches_.find(fd);
    return it != watches_.end() && EpollControl(EPOLL_CTL_MOD, fd, events, it->second.generation);
  }
  void RemoveWatch(int fd) {
    if (!watches_.erase(fd)) return;
    // The descriptor may already be closed, which took it out of the set by itself.
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  }

  // Idle hooks.
  int AddIdleHook(std::function<void()> hook) {
    int id = nextHookId_++;
    hooks_[id] = std::make_shared<const std::function<void()>>(std::move(hook));
    return id;
  }
  void RemoveIdleHook(int id) { hooks_.erase(id); }
  void RunIdleHooks() {
    // A hook may add or remove hooks: run those present at the start and still present when
    // their turn comes.
    std::vector<int> ids;
    ids.reserve(hooks_.size());
    for (const auto& [id, hook] : hooks_) ids.push_back(id);
    for (int id : ids) {
      auto it = hooks_.find(id);
      if (it == hooks_.end()) continue;
      std::shared_ptr<const std::function<void()>> hook = it->second;
      (*hook)();
    }
  }

 private:
  static std::uint32_t MonotonicMs(Nanoseconds ns) {
    return static_cast<std::uint32_t>(ns / 1'000'000);
  }
  DWORD TickAt(Nanoseconds ns) const { return MonotonicMs(ns) + tickOffset_; }

  bool Matches(HWND hwnd, HWND hwndFilter) const { return hwndFilter == 0 || hwnd == hwndFilter; }

  bool TakePosted(MSG& msg, HWND hwndFilter, bool remove) {
    for (auto it = posted_.begin(); it != posted_.end();) {
      if (it->hwnd != 0 && !windows_.count(it->hwnd)) {
        it = posted_.erase(it);  // its window is gone: nobody may receive it
        continue;
      }
      if (Matches(it->hwnd, hwndFilter)) {
        msg = *it;
        if (remove) posted_.erase(it);
        return true;
      }
      ++it;
    }
    return false;
  }

  bool TakeQuit(MSG& msg, HWND hwndFilter, bool remove) {
    if (!quitRequested_ || hwndFilter != 0) return false;
    msg = MSG{0, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, quitTime_};
    if (remove) quitRequested_ = false;
    return true;
  }

  bool TakeTimer(MSG& msg, HWND hwndFilter, bool remove) {
    Nanoseconds now = MonotonicNow();
    auto earliest = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->due > now || !Matches(it->hwnd, hwndFilter)) continue;
      if (earliest == timers_.end() || it->due < earliest->due) earliest = it;
    }
    if (earliest == timers_.end()) return false;
    msg = MSG{earliest->hwnd, WM_TIMER, earliest->id, 0, TickAt(earliest->due)};
    if (remove) {
      // Once per period however late: the periods missed meanwhile are not made up.
      earliest->due = now + earliest->period;
      ArmTimerFd();
    }
    return true;
  }

  std::vector<Timer>::iterator FindTimer(HWND hwnd, UINT_PTR id) {
    return std::find_if(timers_.begin(), timers_.end(),
                        [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  }

  // The eventfd is signalled exactly while a posted message or a quit request waits, so that the
  // readiness descriptor does not stay readable once everything has been taken.
  void SyncEventSignal() {
    bool waiting = !posted_.empty() || quitRequested_;
    if (waiting == eventSignalled_) return;
    std::uint64_t count = 1;
    if (waiting) {
      if (write(event_, &count, sizeof count) != sizeof count) ThrowErrno("eventfd write");
    } else if (read(event_, &count, sizeof count) < 0 && errno != EAGAIN) {
      ThrowErrno("eventfd read");
    }
    eventSignalled_ = waiting;
  }

  // The timerfd expires at the earliest due timer (at once when one is already due) and is
  // cleared first, so it is readable only while a timer is due.
  void ArmTimerFd() {
    std::uint64_t expirations = 0;
    if (read(timer_, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
      ThrowErrno("timerfd read");
    itimerspec expiry{};
    if (!timers_.empty()) {
      Nanoseconds due = std::min_element(timers_.begin(), timers_.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; })
                            ->due;
      expiry.it_value.tv_sec = due / 1'000'000'000;
      expiry.it_value.tv_nsec = due % 1'000'000'000;
    }
    if (timerfd_settime(timer_, TFD_TIMER_ABSTIME, &expiry, nullptr) < 0) ThrowErrno("timerfd_settime");
  }

  bool EpollControl(int op, int fd, std::uint32_t events, std::uint32_t generation) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = EpollTag(fd, generation);
    return epoll_ctl(epoll_, op, fd, &ev) == 0;
  }

  int epoll_ = -1;
  int event_ = -1;
  int timer_ = -1;
  bool eventSignalled_ = false;

  std::map<HWND, std::shared_ptr<const WindowProc>> windows_;
  HWND nextHandle_ = 1;

  std::deque<MSG> posted_;
  bool quitRequested_ = false;
  int quitCode_ = 0;
  DWORD quitTime_ = 0;

  std::vector<Timer> timers_;
  std::uint32_t tickOffset_ = 0;

  std::map<int, Watch> watches_;
  std::uint32_t nextGeneration_ = 1;

  std::map<int, std::shared_ptr<const std::function<void()>>> hooks_;
  int nextHookId_ = 1;
};

Queue& ThisQueue() {
  thread_local Queue queue;
  return queue;
}

}  // namespace

HWND CreateWindow(WindowProc proc) { return ThisQueue().CreateWindow(std::move(proc)); }
bool DestroyWindow(HWND hwnd) { return ThisQueue().DestroyWindow(hwnd); }
bool IsWindow(HWND hwnd) { return ThisQueue().IsWindow(hwnd); }

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& queue = ThisQueue();
  if (hwnd != 0 && !queue.IsWindow(hwnd)) return false;
  queue.Post(hwnd, msg, wParam, lParam);
  return true;
}

bool PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  ThisQueue().Post(0, msg, wParam, lParam);
  return true;
}

void PostQuitMessage(int exitCode) { ThisQueue().RequestQuit(exitCode); }

bool PeekMessage(MSG& msg, HWND hwndFilter, UINT removeFlags) {
  return ThisQueue().Peek(msg, hwndFilter, removeFlags);
}

bool GetMessage(MSG& msg, HWND hwndFilter) {
  Queue& queue = ThisQueue();
  while (!queue.Peek(msg, hwndFilter, PM_REMOVE)) {
    queue.RunIdleHooks();
    queue.WaitAndHandle(-1);
  }
  return msg.message != WM_QUIT;
}

void TranslateMessage(const MSG&) {}

LRESULT DispatchMessage(const MSG& msg) {
  if (msg.hwnd == 0) return 0;
  return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Held by a shared pointer so that the procedure may destroy its own window while it runs.
  std::shared_ptr<const WindowProc> proc = ThisQueue().Procedure(hwnd);
  if (!proc || !*proc) return 0;
  return (*proc)(msg, wParam, lParam);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
  return ThisQueue().SetTimer(hwnd, id, elapseMs);
}
bool KillTimer(HWND hwnd, UINT_PTR id) { return ThisQueue().KillTimer(hwnd, id); }

DWORD GetTickCount() { return ThisQueue().Tick(); }
void SetTickCount(DWORD value) { ThisQueue().SetTick(value); }

int ReadinessDescriptor() { return ThisQueue().Epoll(); }

bool AddWatch(int fd, std::uint32_t epollEvents, WatchHandler handler) {
  return ThisQueue().AddWatch(fd, epollEvents, std::move(handler));
}
bool ModifyWatch(int fd, std::uint32_t epollEvents) { return ThisQueue().ModifyWatch(fd, epollEvents); }
void RemoveWatch(int fd) { ThisQueue().RemoveWatch(fd); }

int AddIdleHook(std::function<void()> hook) { return ThisQueue().AddIdleHook(std::move(hook)); }
void RemoveIdleHook(int id) { ThisQueue().RemoveIdleHook(id); }
void RunIdleHooks() { ThisQueue().RunIdleHooks(); }

void ResetMessageQueue() { ThisQueue().Reset(); }

}  // namespace platform
