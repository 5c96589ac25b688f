/*
 * Offers lessons one at a time, chapter by chapter, and ticks them off as named events arrive.
 * Callers report what the user did through event() and used(); a completed lesson on show is
 * celebrated for a moment, then the next check is scheduled or, at a chapter's end, a level-up is
 * shown. Checks run on timers and end in showNext(), which decides alone what to offer next. Done
 * lessons, counts, the rest and the switches live in Defaults, while the card, the level-up, the
 * nudge and the events seen are held in memory. Call setStore and setInApplication before start(),
 * which sets up the watchers and the first check.
 */
#include "coach/Coach.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <algorithm>

#include "coach/LessonCatalogue.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "store/CompletionFeedback.h"
#include "store/NoteStore.h"

namespace {

// Delays of the lesson checks, in seconds.
constexpr double afterStart = 2.5;
constexpr double afterEnabling = 0.5;
constexpr double afterRestart = 0.5;
constexpr double afterOnboarding = 1.2;
constexpr double afterEvent = 1.2;
constexpr double afterCelebration = 2.5;
constexpr double afterSkip = 20;
constexpr double afterContinue = 0.8;
constexpr double whenIdle = 0.5;
constexpr double whenActive = 2.0;
// How long things stay, and how often the coach looks again.
constexpr double celebration = 1.1;
constexpr double levelUpShown = 12;
constexpr double nudgeShown = 3.5;
constexpr double recheckEvery = 600;
constexpr double notesSettle = 0.6;
// Nudges: at most this many per command, this far apart, and none once its keys were used twice.
constexpr int nudgesPerCommand = 3;
// In milliseconds, unlike the delays above, because it is compared with msecsTo().
constexpr qint64 nudgeGapMs = 45'000;
constexpr int keyUsesThatTeach = 2;

// The animations the views show each change with.
const Motion::Animation offered{450, QEasingCurve::OutCubic};
const Motion::Animation marked{350, QEasingCurve::OutCubic};
const Motion::Animation clearedAfterCelebration{250, QEasingCurve::OutQuad};
const Motion::Animation clearedBySkip{200, QEasingCurve::OutQuad};
const Motion::Animation levelUpIn{500, QEasingCurve::OutCubic};
const Motion::Animation levelUpOut{300, QEasingCurve::OutQuad};
const Motion::Animation nudgeIn{350, QEasingCurve::OutCubic};
const Motion::Animation nudgeOut{300, QEasingCurve::OutQuad};
// For switching off and restarting, where what is on screen goes at once.
const Motion::Animation none{0, QEasingCurve::Linear};

// Progress counts, offers and completions all go through this test, so a phone-only lesson can't
// hold a chapter open here.
bool forThisApp(const Coach::Lesson &lesson)
{
    return lesson.on != Coach::Platforms::phone;
}

} // namespace

QList<Coach::Chapter> Coach::allChapters()
{
    // The order is the teaching order: showNext() and nextChapter() walk it and stop at the first
    // unfinished chapter.
    return {Chapter::basics, Chapter::flow, Chapter::organize};
}

QString Coach::id(Chapter chapter)
{
    switch (chapter) {
    case Chapter::basics: return QStringLiteral("basics");
    case Chapter::flow: return QStringLiteral("flow");
    case Chapter::organize: return QStringLiteral("organize");
    }
    return {};
}

QString Coach::title(Chapter chapter)
{
    switch (chapter) {
    case Chapter::basics: return QStringLiteral("Basics");
    case Chapter::flow: return QStringLiteral("Flow");
    case Chapter::organize: return QStringLiteral("Organize");
    }
    return {};
}

QString Coach::subtitle(Chapter chapter)
{
    switch (chapter) {
    case Chapter::basics: return QStringLiteral("Notes and to-dos");
    case Chapter::flow: return QStringLiteral("Move at the speed of thought");
    case Chapter::organize: return QStringLiteral("Find anything later");
    }
    return {};
}

QString Coach::symbol(Chapter chapter)
{
    switch (chapter) {
    case Chapter::basics: return QStringLiteral("pencil.line");
    case Chapter::flow: return QStringLiteral("bolt");
    case Chapter::organize: return QStringLiteral("folder");
    }
    return {};
}

std::optional<Coach::Chapter> Coach::following(Chapter chapter)
{
    switch (chapter) {
    case Chapter::basics: return Chapter::flow;
    case Chapter::flow: return Chapter::organize;
    case Chapter::organize: return std::nullopt;
    }
    return std::nullopt;
}

