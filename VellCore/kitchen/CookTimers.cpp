/*
 * Keeps a list of running step timers, mirrored in the settings, and has one single-shot QTimer
 * wait for the nearest end. start() and tellDue() change the list, save it and then arm the timer
 * again; the timer's timeout leads back to tellDue(), which sends the notifications and emits
 * told().
 */
#include "kitchen/CookTimers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

CookTimers &CookTimers::shared()
{
    static CookTimers *timers = new CookTimers(Defaults::standard(), NotificationCenter::shared());
    return *timers;
}

CookTimers::CookTimers(Defaults &defaults, NotificationCenter &center, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_center(center)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CookTimers::tellDue);
    if (const std::optional<QJsonArray> kept = m_defaults.array(settingKey)) {
        // An entry without a usable note, step or end is skipped; a missing step reads as -1 and
        // fails the test below.
        for (const QJsonValue &v : *kept) {
            const QJsonObject o = v.toObject();
            Timer t{QUuid::fromString(o.value("note").toString()), o.value("step").toInt(-1),
                    QDateTime::fromString(o.value("end").toString(), Qt::ISODateWithMs), o.value("title").toString()};
            if (!t.note.isNull() && t.step >= 0 && t.end.isValid())
                m_waiting.append(t);
        }
    }
    // Also arms the timer for the entries that are not due yet.
    tellDue();
}

QString CookTimers::identifier(const QUuid &note, int step)
{
    return QStringLiteral("cook-") + note.toString(QUuid::WithoutBraces).toUpper() + u'-' + QString::number(step);
}

NotificationRequest CookTimers::request(const Timer &timer)
{
    NotificationRequest r;
    r.identifier = identifier(timer.note, timer.step);
    r.title = QStringLiteral("Timer done");
    // Steps count from 0 inside and from 1 in the text.
    r.body = timer.recipeTitle + QStringLiteral(" \u2014 step ") + QString::number(timer.step + 1);
    return r;
}

void CookTimers::start(const QUuid &note, const QString &recipeTitle, int step, double minutes)
{
    const QString id = identifier(note, step);
    m_waiting.removeIf([&](const Timer &t) { return identifier(t.note, t.step) == id; });
    // A step of no time at all still rings, a second later.
    const qint64 ms = std::max<qint64>(1000, qint64(minutes * 60000));
    m_waiting.append(Timer{note, step, Clock::now().addMSecs(ms), recipeTitle});
    save();
    arm();
}

void CookTimers::tellDue()
{
    const QDateTime now = Clock::now();
    QList<Timer> due;
    m_waiting.removeIf([&](const Timer &t) {
        if (t.end > now)
            return false;
        due.append(t);
        return true;
    });
    // Saved before anything is told, so a timer already told is not read back at the next start.
    // Telling from the separate `due` list lets a slot of told() call start() without disturbing
    // the loop.
    if (!due.isEmpty())
        save();
    for (const Timer &t : std::as_const(due)) {
        m_center.add(request(t));
        emit told(t);
    }
    arm();
}

void CookTimers::arm()
{
    if (m_waiting.isEmpty()) {
        m_timer.stop();
        return;
    }
    const auto next = std::min_element(m_waiting.cbegin(), m_waiting.cend(),
                                       [](const Timer &a, const Timer &b) { return a.end < b.end; });
    // An end already past gives 0. A wait is cut to 24 hours, which also fits an int: a timer 30
    // hours off wakes after 24, finds nothing due and is armed for the other 6.
    m_timer.start(int(std::clamp<qint64>(Clock::now().msecsTo(next->end), 0, 24 * 3600 * 1000)));
}

void CookTimers::save()
{
    QJsonArray a;
    for (const Timer &t : std::as_const(m_waiting))
        a.append(QJsonObject{{"note", t.note.toString(QUuid::WithoutBraces)},
                             {"step", t.step},
                             {"end", t.end.toUTC().toString(Qt::ISODateWithMs)},
                             {"title", t.recipeTitle}});
    if (a.isEmpty())
        m_defaults.remove(settingKey);
    else
        m_defaults.setValue(settingKey, a);
}
