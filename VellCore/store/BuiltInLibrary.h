#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "notes/Note.h"
#include "platform/Result.h"

// The built-in library's one file: a JSON array of note records, keys sorted, pretty-printed,
// dates ISO 8601 in whole seconds.
class BuiltInLibrary
{
public:
    static const QString &welcomeText();
    // The welcome note with its keys named ("{qBold:}") rather than written.
    static const QString &welcomeTemplate();
    // Fails when a note's text can't be obtained.
    static Result<QByteArray> encode(const QList<Note> &notes);
    // Fails on anything but an array of complete note records.
    static Result<QList<Note>> decode(const QByteArray &bytes);
    // Where a damaged file is set aside: "notes.corrupt-<seconds>.json" beside it for the library
    // file "notes.json" (any other file keeps its own extension the same way), with "-2", "-3"…
    // added when that name is taken.
    static QString backupPath(const QString &libraryFile, qint64 secondsSince1970);
};