Coach &Coach::shared()
{
    // Made on the first call and kept until the process ends. The callbacks look the coach up when
    // they are called, so none may run before this initializer has returned: entering a static's
    // initializer again from within is undefined.
    static Coach *coach = [] {
        auto *c = new Coach(Defaults::standard(), CoachTimers::mainThread());
        CompletionFeedback::setCoach(
            {[](const QString &event) { Coach::shared().event(event); },
             [](const QString &command, bool keyboard, const QString &title, const QStringList &keys) {
                 Coach::shared().used(command, keyboard, Shortcut{title, keys});
             }});
        return c;
    }();
    return *coach;
}

Coach::Coach(Defaults &defaults, std::unique_ptr<CoachTimers> timers, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_timers(std::move(timers))
    , m_lessons(LessonCatalogue::lessons())
{
    const QStringList stored = m_defaults.stringList(doneKey).value_or(QStringList());
    m_done = QSet<QString>(stored.begin(), stored.end());
    m_nudgesShown = readCounts(nudgesKey);
    m_shortcutUses = readCounts(shortcutUsesKey);
}

Coach::~Coach()
{
    // QObject would drop these connections too, but only in its own destructor, after the members
    // are gone. Cut here, no signal can reach the timers once they are destroyed.
    disconnect(m_watching);
    disconnect(m_activeObserver);
    // The timers go first: nothing they hold runs on a coach that is going.
    m_timers.reset();
}

void Coach::setStore(NoteStore *store)
{
    m_store = store;
}

NoteStore &Coach::store() const
{
    // start() connects to whichever store this gives at that moment; a store set later is used for
    // counting but isn't watched.
    return m_store ? *m_store : NoteStore::shared();
}

void Coach::setInApplication(bool inApplication)
{
    m_inApplication = inApplication;
}

void Coach::setLessons(QList<Lesson> lessons)
{
    m_lessons = std::move(lessons);
    emit changed();
}

QList<Coach::Lesson> Coach::myLessons() const
{
    QList<Lesson> mine;
    for (const Lesson &l : m_lessons)
        if (forThisApp(l))
            mine.append(l);
    return mine;
}

// Counts rows, not ids. Two rows sharing an id raise the total by 2 and, once that id is done, the
// done count by 2 as well, so comparing the two still tells whether everything is finished.
Coach::Progress Coach::total() const
{
    Progress p;
    for (const Lesson &l : m_lessons)
        if (forThisApp(l)) {
            ++p.total;
            p.done += m_done.contains(l.id) ? 1 : 0;
        }
    return p;
}

Coach::Progress Coach::progress(Chapter chapter) const
{
    Progress p;
    for (const Lesson &l : m_lessons)
        if (forThisApp(l) && l.chapter == chapter) {
            ++p.total;
            p.done += m_done.contains(l.id) ? 1 : 0;
        }
    return p;
}

std::optional<Coach::Chapter> Coach::nextChapter() const
{
    for (Chapter c : allChapters()) {
        const Progress p = progress(c);
        // A chapter without lessons for this app gives 0 of 0 and is passed over, not taken as the
        // next one.
        if (p.total > 0 && p.done < p.total)
            return c;
    }
    return std::nullopt;
}

std::optional<QDateTime> Coach::restUntil() const
{
    const std::optional<QString> stored = m_defaults.string(restUntilKey);
    if (!stored)
        return std::nullopt;
    const QDateTime until = QDateTime::fromString(*stored, Qt::ISODateWithMs);
    // An expired rest stays stored; it simply no longer counts.
    if (!until.isValid() || until <= Clock::now())
        return std::nullopt;
    return until;
}

void Coach::setRestUntil(const std::optional<QDateTime> &until)
{
    if (until)
        m_defaults.setString(restUntilKey, until->toUTC().toString(Qt::ISODateWithMs));
    else
        m_defaults.remove(restUntilKey);
    emit changed();
}

bool Coach::enabled() const
{
    // On unless switched off: a missing value counts as enabled.
    return m_defaults.boolean(enabledKey).value_or(true);
}

void Coach::setEnabled(bool on)
{
    m_defaults.setBool(enabledKey, on);
    emit changed();
    if (on) {
        scheduleNext(afterEnabling);
        return;
    }
    // A check already scheduled stays: it finds the coach off and does nothing.
    if (m_current) {
        // The lesson is dropped without being marked done, so it can be offered again once the
        // coach is back on.
        m_current.reset();
        emit currentChanged(none);
    }
    if (m_nudge) {
        m_nudge.reset();
        emit nudgeChanged(none);
    }
}

bool Coach::replaying() const
{
    return m_defaults.boolean(replayingKey).value_or(false);
}

QHash<QString, int> Coach::readCounts(const QString &key) const
{
    QHash<QString, int> counts;
    const QJsonObject object = m_defaults.object(key).value_or(QJsonObject());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The fallback isn't a whole number, so a value of another type fails the test below as
        // well. A stored 1.5 becomes 1 when cut to an integer, differs from itself, and empties
        // the whole result, even if the other entries were fine.
        const double v = it.value().toDouble(-1.5);
        // Only a dictionary of whole numbers counts; anything else reads as none at all.
        if (!it.value().isDouble() || v != double(qint64(v)))
            return {};
        counts.insert(it.key(), int(v));
    }
    return counts;
}

