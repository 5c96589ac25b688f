#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "store/NoteStore.h"

// Reaches the store's bookkeeping that the note-creating operations would otherwise drive.
class NoteStoreTestAccess
{
public:
    // A note made by the user in this session, with its file already written.
    static Note addCreated(NoteStore &store, const QString &path, const QString &text)
    {
        VellTest::writeFile(path, text.toUtf8());
        Note note(QUuid::createUuid(), text, QDateTime::currentDateTimeUtc(), std::nullopt, path);
        store.m_createdThisSession.insert(note.id());
        store.m_idsByPath.insert(path, note.id());
        QList<Note> notes = store.notes();
        notes.append(note);
        store.setNotes(notes);
        return note;
    }
    static void merge(NoteStore &store, const FolderScan::ScanResult &scan, const QString &root)
    {
        store.mergeRescan(scan, {}, root);
    }
    static void setModified(const QString &path, const QDateTime &when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
};

namespace StoreTest {

inline std::optional<Note> byTitle(const NoteStore &store, const QString &title)
{
    for (const Note &note : store.notes()) {
        if (note.title() == title)
            return note;
    }
    return std::nullopt;
}

inline QString textOf(const NoteStore &store, const QUuid &id)
{
    const auto note = store.note(id);
    return note ? note->loadText(false).value_or(QString()) : QString();
}

} // namespace StoreTest
