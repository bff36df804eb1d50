#pragma once
// Drives the platform message queue from Qt's loop, including the nested loop of every modal
// box: whenever the queue's readiness descriptor becomes readable, every waiting message is
// taken and dispatched, then the idle hooks run. A quit message ends the application.

#include <QObject>

class QSocketNotifier;

namespace ip {

class TQueuePump : public QObject {
  Q_OBJECT

 public:
  explicit TQueuePump(QObject* Parent = nullptr);

  // Dispatches what waits now; called when the descriptor is readable.
  void Pump();

 private:
  QSocketNotifier* FNotifier;
};

}  // namespace ip
