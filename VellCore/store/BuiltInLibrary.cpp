/*
 * Turns the built-in library's notes to and from JSON bytes, supplies the welcome note's text, and
 * picks a name for the copy of a damaged file. BuiltInLibraryPart falls back on decode when its
 * row reader can't use the file. A failure there marks the file as damaged, so it is copied to the
 * name from backupPath before the welcome text takes its place. Nothing here reads or writes a
 * file's contents; the only look at the disk is the check for names already taken.
 */
#include "store/BuiltInLibrary.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "keys/ShortcutTable.h"

const QString &BuiltInLibrary::welcomeTemplate()
{
    // Keys are named, not written: "{qBold:}" becomes the key the shortcut table gives Bold.
    static const QString text = QString::fromUtf8(
        "# Welcome to Tobu\n"
        "\n"
        "Tobu is a quiet, fast Markdown notebook. Formatting is styled as you type and everything saves on its own. "
        "Markup hides itself on lines you're not editing — click into a line to see it.\n"
        "\n"
        "## Write\n"
        "\n"
        "- **Bold** {qBold:}, *italic* {qItalic:}, ~~strike~~ {qStrike:}, ==highlight== {qHighlight:}\n"
        "- `inline code` {qCode:} and [links](https://commonmark.org/help/) {qLink:}\n"
        "- Headings {qHeading1:} to {qHeading6:}, quotes {qQuote:}, lists {qBullets:}, numbered lists {qNumbered:}\n"
        "- Select text and type *, _, ( or [ to wrap it\n"
        "\n"
        "## To-dos\n"
        "\n"
        "- [x] Tick a box by clicking it\n"
        "- [ ] Make any line a to-do with {qTodo:}, tick it with {qToggleDone:}\n"
        "- [ ] Return continues a list; Return on an empty item ends it\n"
        "- [ ] Indent with Tab or {qIndent:}, outdent with Shift+Tab or {qOutdent:}, move lines with {qMoveUp:} and "
        "{qMoveDown:}\n"
        "\n"
        "## Organise\n"
        "\n"
        "Tag notes anywhere: #welcome, nested like #tobu/tips, or with spaces like #big ideas#. Rename a tag from its "
        "context menu.\n"
        "\n"
        "Link notes by title: [[Welcome to Tobu]]. Type [[ to pick a title, {quickOpen} to jump to any note or "
        "command, and {back} to go back.\n"
        "\n"
        "> {openLibraryFolder} opens a folder of .md or .txt files, which Tobu then edits in place.\n"
        "\n"
        "---\n"
        "\n"
        "Search with {search}, move through the list with the arrow keys, press {listOpen} to edit and "
        "{editorEscape} to go back. Settings are at {settings}.\n");
    return text;
}

const QString &BuiltInLibrary::welcomeText()
{
    // Filled on the first call and kept for the rest of the run, so the returned reference stays
    // valid and a later change of shortcuts doesn't reach this text.
    static const QString text = ShortcutTable::fill(welcomeTemplate());
    return text;
}

Result<QByteArray> BuiltInLibrary::encode(const QList<Note> &notes)
{
    QJsonArray rows;
    for (const Note &note : notes) {
        Result<QJsonObject> row = note.toJson(Qt::ISODate);
        // One failing note fails the whole list, so a caller never gets bytes with a note left
        // out.
        if (!row.ok())
            return Failure{row.error()};
        rows.append(row.value());
    }
    // QJsonObject keeps its members sorted by key, so the rows come out in sorted key order.
    return QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

Result<QList<Note>> BuiltInLibrary::decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return Failure{error.errorString()};
    // Needed because array() on a document holding an object gives an empty array, and the file
    // would pass for a library without notes. A real empty array is accepted and gives an empty
    // list.
    if (!doc.isArray())
        return Failure{QStringLiteral("The library file doesn't hold a list of notes.")};
    QList<Note> notes;
    const QJsonArray rows = doc.array();
    notes.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            return Failure{QStringLiteral("The library file holds a row that isn't a note.")};
        Result<Note> note = Note::fromJson(row.toObject());
        if (!note.ok())
            return Failure{note.error()};
        notes.append(std::move(note).value());
    }
    return notes;
}

QString BuiltInLibrary::backupPath(const QString &libraryFile, qint64 secondsSince1970)
{
    const QFileInfo info(libraryFile);
    // The base name runs to the last dot: "my.notes.json" at 1700000000 gives the stem
    // "my.notes.corrupt-1700000000", and the suffix ".json" is added after it.
    const QString stem
        = info.path() + '/' + info.completeBaseName() + QStringLiteral(".corrupt-") + QString::number(secondsSince1970);
    const QString suffix = '.' + info.suffix();
    QString candidate = stem + suffix;
    // Counting starts at 2 as the plain name is the first. With that and "-2" taken, the result
    // ends in "-3.json". The name is only found free, not reserved.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = stem + '-' + QString::number(n) + suffix;
    return candidate;
}
