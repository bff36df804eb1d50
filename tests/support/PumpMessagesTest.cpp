/*
 * Checks ip::PumpMessages against the message queue in platform. A call takes at most one message,
 * hands it to its window's procedure and returns a number built from the handle and the message.
 * An empty queue gives 0, and a pending quit gives 18, the number of WM_QUIT.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/MessageQueue.h"
#include "support/IpUtils.h"

namespace {

using namespace platform;

class PumpMessagesTest : public testing::Test {
 protected:
  // The queue outlives a single test, so a quit or message left behind would change the next
  // result.
  void SetUp() override { ResetMessageQueue(); }
  void TearDown() override { ResetMessageQueue(); }
};

TEST_F(PumpMessagesTest, EmptyQueueGivesZero) { EXPECT_EQ(ip::PumpMessages(), 0u); }

TEST_F(PumpMessagesTest, QuitGivesEighteenAndStaysPending) {
  PostQuitMessage(7);
  EXPECT_EQ(ip::PumpMessages(), 18u);

  MSG msg;
  // Removing the message here proves the pump left it queued, with exit code 7 in wParam.
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.hwnd, 0u);
  EXPECT_EQ(msg.wParam, 7u);
}

struct Received {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
};

TEST_F(PumpMessagesTest, DispatchesOneMessageAndReportsHandleAndMessage) {
  std::vector<Received> received;
  const HWND hwnd = CreateWindow([&](UINT Msg, WPARAM W, LPARAM L) -> LRESULT {
    received.push_back({Msg, W, L});
    return 0;
  });
  ASSERT_NE(hwnd, 0u);
  ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 5, -6));
  ASSERT_TRUE(PostMessage(hwnd, WM_USER + 2, 0, 0));

  // The handle's low 16 bits fill the upper half of the result, the message number the lower half.
  EXPECT_EQ(ip::PumpMessages(), ((hwnd & 0xFFFFu) << 16) | (WM_USER + 1));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Msg, WM_USER + 1);
  EXPECT_EQ(received[0].WParam, 5u);
  EXPECT_EQ(received[0].LParam, -6);

  EXPECT_EQ(ip::PumpMessages(), ((hwnd & 0xFFFFu) << 16) | (WM_USER + 2));
  EXPECT_EQ(received.size(), 2u);
  EXPECT_EQ(ip::PumpMessages(), 0u);
  EXPECT_EQ(received.size(), 2u);
}

TEST_F(PumpMessagesTest, MessageNumberIsCutToSixteenBits) {
  int calls = 0;
  const HWND hwnd = CreateWindow([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; });
  // 0x12345 needs 17 bits; its low 16 are 0x2345.
  ASSERT_TRUE(PostMessage(hwnd, 0x12345u, 0, 0));
  EXPECT_EQ(ip::PumpMessages(), ((hwnd & 0xFFFFu) << 16) | 0x2345u);
  EXPECT_EQ(calls, 1);
}

}  // namespace
