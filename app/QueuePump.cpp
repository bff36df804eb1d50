/*
 * A socket notifier on the queue's descriptor calls Pump, which empties the queue in one go and
 * then runs the idle hooks.
 */
#include "app/QueuePump.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/MessageQueue.h"

namespace ip {

TQueuePump::TQueuePump(QObject* Parent)
    : QObject(Parent),
      FNotifier(new QSocketNotifier(platform::ReadinessDescriptor(), QSocketNotifier::Read, this)) {
  connect(FNotifier, &QSocketNotifier::activated, this, &TQueuePump::Pump);
}

void TQueuePump::Pump() {
  platform::MSG msg;
  while (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
    if (msg.message == platform::WM_QUIT) {
      // The exit code travels in wParam. Messages behind the quit stay queued, but the idle hooks
      // still run.
      QCoreApplication::exit(static_cast<int>(msg.wParam));
      break;
    }
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
  platform::RunIdleHooks();
}

}  // namespace ip
