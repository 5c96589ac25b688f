#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "PrivateBus.h"
#include "SilentService.h"
#include "StallWatched.h"
#include "TestSupport.h"
#include "platform/NotificationCenter.h"

// A notification server that takes its name and never answers (hung): showing a notification
// returns at once and the main thread goes on; nothing counts as shown.
TEST(NotificationCenter, AServerThatNeverAnswersHoldsNothing)
{
    PrivateBus bus(true);
    if (!bus.ok())
        GTEST_SKIP() << "no private D-Bus daemon could be started";
    SilentService silent;
    ASSERT_TRUE(silent.own(bus.address(), NotificationCenter::serviceName));
    VellTest::NoStalls watched;
    NotificationCenter center(bus.connect());
    QSignalSpy delivered(&center, &NotificationCenter::delivered);
    QElapsedTimer clock;
    clock.start();
    NotificationRequest request;
    request.identifier = QStringLiteral("now");
    request.title = QStringLiteral("Water the plants");
    ASSERT_TRUE(center.add(request));
    center.deliverDue();
    EXPECT_LT(clock.elapsed(), 500);
    VellTest::spin(std::chrono::milliseconds(400));
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(center.deliveredNotifications().isEmpty());
}
