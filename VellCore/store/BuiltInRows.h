#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

class Note;

// The built-in library's file read and written row by row, without a document of the whole file:
// a library of tens of thousands of notes is hundreds of megabytes of JSON, and a document of it
// holds every text twice over. Each row's text is located in the file, not decoded, so that a note
// can be listed at once and its text read from where it lies when something asks for it.
//
// The reader takes the file as this application writes it (any order of members, any whitespace,
// unknown members of any kind); whatever else it meets (an escape in a member's name, a control
// character in a string, a member named twice, text that isn't UTF-8) it leaves to the general
// JSON parser, which then decides whether the file is damaged.
class BuiltInRows
{
public:
    // Where a text lies in a file: its JSON string between the quotes, as written.
    struct Place
    {
        qint64 at = -1;
        qint64 length = 0;
        bool escaped = false; // holds a backslash: decoded before use
        bool isValid() const { return at >= 0; }
        friend bool operator==(const Place &, const Place &) = default;
    };

    struct Row
    {
        QUuid id;
        QDateTime created;
        QDateTime modified;
        bool pinned = false;
        bool archived = false;
        bool trashed = false;
        Place text;
    };

    // The rows in the file's order; none when the file holds anything this reader leaves to the
    // general parser.
    static std::optional<QList<Row>> read(QByteArrayView bytes);

    // The text of a JSON string's contents as they lie in a file; none when the bytes are not
    // valid UTF-8 or hold an escape the format doesn't know (the general parser then decides).
    static std::optional<QString> textOf(QByteArrayView raw, bool escaped);
    // The same, straight from the file's bytes at a place.
    static std::optional<QString> textAt(QByteArrayView file, const Place &place);

    // The file as the general JSON writer lays it out (members sorted, four spaces a level), one
    // piece at a time: what comes before a row's text, its text, and what follows it.
    static QByteArray start();
    static QByteArray beforeText(const Note &note, qsizetype index);
    static QByteArray afterText(const Note &note);
    static QByteArray end(qsizetype rows);
    // A text as a JSON string's contents, escaped as the general writer escapes it.
    static QByteArray escaped(const QString &text);
};
