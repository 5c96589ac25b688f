#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "coach/CoachTimers.h"
#include "theme/Motion.h"

class Defaults;
class NoteStore;

// The onboarding coach: short lessons offered one at a time, each learned when the user does the
// thing (an event names it), chapters celebrated with a rest of three hours before the next one,
// and nudges towards the keys of commands picked with the mouse. Progress lives in the settings
// under "coach.". Main thread only.
class Coach : public QObject
{
    Q_OBJECT
public:
    enum class Chapter { basics, flow, organize };
    static QList<Chapter> allChapters();
    static QString id(Chapter chapter);
    static QString title(Chapter chapter);
    static QString subtitle(Chapter chapter);
    static QString symbol(Chapter chapter);
    // The chapter taught after this one; none after the last.
    static std::optional<Chapter> following(Chapter chapter);

    // Which application a lesson is for; this one takes `mac` and `both`.
    enum class Platforms { mac, phone, both };

    struct Lesson
    {
        QString id;
        Chapter chapter = Chapter::basics;
        QString title;
        QString body;
        QStringList keys; // key caps, in the order pressed
        std::optional<QString> anchor; // the marked view the hint points at
        QSet<QString> doneWhen; // any one of these events completes the lesson
        Platforms on = Platforms::both;
        std::optional<QString> after; // an event that must have been seen before it is offered
        // Whether the user's notes already show the skill.
        std::function<bool(NoteStore &)> known;
    };

    struct Nudge
    {
        QUuid id;
        QString title;
        QStringList keys;
        bool operator==(const Nudge &) const = default;
    };

    struct Shortcut
    {
        QString title;
        QStringList keys;
    };

    struct Progress
    {
        int done = 0;
        int total = 0;
        bool operator==(const Progress &) const = default;
    };

    static constexpr double rest = 10800; // seconds of rest after a finished chapter

    // The settings' keys.
    static inline const QString enabledKey = QStringLiteral("coach.enabled");
    static inline const QString doneKey = QStringLiteral("coach.done");
    static inline const QString nudgesKey = QStringLiteral("coach.nudges");
    static inline const QString shortcutUsesKey = QStringLiteral("coach.shortcutUses");
    static inline const QString restUntilKey = QStringLiteral("coach.restUntil");
    static inline const QString replayingKey = QStringLiteral("coach.replaying");
    static inline const QString startedKey = QStringLiteral("coach.started");

    // The one coach, on the user's settings and the shared note store. The to-do completion
    // feedback reports to it from its creation on.
    static Coach &shared();

    Coach(Defaults &defaults, std::unique_ptr<CoachTimers> timers, QObject *parent = nullptr);
    ~Coach() override;

    // The store the lessons' tests, counters and watchers read; the shared one until set.
    void setStore(NoteStore *store);
    NoteStore &store() const;
    // Lessons are offered only inside the application itself (not in tools and tests that merely
    // link the core); events, progress and controls work everywhere.
    void setInApplication(bool inApplication);

    // ---- Published state ----
    const std::optional<Lesson> &current() const { return m_current; }
    const std::optional<Lesson> &completed() const { return m_completed; }
    const std::optional<Nudge> &nudge() const { return m_nudge; }
    const std::optional<Chapter> &levelUp() const { return m_levelUp; }

    const QList<Lesson> &lessons() const { return m_lessons; }
    void setLessons(QList<Lesson> lessons);
    const QSet<QString> &done() const { return m_done; }
    QList<Lesson> myLessons() const;
    Progress total() const;
    Progress progress(Chapter chapter) const;
    std::optional<Chapter> nextChapter() const;
    // The running rest's end; an expired one reads as none.
    std::optional<QDateTime> restUntil() const;
    void setRestUntil(const std::optional<QDateTime> &until);
    bool enabled() const;
    void setEnabled(bool on);
    // Whether a lesson check is scheduled.
    bool isWaiting() const { return m_pending != 0; }

    // ---- What the coach hears ----
    void event(const QString &name);
    // Whether the event came in this run (a lesson offered only after it waits for it).
    bool hasSeen(const QString &name) const { return m_seen.contains(name); }
    // A command was run: by its keys, or with the mouse (with its shortcut, when it has one).
    void used(const QString &command, bool keyboard, const std::optional<Shortcut> &shortcut);
    // Starts the watchers and offers the first lesson; once per process, later calls do nothing.
    void start();

    // ---- The user's controls ----
    void skip();
    void replay(const QString &lessonId);
    void restart();
    void restartOnboarding();
    void continueNow();
    void dismissLevelUp();
    // Finds the live welcome note in the store or writes it at the top level, restarts the
    // onboarding and gives the note's id.
    QUuid meetVell(NoteStore &store);

    void scheduleNext(double seconds);

signals:
    // Each carries the animation the change should be shown with (a zero duration: none).
    void currentChanged(const Motion::Animation &how);
    void completedChanged(const Motion::Animation &how);
    void nudgeChanged(const Motion::Animation &how);
    void levelUpChanged(const Motion::Animation &how);
    // Progress, the rest or the switch changed.
    void changed();

private:
    void showNext();
    void celebrate(const Lesson &lesson);
    void finishCelebration(const Lesson &lesson);
    void saveDone();
    bool replaying() const;
    std::optional<int> counterValue(const QString &lessonId) const;
    void offer(const Lesson &lesson, const Motion::Animation &how);
    void checkNoteProgress();
    void resumeIfIdle(double seconds);
    void armChecker();
    QHash<QString, int> readCounts(const QString &key) const;
    void writeCounts(const QString &key, const QHash<QString, int> &counts);

    Defaults &m_defaults;
    std::unique_ptr<CoachTimers> m_timers;
    NoteStore *m_store = nullptr;
    bool m_inApplication = false;
    bool m_started = false;

    std::optional<Lesson> m_current;
    std::optional<Lesson> m_completed;
    std::optional<Nudge> m_nudge;
    std::optional<Chapter> m_levelUp;

    QList<Lesson> m_lessons;
    QSet<QString> m_done;
    QHash<QString, int> m_nudgesShown;
    QHash<QString, int> m_shortcutUses;
    QSet<QString> m_seen;
    QDateTime m_lastNudge;
    CoachTimers::Ticket m_pending = 0;
    CoachTimers::Ticket m_debounce = 0;
    std::optional<int> m_baseline;
    QMetaObject::Connection m_watching;
    QMetaObject::Connection m_activeObserver;
};
