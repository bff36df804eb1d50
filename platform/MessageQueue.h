#pragma once
// The window message queue of the GUI thread: message-only windows with a procedure, posted
// messages, timers, a wrapping millisecond tick count and one descriptor that is readable whenever
// something waits. The network components are driven by this queue alone; the window's Qt loop
// watches ReadinessDescriptor() and dispatches what is waiting.

#include <cstdint>
#include <functional>

namespace platform {

using HWND = std::uint32_t;  // 0 is "no window" (a thread message)
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD = std::uint32_t;

using WindowProc = std::function<LRESULT(UINT Msg, WPARAM WParam, LPARAM LParam)>;

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // tick count when the message was posted or the timer came due
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// PeekMessage removal flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Windows. A window is a handle with a procedure; messages for a destroyed window are dropped
// when they come up, and its timers die with it.
HWND CreateWindow(WindowProc Proc);
bool DestroyWindow(HWND Hwnd);
bool IsWindow(HWND Hwnd);

// Posting. FIFO; PostMessage to a handle that is not a window fails (returns false).
bool PostMessage(HWND Hwnd, UINT Msg, WPARAM WParam, LPARAM LParam);
bool PostThreadMessage(UINT Msg, WPARAM WParam, LPARAM LParam);
void PostQuitMessage(int ExitCode);

// Taking messages. Posted messages come first, in order; a quit request comes when nothing is
// posted; WM_TIMER only when neither waits. hwndFilter 0 takes messages for every window.
bool PeekMessage(MSG& Msg, HWND HwndFilter, UINT RemoveFlags);
// Blocks until a message waits; false when it is WM_QUIT.
bool GetMessage(MSG& Msg, HWND HwndFilter);
void TranslateMessage(const MSG& Msg);
LRESULT DispatchMessage(const MSG& Msg);
// Calls the procedure at once (no queue).
LRESULT SendMessage(HWND Hwnd, UINT Msg, WPARAM WParam, LPARAM LParam);

// Timers. A timer posts WM_TIMER (wParam = id) at most once per period however late the queue
// is. SetTimer returns the id, or 0 when hwnd is not a window or elapse is 0.
UINT_PTR SetTimer(HWND Hwnd, UINT_PTR Id, UINT ElapseMs);
bool KillTimer(HWND Hwnd, UINT_PTR Id);

// Milliseconds since start, wrapping at 2^32. Tests move it with SetTickCount; it keeps running
// from the value set.
DWORD GetTickCount();
void SetTickCount(DWORD Value);

// The descriptor that is readable while a posted message, a due timer or a watched descriptor's
// event waits. It stays readable until PeekMessage has taken everything that waits.
int ReadinessDescriptor();

// Watched descriptors (the socket library registers its sockets here). The handler runs inside
// PeekMessage/GetMessage when epoll reports the events; it usually posts a message and changes
// the interest with ModifyWatch so that an outstanding event does not wake the loop again.
using WatchHandler = std::function<void(int Fd, std::uint32_t EpollEvents)>;
bool AddWatch(int Fd, std::uint32_t EpollEvents, WatchHandler Handler);
bool ModifyWatch(int Fd, std::uint32_t EpollEvents);
void RemoveWatch(int Fd);

// Work that must run before the queue waits or hands control back to its caller's loop (the
// socket library flushes its send buffers here). Returns an id for RemoveIdleHook.
int AddIdleHook(std::function<void()> Hook);
void RemoveIdleHook(int Id);
// Runs the idle hooks now (the window's loop calls it when PeekMessage found nothing).
void RunIdleHooks();

// Forgets every window, message, timer, watch and hook of this thread's queue (tests).
void ResetMessageQueue();

}  // namespace platform