void Coach::writeCounts(const QString &key, const QHash<QString, int> &counts)
{
    QJsonObject object;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        object.insert(it.key(), it.value());
    m_defaults.setValue(key, object);
}

void Coach::saveDone()
{
    QStringList ids(m_done.begin(), m_done.end());
    // A set has no fixed order; sorting keeps the stored list the same for the same lessons.
    ids.sort();
    m_defaults.setStringList(doneKey, ids);
    // A replay lasts until every lesson is done again; from then on showNext() may settle known
    // lessons unseen.
    const Progress t = total();
    if (replaying() && t.done == t.total)
        m_defaults.setBool(replayingKey, false);
    emit changed();
}

// There is one pending check at most, and the latest call wins, even when it asks for a longer
// wait.
void Coach::scheduleNext(double seconds)
{
    if (m_pending)
        m_timers->cancel(m_pending);
    m_pending = m_timers->after(seconds, [this] {
        // Cleared before the check runs, because event() and resumeIfIdle() read a non-zero value
        // as a check still to come and would schedule nothing more.
        m_pending = 0;
        showNext();
    });
}

std::optional<int> Coach::counterValue(const QString &lessonId) const
{
    if (const auto counter = LessonCatalogue::progressCounter(lessonId))
        return counter->count(store());
    return std::nullopt;
}

void Coach::offer(const Lesson &lesson, const Motion::Animation &how)
{
    // Counted at the moment of offering, so that only what the user adds afterwards completes the
    // lesson: with 3 at the start, checkNoteProgress() reacts at 4.
    m_baseline = counterValue(lesson.id);
    m_current = lesson;
    emit currentChanged(how);
}

// Offers the first lesson that fits in the earliest unfinished chapter, or nothing. A card or
// level-up on screen blocks it, so whatever clears one of them has to schedule a check or leave it
// to the next event or re-check.
void Coach::showNext()
{
    if (!enabled() || m_current || m_levelUp || !m_inApplication)
        return;
    // During a rest, a chapter with no lesson done ends the search, while one with a single lesson
    // done carries on as usual.
    const bool resting = restUntil().has_value();
    for (Chapter chapter : allChapters()) {
        QList<Lesson> pending;
        for (const Lesson &l : m_lessons)
            if (forThisApp(l) && l.chapter == chapter && !m_done.contains(l.id))
                pending.append(l);
        if (pending.isEmpty())
            continue;
        // A new chapter waits for the rest to end; one already begun goes on.
        if (resting && progress(chapter).done == 0)
            return;
        for (const Lesson &l : pending) {
            if (m_done.contains(l.id))
                continue; // the desktop and shared rows of one id: the first settled it
            // What the store shows the user can already do is ticked off without a card, except in
            // a replay, which is meant to show everything again.
            if (!replaying() && l.known && l.known(store())) {
                m_done.insert(l.id);
                saveDone();
                continue;
            }
            // A lesson may wait for an event. The events seen aren't stored, so it has to happen
            // in this run of the app.
            if (!l.after || m_seen.contains(*l.after)) {
                offer(l, offered);
                return;
            }
        }
        // Later chapters wait while this one has lessons, even ones that can't be offered now.
        return;
    }
}

// Completes every lesson the event satisfies, whether or not it is the one on show, and also while
// the coach is off. All are marked first and saved once.
void Coach::event(const QString &name)
{
    m_seen.insert(name);
    QSet<QString> completedNow;
    for (const Lesson &l : m_lessons) {
        if (!forThisApp(l) || m_done.contains(l.id))
            continue;
        if (l.doneWhen.contains(name)) {
            m_done.insert(l.id);
            completedNow.insert(l.id);
        }
    }
    if (!completedNow.isEmpty())
        saveDone();
    // A lesson being celebrated is already in the done set, so a repeat of its event can't land
    // here and start the celebration again.
    if (m_current && completedNow.contains(m_current->id)) {
        celebrate(*m_current);
        return;
    }
    if (!m_current && !m_pending)
        scheduleNext(afterEvent);
}

