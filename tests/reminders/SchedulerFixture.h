#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "NotificationServer.h"
#include "TestSupport.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/VolatileDefaults.h"
#include "reminders/ReminderScheduler.h"
#include "store/NoteStore.h"

// A folder library on disk, its store, a notification centre (on the mock server when the test
// asks for one) and a scheduler over them, under a clock that starts where the test says and
// then runs at real speed, so timers and dates agree.
class SchedulerFixture : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<NotificationCenter> center;
    std::unique_ptr<NoteStore> store;
    VolatileDefaults defaults;
    std::unique_ptr<ReminderScheduler> scheduler;
    QElapsedTimer elapsed;
    int activations = 0;

    void SetUp() override
    {
        // Tests of one run share the private home: each starts from an empty library.
        QDir(root).removeRecursively();
        QDir(VellTest::homeRoot() + "/iso").removeRecursively();
        Clock::setTimeZone(QTimeZone("Europe/Berlin"));
        Platform::setActivator([this] { ++activations; });
        Platform::setBeeper([] {});
    }

    void TearDown() override
    {
        scheduler.reset();
        store.reset();
        center.reset();
        server.reset();
        Platform::setActivator({});
        Platform::setBeeper({});
        Clock::reset();
    }

    // Tuesday 15 December 2026, Berlin time.
    static QDateTime at(int hour, int minute = 0, int second = 0, int day = 15)
    {
        return Calendar::dateTime(QDate(2026, 12, day), QTime(hour, minute, second));
    }

    // From now on the clock reads `start` and runs on.
    void runClockFrom(const QDateTime &start)
    {
        elapsed.start();
        Clock::setNow([start, this] { return start.addMSecs(elapsed.elapsed()); });
    }

    // Writes the notes, opens the folder and makes the scheduler; with `withServer` the centre
    // talks to the mock notification server (skipped where none can run).
    bool open(const QMap<QString, QString> &files, bool withServer)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            VellTest::writeFile(root + "/" + it.key(), it.value().toUtf8());
        if (withServer) {
            server = std::make_unique<NotificationServer>();
            if (!server->ok())
                return false;
            center = std::make_unique<NotificationCenter>(server->connect());
        } else {
            center = std::make_unique<NotificationCenter>(QDBusConnection(QStringLiteral("no-bus")));
        }
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->openFolder(root);
        EXPECT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        scheduler = std::make_unique<ReminderScheduler>(*store, *center, defaults);
        return true;
    }

    QUuid idOf(const QString &title) const
    {
        for (const Note &n : store->notes()) {
            if (n.title() == title)
                return n.id();
        }
        return {};
    }

    QString onDisk(const QString &file) const { return QString::fromUtf8(VellTest::readFile(root + "/" + file)); }

    void edit(const QString &title, const std::function<QString(QString)> &change)
    {
        const QUuid id = idOf(title);
        store->updateText(id, change(store->note(id)->loadText(true).value_or(QString())), true);
    }

    QStringList pendingIds() const
    {
        QStringList ids;
        for (const NotificationRequest &r : center->pendingRequests())
            ids << r.identifier;
        return ids;
    }
};

#define SKIP_WITHOUT_SERVER(ok)                                                                                        \
    if (!(ok))                                                                                                         \
    GTEST_SKIP() << "no private D-Bus with python3-dbusmock's notification server here"
