#include "store/BuiltInLibrary.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

const QString &BuiltInLibrary::welcomeText()
{
    static const QString text = QString::fromUtf8(
        "# Welcome to Tobu\n"
        "\n"
        "Tobu is a quiet, fast Markdown notebook. Formatting is styled as you type and everything saves on its own. "
        "Markup hides itself on lines you're not editing — click into a line to see it.\n"
        "\n"
        "## Write\n"
        "\n"
        "- **Bold** Ctrl+B, *italic* Ctrl+I, ~~strike~~ Ctrl+Shift+X, ==highlight== Ctrl+Shift+H\n"
        "- `inline code` Ctrl+Shift+K and [links](https://commonmark.org/help/) Ctrl+Alt+L\n"
        "- Headings Ctrl+1 to Ctrl+6, quotes Ctrl+', lists Ctrl+L, numbered lists Ctrl+Shift+L\n"
        "- Select text and type *, _, ( or [ to wrap it\n"
        "\n"
        "## To-dos\n"
        "\n"
        "- [x] Tick a box by clicking it\n"
        "- [ ] Make any line a to-do with Ctrl+T, tick it with Ctrl+Return\n"
        "- [ ] Return continues a list; Return on an empty item ends it\n"
        "- [ ] Indent with Tab or Ctrl+], outdent with Shift+Tab or Ctrl+[, move lines with Ctrl+Meta+Up and "
        "Ctrl+Meta+Down\n"
        "\n"
        "## Organise\n"
        "\n"
        "Tag notes anywhere: #welcome, nested like #tobu/tips, or with spaces like #big ideas#. Rename a tag from its "
        "context menu.\n"
        "\n"
        "Link notes by title: [[Welcome to Tobu]]. Type [[ to pick a title, Ctrl+K to jump to any note or command, and "
        "Ctrl+[ "
        "to go back.\n"
        "\n"
        "> Ctrl+O opens a folder of .md or .txt files, which Tobu then edits in place.\n"
        "\n"
        "---\n"
        "\n"
        "Search with Ctrl+Alt+F, move through the list with the arrow keys, press Return to edit and Esc to go back. "
        "Settings "
        "are at Ctrl+,.\n");
    return text;
}

Result<QByteArray> BuiltInLibrary::encode(const QList<Note> &notes)
{
    QJsonArray rows;
    for (const Note &note : notes) {
        Result<QJsonObject> row = note.toJson(Qt::ISODate);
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
    const QString stem
        = info.path() + '/' + info.completeBaseName() + QStringLiteral(".corrupt-") + QString::number(secondsSince1970);
    QString candidate = stem + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = stem + '-' + QString::number(n) + QStringLiteral(".json");
    return candidate;
}