void Coach::celebrate(const Lesson &lesson)
{
    if (CompletionFeedback::soundOn())
        CompletionFeedback::playSound();
    // The current lesson stays set meanwhile, which keeps showNext() from offering another over
    // the celebration.
    m_completed = lesson;
    emit completedChanged(marked);
    // The lesson is captured by value, since the current one it came from is reset before the
    // timer's work is finished.
    m_timers->after(celebration, [this, lesson] { finishCelebration(lesson); });
}

void Coach::finishCelebration(const Lesson &lesson)
{
    // A replay or restart during the celebration took the card over: its end clears nothing.
    if (!m_completed || m_completed->id != lesson.id)
        return;
    m_current.reset();
    m_completed.reset();
    emit completedChanged(clearedAfterCelebration);
    emit currentChanged(clearedAfterCelebration);
    // With 4 of 5 lessons done the next check follows shortly; with 5 of 5 the level-up comes
    // instead and no check is scheduled.
    const Progress p = progress(lesson.chapter);
    if (p.done != p.total) {
        scheduleNext(afterCelebration);
        return;
    }
    // The chapter is finished. The next lesson waits for the next occasion (an event, a re-check,
    // continuing now); a rest holds back the next chapter unless it was the last.
    if (nextChapter())
        setRestUntil(Clock::now().addMSecs(qint64(rest * 1000)));
    const Chapter finished = lesson.chapter;
    m_levelUp = finished;
    emit levelUpChanged(levelUpIn);
    // This timer isn't cancelled when the level-up is dismissed early. Comparing the chapter makes
    // a late firing do nothing if the level-up is gone or belongs to another chapter.
    m_timers->after(levelUpShown, [this, finished] {
        if (m_levelUp == finished) {
            m_levelUp.reset();
            emit levelUpChanged(levelUpOut);
        }
    });
}

// A skipped lesson counts as done and in the progress, but brings no celebration, level-up or
// rest, even as the last of its chapter.
void Coach::skip()
{
    if (!m_current)
        return;
    m_done.insert(m_current->id);
    saveDone();
    m_current.reset();
    emit currentChanged(clearedBySkip);
    scheduleNext(afterSkip);
}

void Coach::replay(const QString &lessonId)
{
    // A local copy, so the found lesson stays valid while listeners react to the save below.
    const QList<Lesson> mine = myLessons();
    const auto it = std::find_if(mine.begin(), mine.end(), [&](const Lesson &l) { return l.id == lessonId; });
    if (it == mine.end())
        return;
    if (m_pending) {
        m_timers->cancel(m_pending);
        m_pending = 0;
    }
    // event() passes over done lessons, so without this the replayed one could never be completed.
    m_done.remove(lessonId);
    saveDone();
    // A celebration under way belongs to the lesson being replaced.
    m_completed.reset();
    offer(*it, offered);
}

// Forgets progress, counts and the rest, and switches the coach on. The sets are emptied before
// the first signal goes out, so listeners already read zero progress.
void Coach::restart()
{
    m_done.clear();
    m_nudgesShown.clear();
    m_shortcutUses.clear();
    setRestUntil(std::nullopt);
    saveDone();
    writeCounts(nudgesKey, {});
    writeCounts(shortcutUsesKey, {});
    if (m_completed) {
        m_completed.reset();
        emit completedChanged(none);
    }
    if (m_current) {
        m_current.reset();
        emit currentChanged(none);
    }
    m_defaults.setBool(enabledKey, true);
    emit changed();
    scheduleNext(afterRestart);
}

void Coach::restartOnboarding()
{
    restart();
    // Makes showNext() offer lessons even when the store shows they are known. The longer delay
    // below replaces the one restart() has just set.
    m_defaults.setBool(replayingKey, true);
    scheduleNext(afterOnboarding);
}

void Coach::continueNow()
{
    m_defaults.remove(restUntilKey);
    emit changed();
    // showNext() offers nothing while a level-up is up, so it has to go before the check runs.
    if (m_levelUp) {
        m_levelUp.reset();
        emit levelUpChanged(levelUpOut);
    }
    scheduleNext(afterContinue);
}

