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
  platform::MSG Msg;
  while (platform::PeekMessage(Msg, 0, platform::PM_REMOVE)) {
    if (Msg.message == platform::WM_QUIT) {
      QCoreApplication::exit(static_cast<int>(Msg.wParam));
      break;
    }
    platform::TranslateMessage(Msg);
    platform::DispatchMessage(Msg);
  }
  platform::RunIdleHooks();
}

}  // namespace ip
