// The notices of changes by people sharing a folder, on a private notification server: those
// still waiting their minute when the application quits are shown then, not lost with its timers.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "../reminders/NotificationServer.h"
#include "TestSupport.h"
#include "notices/ActivityNotifier.h"
#include "platform/VolatileDefaults.h"

namespace {

NoteChange ticked(const QUuid &note, const QString &author, const QString &line)
{
    NoteChange change;
    change.noteID = note;
    change.relPath = QStringLiteral("Trip/Plan.md");
    change.zone = QStringLiteral("trip-zone");
    change.author = author;
    change.at = QDateTime::currentDateTimeUtc();
    change.completed = line;
    return change;
}

} // namespace

TEST(ActivityNotices, TheOnesWaitingTheirMinuteAreShownAtQuit)
{
    NotificationServer server;
    ASSERT_TRUE(server.ok());
    VolatileDefaults defaults;
    NotificationCenter center(server.connect());
    ActivityNotifier notices(defaults, center,
                             {[] { return nullptr; }, [] { return false; },
                              [](const QUuid &) -> std::optional<std::pair<QString, QString>> {
                                  return std::pair{QStringLiteral("Plan"), QStringLiteral("# Plan\n")};
                              }});
    notices.setLevel(ActivityNotifier::Level::all, QStringLiteral("trip-zone"));
    notices.start();
    const QUuid plan = QUuid::createUuid();
    const QUuid list = QUuid::createUuid();
    notices.notify(ticked(plan, QStringLiteral("Bob"), QStringLiteral("tickets")));
    notices.notify(ticked(plan, QStringLiteral("Bob"), QStringLiteral("hotel")));
    notices.notify(ticked(list, QStringLiteral("Ann"), QStringLiteral("milk")));
    VellTest::spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(server.notifications().isEmpty()) << "they wait their minute";

    // The application's own quit: its event loop ends, and nothing runs after it.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    QStringList shown;
    for (const NotificationServer::Call &call : server.notifications())
        shown << call.body;
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Ann ticked off milk"), QStringLiteral("Bob ticked off hotel")}))
        << "one per note, with its latest change";
    EXPECT_EQ(center.deliveredNotifications().size(), 2);

    // Nothing is shown twice: the quit took them.
    notices.postWaiting();
    EXPECT_EQ(server.notifications().size(), 2);
}