// Only takes the level-up away: the rest stays in force and no check is scheduled, so lessons
// resume with an event, a re-check or the app becoming active.
void Coach::dismissLevelUp()
{
    if (m_levelUp) {
        m_levelUp.reset();
        emit levelUpChanged(levelUpOut);
    }
}

QUuid Coach::meetVell(NoteStore &store)
{
    std::optional<QUuid> welcome;
    // A welcome note already there is used again, found by its exact title; an archived or trashed
    // one doesn't count, and a new one is made.
    for (const Note &note : store.notes())
        if (!note.archived() && !note.trashed() && note.title() == LessonCatalogue::welcomeTitle) {
            welcome = note.id();
            break;
        }
    if (!welcome)
        welcome = store.create(LessonCatalogue::welcomeText(), QString()).id();
    restartOnboarding();
    return *welcome;
}

// ---- Watchers and nudges ----

void Coach::start()
{
    // Outside the application nothing is marked as started, so a later call can still succeed. A
    // second call after success would connect the watchers twice, hence the flag.
    if (m_started || !m_inApplication)
        return;
    m_started = true;
    m_watching = connect(&store(), &NoteStore::notesChanged, this, [this] {
        // One count per burst of edits, once they have settled.
        if (m_debounce)
            m_timers->cancel(m_debounce);
        // Each change starts the wait anew: ten edits a tenth of a second apart lead to one count,
        // 0.6 seconds after the last.
        m_debounce = m_timers->after(notesSettle, [this] {
            m_debounce = 0;
            checkNoteProgress();
        });
    });
    armChecker();
    m_activeObserver
        = connect(&Platform::shared(), &Platform::didBecomeActive, this, [this] { resumeIfIdle(whenActive); });
    // Written on the first start only, so later starts keep the original moment.
    if (!m_defaults.contains(startedKey))
        m_defaults.setString(startedKey, Clock::now().toUTC().toString(Qt::ISODateWithMs));
    scheduleNext(afterStart);
}

void Coach::armChecker()
{
    // Each timer fires once, so the check arms its successor and goes on for as long as the timers
    // exist.
    m_timers->after(recheckEvery, [this] {
        resumeIfIdle(whenIdle);
        armChecker();
    });
}

void Coach::resumeIfIdle(double seconds)
{
    // A check already pending is left alone; otherwise returning to the app would cut the 20
    // seconds after a skip down to 2.
    if (!m_current && !m_levelUp && !m_pending)
        scheduleNext(seconds);
}

void Coach::checkNoteProgress()
{
    // Lessons without a counter have no baseline and are completed by their events alone.
    if (!m_current || m_completed || !m_baseline)
        return;
    const auto counter = LessonCatalogue::progressCounter(m_current->id);
    if (!counter)
        return;
    // Growth is reported as an ordinary event, so completion and celebration take the same path as
    // for a command.
    if (counter->count(store()) > *m_baseline)
        event(counter->event);
}

// Reports the command as an event, then either counts a keyboard use or considers a nudge showing
// its keys. Keyboard uses are counted even while the coach is off.
void Coach::used(const QString &command, bool keyboard, const std::optional<Shortcut> &shortcut)
{
    event(QStringLiteral("cmd:") + command);
    if (keyboard) {
        m_shortcutUses[command] += 1;
        writeCounts(shortcutUsesKey, m_shortcutUses);
        return;
    }
    if (!shortcut || !enabled() || shortcut->keys.isEmpty())
        return;
    // Read with value(), which adds no zero entry for a command never counted; such entries would
    // be stored at the next write.
    if (m_shortcutUses.value(command) >= keyUsesThatTeach || m_nudgesShown.value(command) >= nudgesPerCommand)
        return;
    const QDateTime now = Clock::now();
    // The gap is shared by all commands, and at exactly 45 seconds a nudge is still held back.
    // Before the first nudge the time is invalid and nothing holds it.
    if (m_lastNudge.isValid() && m_lastNudge.msecsTo(now) <= nudgeGapMs)
        return;
    m_nudgesShown[command] += 1;
    writeCounts(nudgesKey, m_nudgesShown);
    m_lastNudge = now;
    const Nudge nudge{QUuid::createUuid(), shortcut->title, shortcut->keys};
    m_nudge = nudge;
    emit nudgeChanged(nudgeIn);
    // The id ties the timer to its own nudge, so it can't clear a later one if this one went
    // early.
    m_timers->after(nudgeShown, [this, id = nudge.id] {
        if (m_nudge && m_nudge->id == id) {
            m_nudge.reset();
            emit nudgeChanged(nudgeOut);
        }
    });
}
