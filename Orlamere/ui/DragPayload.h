#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>

// The window's own drags. Inside the window a drag carries texts: a note as its upper-case UUID
// string, a folder as "folder:" followed by its path relative to the library root, a sidebar
// favourite as "favorite", U+001F and its key. Each kind travels under a type of the
// application's own, one text per line; the plain-text copy is only for other applications, and
// a drop target never reads a folder or a favourite from plain text.
namespace DragPayload {

inline const QString noteIdsType = QStringLiteral("application/x-tobu-note-ids");
inline const QString folderType = QStringLiteral("application/x-tobu-folder");
inline const QString favoriteType = QStringLiteral("application/x-tobu-favorite");

inline const QString folderPrefix = QStringLiteral("folder:");
inline const QString favoritePrefix = QStringLiteral("favorite\u001F");

// The drag of these texts, each under its own type (and all of them as plain text).
inline QMimeData *make(const QStringList &texts)
{
    QStringList notes, folders, favorites;
    for (const QString &t : texts) {
        if (t.startsWith(favoritePrefix))
            favorites << t;
        else if (t.startsWith(folderPrefix))
            folders << t;
        else
            notes << t;
    }
    auto *data = new QMimeData;
    if (!notes.isEmpty())
        data->setData(noteIdsType, notes.join(QLatin1Char('\n')).toUtf8());
    if (!folders.isEmpty())
        data->setData(folderType, folders.join(QLatin1Char('\n')).toUtf8());
    if (!favorites.isEmpty())
        data->setData(favoriteType, favorites.join(QLatin1Char('\n')).toUtf8());
    data->setText(texts.join(QLatin1Char('\n')));
    return data;
}

// Whether a drop carries one of the window's own types (it may still come from elsewhere).
inline bool hasOwnType(const QMimeData *data)
{
    return data && (data->hasFormat(noteIdsType) || data->hasFormat(folderType) || data->hasFormat(favoriteType));
}

// The texts of a drop, in order: favourites, folders, then notes. `ownDrag` says the drag started
// in this application (its drop names a source); only then are the window's own types read.
// Otherwise only the plain text is read, and only its lines that are no folder or favourite.
inline QStringList texts(const QMimeData *data, bool ownDrag)
{
    QStringList out;
    if (!data)
        return out;
    auto lines = [](const QByteArray &bytes) {
        return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    if (ownDrag && hasOwnType(data)) {
        for (const QString &t : lines(data->data(favoriteType)))
            if (t.startsWith(favoritePrefix))
                out << t;
        for (const QString &t : lines(data->data(folderType)))
            if (t.startsWith(folderPrefix))
                out << t;
        for (const QString &t : lines(data->data(noteIdsType)))
            if (!t.startsWith(folderPrefix) && !t.startsWith(favoritePrefix))
                out << t;
        return out;
    }
    if (data->hasText())
        for (const QString &line : data->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString t = line.trimmed();
            if (!t.isEmpty() && !t.startsWith(folderPrefix) && !t.startsWith(QStringLiteral("favorite")))
                out << t;
        }
    return out;
}

} // namespace DragPayload
