#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

// One occurrence of a to-do's reminder: what the alarm panel and the notification show, and the
// id (ReminderPlan::id) that names the occurrence everywhere.
struct DueReminder
{
    QString id;
    QUuid noteID;
    QString key;
    QString text;
    QString noteTitle;
    QDateTime date;
    // The to-do's agent waits for the user; the text is its question.
    bool isQuestion = false;

    friend bool operator==(const DueReminder &, const DueReminder &) = default;
};

inline size_t qHash(const DueReminder &r, size_t seed = 0)
{
    return qHashMulti(seed, r.id, r.noteID, r.key, r.text, r.noteTitle, r.date, r.isQuestion);
}
