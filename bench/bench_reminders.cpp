// The reminders of the generated 10,000-note library (one reminder a note, all ahead of the
// clock): planning again after one edit, and the way from a reminder's due time to the
// notification on the desktop's notification server (python3-dbusmock on a private bus).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/VolatileDefaults.h"
#include "reminders/ReminderScheduler.h"
#include "store/NoteStore.h"

namespace {

constexpr int kNotes = 10000;

bool spinUntil(const std::function<bool()> &done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The day before the generated reminders ("@remind(2025-05-01 09:00)"), so every note has one ahead.
QDateTime dayBefore()
{
    return Calendar::dateTime(QDate(2025, 4, 30), QTime(8, 0));
}

// The generated library's dates are read in this zone; every benchmark sets it again, because each
// run ends with the clock reset.
void berlin()
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
}

NoteStore &library()
{
    static NoteStore *store = [] {
        berlin();
        auto *s = new NoteStore(VellBench::homeRoot() + "/iso");
        s->openFolder(LibraryGenerator::generate(VellBench::homeRoot() + "/Library", kNotes));
        spinUntil([s] { return !s->isLoading(); });
        return s;
    }();
    return *store;
}

// Types a letter into the note of the first planned reminder. With `moveReminder` its reminder also
// moves a day on, out of the plan, so the plan changes; without, the plan stays as it was.
void editFirstPlanned(NoteStore &store, const ReminderScheduler &scheduler, bool moveReminder)
{
    const QUuid id = scheduler.dueReminders(Clock::now()).first().noteID;
    QString text = store.note(id)->loadText(true).value_or(QString());
    if (moveReminder)
        text.replace(QStringLiteral("@remind(2025-05-01 09:00)"), QStringLiteral("@remind(2025-05-02 09:00)"));
    // A letter typed in the middle of a sentence.
    text.insert(text.indexOf(QStringLiteral(". ")) + 2, QLatin1Char('a'));
    store.updateText(id, text, true);
}

void replan(benchmark::State &state, bool moveReminder)
{
    NoteStore &store = library();
    berlin();
    Clock::setFixedNow(dayBefore());
    VolatileDefaults defaults;
    NotificationCenter center{QDBusConnection(QStringLiteral("no-bus"))};
    ReminderScheduler scheduler(store, center, defaults);
    scheduler.reschedule();
    if (scheduler.lastScheduled().size() != ReminderScheduler::limit)
        state.SkipWithError("the library holds no upcoming reminders");
    int applied = 0;
    QObject::connect(&scheduler, &ReminderScheduler::planApplied, [&] { ++applied; });
    for (auto _ : state) {
        state.PauseTiming();
        editFirstPlanned(store, scheduler, moveReminder);
        state.ResumeTiming();
        scheduler.reschedule();
    }
    state.counters["plans applied"] = applied;
    Clock::reset();
}

} // namespace

// An edit that leaves every reminder as it was: one plan over all notes, nothing else.
static void BM_ReplanAfterEdit(benchmark::State &state)
{
    replan(state, false);
}
BENCHMARK(BM_ReplanAfterEdit)->Unit(benchmark::kMillisecond);

// An edit that moves a planned reminder: the plan changes and all 60 requests are replaced.
static void BM_ReplanAfterReminderMoved(benchmark::State &state)
{
    replan(state, true);
}
BENCHMARK(BM_ReplanAfterReminderMoved)->Unit(benchmark::kMillisecond);

// From a reminder's due time to the server's answer to Notify: the centre's timer, the panel's
// look at what is due (declined, as with the panel switched off) and the round trip on the bus.
static void BM_DueToNotificationOnTheBus(benchmark::State &state)
{
    const QString python
        = QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    QProcess daemon;
    daemon.start("dbus-daemon",
                 {"--session", "--nofork", "--nopidfile", "--print-address",
                  "--address=unix:path=" + VellBench::homeRoot() + "/bus"});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    server.setProcessEnvironment(env);
    server.start(python, {"-m", "dbusmock", "--template", "notification_daemon"});
    QDBusConnection bus = QDBusConnection::connectToBus(address, "bench");
    if (!spinUntil([&] { return bus.interface()->isServiceRegistered(NotificationCenter::serviceName).value(); },
                   10000)) {
        state.SkipWithError("no notification server (python3-dbusmock)");
        return;
    }
    NoteStore &store = library();
    berlin();
    VolatileDefaults defaults;
    NotificationCenter center(bus);
    ReminderScheduler scheduler(store, center, defaults);
    scheduler.setPresenter([](const QList<DueReminder> &) { return false; });
    scheduler.start();
    const QDateTime due = Calendar::dateTime(QDate(2025, 5, 1), QTime(9, 0));
    const DueReminder reminder = scheduler.dueReminders(dayBefore()).first();
    QElapsedTimer clock;
    bool arrived = false;
    QDateTime arrivedAt;
    QObject::connect(&center, &NotificationCenter::delivered, [&] {
        arrived = true;
        arrivedAt = Clock::now();
    });
    for (auto _ : state) {
        arrived = false;
        // The clock stands 20 ms before the reminder and runs on.
        clock.start();
        Clock::setNow([&] { return due.addMSecs(-20 + clock.elapsed()); });
        NotificationRequest request;
        request.identifier = reminder.id;
        request.title = reminder.text;
        request.category = ReminderScheduler::taskCategory;
        request.fireDate = due;
        center.add(request);
        if (!spinUntil([&] { return arrived; }, 5000)) {
            state.SkipWithError("the notification never reached the server");
            break;
        }
        state.SetIterationTime(due.msecsTo(arrivedAt) / 1000.0);
    }
    Clock::reset();
    server.terminate();
    server.waitForFinished(3000);
    QDBusConnection::disconnectFromBus("bench");
    daemon.terminate();
    daemon.waitForFinished(3000);
}
BENCHMARK(BM_DueToNotificationOnTheBus)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
