#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

class Defaults;
class NotificationCenter;
struct NotificationRequest;

// The desktop notifications of cooking mode's step timers. Each started timer is kept in the
// settings until it is told, so one still running when the application quits survives it: at the
// next start a timer that fell due meanwhile is told once, and the others are waited for again.
// Starting a step's timer again replaces the one waiting. Cooking mode's own countdown and alert
// are its own; a timer is told here whether or not cooking mode is still open. Main thread.
class CookTimers : public QObject
{
    Q_OBJECT
public:
    struct Timer
    {
        QUuid note;
        int step = 0;
        QDateTime end;
        QString recipeTitle;
        friend bool operator==(const Timer &, const Timer &) = default;
    };

    static inline const QString settingKey = QStringLiteral("cooking.timers");

    static CookTimers &shared();
    // Reads the timers kept in `defaults` and tells at once those already due.
    CookTimers(Defaults &defaults, NotificationCenter &center, QObject *parent = nullptr);

    // "cook-" + the note's id in upper case + "-" + the step index from 0.
    static QString identifier(const QUuid &note, int step);
    static NotificationRequest request(const Timer &timer);

    void start(const QUuid &note, const QString &recipeTitle, int step, double minutes);
    const QList<Timer> &waiting() const { return m_waiting; }

signals:
    void told(const CookTimers::Timer &timer);

private:
    void tellDue();
    void arm();
    void save();

    Defaults &m_defaults;
    NotificationCenter &m_center;
    QList<Timer> m_waiting;
    QTimer m_timer;
};
