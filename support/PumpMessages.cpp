// One turn of the GUI thread's message loop, for code that runs long inside a handler.

#include "platform/MessageQueue.h"
#include "support/IpUtils.h"

namespace ip {

std::uint32_t PumpMessages() {
  platform::MSG msg;
  if (!platform::PeekMessage(msg, 0, platform::PM_REMOVE)) return 0;
  if (msg.message == platform::WM_QUIT) {
    // Put the request back so the application's own loop still ends.
    platform::PostQuitMessage(static_cast<int>(msg.wParam));
  } else {
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
  return ((msg.hwnd & 0xFFFFu) << 16) | (msg.message & 0xFFFFu);
}

}  // namespace ip
