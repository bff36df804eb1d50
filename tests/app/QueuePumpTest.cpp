#include "app/QueuePump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <vector>

#include "platform/MessageQueue.h"

using namespace ip;
using namespace platform;

namespace {

constexpr UINT WM_FIRST = WM_USER + 1;
constexpr UINT WM_SECOND = WM_USER + 2;
constexpr int WatchdogMs = 5000;

class QueuePumpTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMessageQueue(); }
  void TearDown() override { ResetMessageQueue(); }
};

TEST_F(QueuePumpTest, MessagesPostedBeforeAModalBoxAreDispatchedWhileItIsOpen) {
  TQueuePump Pump;
  std::vector<UINT> Dispatched;
  QDialog* OpenBox = nullptr;
  bool SecondSeenInsideBox = false;
  const HWND Window = CreateWindow([&](UINT Msg, WPARAM, LPARAM) -> LRESULT {
    Dispatched.push_back(Msg);
    if (Msg == WM_FIRST) {
      // Like a message box shown from inside a network event; the watchdog closes it when the
      // second message never comes.
      QDialog Box;
      QTimer::singleShot(WatchdogMs, &Box, &QDialog::reject);
      OpenBox = &Box;
      Box.exec();
      OpenBox = nullptr;
      QCoreApplication::exit(0);
    }
    if (Msg == WM_SECOND && OpenBox) {
      SecondSeenInsideBox = true;
      OpenBox->accept();
    }
    return 0;
  });
  int IdleRuns = 0;
  AddIdleHook([&] { ++IdleRuns; });
  ASSERT_TRUE(PostMessage(Window, WM_FIRST, 0, 0));
  ASSERT_TRUE(PostMessage(Window, WM_SECOND, 0, 0));

  QTimer Watchdog;
  QObject::connect(&Watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  Watchdog.start(2 * WatchdogMs);
  EXPECT_EQ(QCoreApplication::exec(), 0) << "watchdog expired";
  EXPECT_EQ(Dispatched, (std::vector<UINT>{WM_FIRST, WM_SECOND}));
  EXPECT_TRUE(SecondSeenInsideBox);
  EXPECT_GT(IdleRuns, 0);
}

TEST_F(QueuePumpTest, QuitMessageEndsTheApplicationWithItsCode) {
  TQueuePump Pump;
  QTimer Watchdog;
  QObject::connect(&Watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  Watchdog.start(WatchdogMs);
  PostQuitMessage(7);
  EXPECT_EQ(QCoreApplication::exec(), 7);
}

}  // namespace
