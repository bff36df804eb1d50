/*
 * Runs the Qt event loop with a TQueuePump alive and checks that posted platform messages reach a
 * window procedure, even from a modal dialog's nested loop, and that a quit message ends the loop
 * with its code. Both tests post first and then enter exec(). A watchdog timer exits with a code
 * the test does not expect, so a lost message fails instead of hanging.
 */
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
  TQueuePump pump;
  std::vector<UINT> dispatched;
  QDialog* openBox = nullptr;
  bool secondSeenInsideBox = false;
  const HWND window = CreateWindow([&](UINT Msg, WPARAM, LPARAM) -> LRESULT {
    dispatched.push_back(Msg);
    // box.exec() keeps this call from returning, so WM_SECOND finds openBox set only if the nested
    // loop dispatches it by re-entering this lambda.
    if (Msg == WM_FIRST) {
      // Like a message box shown from inside a network event; the watchdog closes it when the
      // second message never comes.
      QDialog box;
      QTimer::singleShot(WatchdogMs, &box, &QDialog::reject);
      openBox = &box;
      box.exec();
      openBox = nullptr;
      QCoreApplication::exit(0);
    }
    if (Msg == WM_SECOND && openBox) {
      secondSeenInsideBox = true;
      openBox->accept();
    }
    return 0;
  });
  int idleRuns = 0;
  AddIdleHook([&] { ++idleRuns; });
  ASSERT_TRUE(PostMessage(window, WM_FIRST, 0, 0));
  ASSERT_TRUE(PostMessage(window, WM_SECOND, 0, 0));

  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  // Twice the box's limit: a stuck box is rejected after 5 s and reaches exit(0) before this fires
  // at 10 s.
  watchdog.start(2 * WatchdogMs);
  EXPECT_EQ(QCoreApplication::exec(), 0) << "watchdog expired";
  EXPECT_EQ(dispatched, (std::vector<UINT>{WM_FIRST, WM_SECOND}));
  EXPECT_TRUE(secondSeenInsideBox);
  EXPECT_GT(idleRuns, 0);
}

TEST_F(QueuePumpTest, QuitMessageEndsTheApplicationWithItsCode) {
  TQueuePump pump;
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(WatchdogMs);
  PostQuitMessage(7);
  EXPECT_EQ(QCoreApplication::exec(), 7);
}

}  // namespace
