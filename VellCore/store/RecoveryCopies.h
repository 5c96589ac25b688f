#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// When the application must quit without asking (a termination signal, the session ending) and a
// note's edits can't be written, its text is kept in a file of its own rather than dropped: in the
// support folder's "Recovered" folder, named after the note's title and the moment, readable by
// the user alone. The next start names the files once.
namespace RecoveryCopies {

struct Unsaved
{
    QString title;
    QString text;
};

// $XDG_DATA_HOME/Orlamere/Recovered
QString folder();
// Writes each note to "<title> <date>.md" in `in` (made 0700), each file 0600, and adds them to
// the files the next start names. Answers the files written; a note that can't be kept is named
// on the console.
QStringList keep(const QList<Unsaved> &notes, const QDateTime &when, const QString &in = folder());
// The files kept by earlier quits that no start has named yet; taking them forgets them.
QStringList takeUntold(const QString &in = folder());

} // namespace RecoveryCopies
