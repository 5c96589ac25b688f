#pragma once

#include <QMimeData>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class NoteStore;

// What a note row carries when it is dragged: its id under the application's own type for drops
// inside the window, and a Markdown file for other applications (a file manager makes a copy of
// it). The file is written only when a receiver asks for it, into a private folder of the cache
// (0700 folders, 0600 files) that the next launch empties.
class NoteDrag : public QMimeData
{
    Q_OBJECT
public:
    // `text` gives the note's Markdown as stored (a locked note in its locked form only).
    NoteDrag(const QUuid &id, const QString &fileName, std::function<QString()> text);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The drag of a note of the store, its text read when a receiver asks for it.
    static NoteDrag *forNote(NoteStore *store, const QUuid &id, const QString &title,
                             const std::optional<QString> &filePath);

    // The file handed to other applications, written on first use; none when it couldn't be.
    std::optional<QString> exportedFile() const;

    // The private folder of drag files, and its clean-up at launch.
    static QString folder();
    static void removeOldFiles();
    // A file name for a note: its file's name, or its title made safe for a file name.
    static QString suggestedName(const QString &title, const std::optional<QString> &filePath);

    // The texts of a drop in the order the drop handlers read them: a folder as "folder:" + its
    // path, a note as its UUID string. Empty unless the drag started in this application.
    static QStringList dropStrings(const QMimeData *data, bool fromThisApplication);

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QString m_name;
    std::function<QString()> m_text;
    mutable std::optional<QString> m_file;
    mutable bool m_tried = false;
};
