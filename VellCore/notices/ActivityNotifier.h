#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "notes/NoteChange.h"

class Defaults;
class Note;
class NoteStore;
class NotificationCenter;

// Desktop notifications of changes that people sharing a folder made to its notes, while the
// application is not in front: by the folder's level (every change, shopping lists only, none),
// one per note a minute after its latest change (a newer change replaces the notice that hasn't
// shown yet). Clicking one opens the note. Main thread.
class ActivityNotifier : public QObject
{
    Q_OBJECT
public:
    enum class Level { all, shoppingLists, off };
    static inline const QString levelsKey = QStringLiteral("activityNotify");
    static inline const QString noteInfo = QStringLiteral("activityNote");
    static constexpr int noticeDelayMs = 60'000;
    static constexpr int openRetryMs = 200;
    static constexpr int openWaitSeconds = 8;

    static QString rawValue(Level level);
    static QString title(Level level);
    static std::optional<Level> level(const QString &raw);
    static QList<Level> allLevels() { return {Level::all, Level::shoppingLists, Level::off}; }

    // What the notices read around them.
    struct Context
    {
        std::function<NoteStore *()> notes;
        // Whether the application is in front: then the open note shows marks instead.
        std::function<bool()> isActive;
        // A note's title and text in the sync database, for one the open library doesn't have.
        std::function<std::optional<std::pair<QString, QString>>(const QUuid &)> stored;
    };

    // On the shared sync controller, the user's settings and the desktop's notification server.
    static ActivityNotifier &shared();
    ActivityNotifier(Defaults &defaults, NotificationCenter &center, Context context, int delayMs = noticeDelayMs,
                     QObject *parent = nullptr);

    // Hears every change sync records from now on; later calls do nothing.
    void start();

    Level levelForZone(const QString &zone) const;
    void setLevel(Level level, const QString &zone);

    void notify(const NoteChange &change);
    // Brings the note forward, waiting for it to arrive until the deadline; then `done`.
    void open(const QUuid &noteID, std::function<void()> done, const QDateTime &deadline);
    // A click on a notice.
    void respond(const QVariantMap &userInfo);
    // Shows the notices still waiting their minute now, as the application quits: its timers end
    // with it, and a notice lost then would never show.
    void postWaiting();

private:
    void deliver(const QString &identifier);

    Defaults &m_defaults;
    NotificationCenter &m_center;
    Context m_context;
    int m_delayMs;
    bool m_started = false;
    struct Waiting;
    QHash<QString, std::shared_ptr<Waiting>> m_waiting;
};
