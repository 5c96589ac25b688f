#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <utility>

#include "platform/Result.h"

class Note;
class NoteStore;
struct UnusedImages;
template<typename T>
class QFuture;

// Files in and out of the library, a part of the store: pictures added to notes, the search for
// pictures no note uses, and notes exported to or imported from Markdown and text files.
class NoteFiles
{
public:
    explicit NoteFiles(NoteStore &store) : m_store(store) { }

    // Writes a pasted or dropped image into the note's assets folder; the Markdown that shows it.
    Result<QString> attachImage(const QByteArray &bytes, const std::optional<QString> &name, const QUuid &id);
    // The images no note refers to, searched off the main thread.
    QFuture<UnusedImages> findUnusedImages();
    // Moves the files to the Trash; how many moved.
    int trashImages(const QStringList &files);
    // The file type of open and save panels: Markdown, else plain text.
    static QString markdownType();
    // The text that leaves the application for a note: a locked note's plain text only while it is
    // open, never its sealed form.
    Result<QString> exportableText(const QUuid &id) const;
    // The note's text, with copies of its pictures in "assets/<the file's name>/" beside the file.
    Result<void> exportNote(const QUuid &id, const QString &path);
    QString exportName(const QUuid &id) const;
    // A page of the note's text (`text`, from exportableText) that carries its pictures inside.
    QString exportPage(const Note &note, const QString &text) const;
    // Every note not in the trash, as Markdown files with free names and their pictures beside
    // them; stops at the first failure.
    Result<void> exportAll(const QString &folder);
    // The note to select afterwards, where the library makes notes at once.
    std::optional<QUuid> importFiles(const QStringList &paths);
    // Title and body of a new note made from a piece of text.
    static std::pair<QString, QString> extractedNote(const QString &text);

private:
    // The text to write to `target` for the note: its pictures copied beside the file and its
    // picture links pointing at the copies.
    Result<QString> withPicturesBeside(const Note &note, const QString &text, const QString &target) const;

    NoteStore &m_store;
};
