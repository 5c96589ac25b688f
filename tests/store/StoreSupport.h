#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "store/FolderScanner.h"
#include "store/KnownFiles.h"
#include "store/NoteStore.h"
#include "store/NoteWriter.h"
#include "store/ResidentBodies.h"

// Reaches the parts the store owns, and the bookkeeping that the note-creating operations would
// otherwise drive.
class NoteStoreTestAccess
{
public:
    static const NoteWriter &writer(const NoteStore &store) { return *store.m_writer; }
    static NoteWriter &writer(NoteStore &store) { return *store.m_writer; }
    static const KnownFiles &files(const NoteStore &store) { return *store.m_files; }
    static const ResidentBodies &residents(const NoteStore &store) { return *store.m_residents; }
    // The pins the next launch of the folder reads, as paths relative to it.
    static QStringList pinList(const NoteStore &store, const QString &root)
    {
        return store.defaults().stringList(QStringLiteral("pins:") + root).value_or(QStringList());
    }

    // A note made by the user in this session, with its file already written.
    static Note addCreated(NoteStore &store, const QString &path, const QString &text)
    {
        VellTest::writeFile(path, text.toUtf8());
        Note note(QUuid::createUuid(), text, QDateTime::currentDateTimeUtc(), std::nullopt, path);
        store.m_writer->noteCreated(note.id());
        store.m_files->bind(path, note.id());
        QList<Note> notes = store.notes();
        notes.append(note);
        store.setNotes(notes);
        return note;
    }
    static void merge(NoteStore &store, const FolderScan::ScanResult &scan, const QString &root)
    {
        store.m_scanner->merge(scan, {}, root);
    }
    // A background walk's result: the notes it read, and what the store knew when it began.
    static void merge(NoteStore &store, const FolderScan::ScanResult &scan, const QList<Note> &read,
                      const QString &root, const FolderScanner::KnownBefore &before)
    {
        store.m_scanner->merge(scan, read, root, &before);
    }
    // Reads and steps nothing outside the store takes.
    static void stopAutoNaming(NoteStore &store, const QUuid &id) { store.stopAutoNaming(id); }
    static void retryOpen(NoteStore &store, const QString &folder, int attempts) { store.retryOpen(folder, attempts); }
    static QList<TreeNode> folderTree(const NoteStore &store) { return store.folderTree(); }
    static Result<QString> checkedName(const QString &name) { return NoteStore::checkedName(name); }
    static QStringList completionTitles(const NoteStore &store) { return store.completionTitles(); }
    static QList<NoteStore::PathSegment> pathSegments(const NoteStore &store, const Note &note)
    {
        return store.pathSegments(note);
    }
    static QList<Note> notesInFolder(const NoteStore &store, const QString &folder, int limit)
    {
        return store.notesInFolder(folder, limit);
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

// A folder library of two notes, one in a subfolder, and an empty folder.
class FolderStoreTest : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    std::unique_ptr<NoteStore> store;
    QStringList presented;

    void SetUp() override
    {
        VellTest::writeFile(root + "/Alpha.md", "# Alpha\nfirst");
        VellTest::writeFile(root + "/Projects/Beta.md", "# Beta\nsecond");
        QDir().mkpath(root + "/Empty");
    }

    void open(NoteStore &s)
    {
        s.setErrorPresenter([this](const QString &m) { presented.append(m); });
        s.openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !s.isLoading(); }));
    }

    NoteStore &isolated()
    {
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        open(*store);
        return *store;
    }
};

} // namespace StoreTest
