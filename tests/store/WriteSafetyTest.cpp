// What the user typed survives full disks, other programs writing the same file, odd files in the
// library, long titles, text that isn't UTF-8 and trashing right after typing.
#include <QDirIterator>
#include <QRegularExpression>

#include "SmallDisk.h"
#include "StoreSupport.h"
#include "platform/ReadTextFile.h"

#include <sys/stat.h>

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::FolderStoreTest;
using StoreTest::textOf;

namespace {
QStringList conflictCopies(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*(conflict, *")}, QDir::Files);
}
} // namespace

TEST(WriteSafety, AFullDiskKeepsTheFileTellsOnceAndSavesOnceThereIsRoom)
{
    const QString root = VellTest::homeRoot() + "/Small";
    SmallDisk disk(root, 256);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    VellTest::writeFile(root + "/Alpha.md", "# Alpha\nfirst");
    NoteStore s(VellTest::homeRoot() + "/iso");
    QStringList presented;
    s.setErrorPresenter([&](const QString &m) { presented.append(m); });
    s.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isLoading(); }));
    const QUuid id = byTitle(s, "Alpha")->id();

    VellTest::writeFile(root + "/filler", QByteArray(200 * 1024, 'f'));
    const QString typed = "# Alpha\n" + QString(100 * 1024, 'x');
    s.updateText(id, typed, true);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\nfirst");
    EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().contains(id));
    ASSERT_EQ(presented.size(), 1);
    EXPECT_TRUE(presented[0].contains("No space left on device")) << presented[0].toStdString();
    s.saveNow();
    EXPECT_EQ(presented.size(), 1);

    // No further edit: the retry writes it once there is room.
    QFile::remove(root + "/filler");
    ASSERT_TRUE(VellTest::waitFor([&] { return NoteStoreTestAccess::writer(s).dirty().isEmpty(); }, 5s));
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), typed.toUtf8());
    EXPECT_EQ(textOf(s, id), typed);
}

TEST_F(FolderStoreTest, AnOutsideWriteIsMergedIntoUnsavedEdits)
{
    VellTest::writeFile(root + "/List.md", "# List\none\ntwo\nthree\nfour\nfive\n");
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "List")->id();
    s.updateText(id, "# List\none\ntwo (ours)\nthree\nfour\nfive\n", true);
    VellTest::writeFile(root + "/List.md", "# List\none\ntwo\nthree\nfour\nfive (theirs)\nsix\n");

    s.saveNow();
    const QString merged = "# List\none\ntwo (ours)\nthree\nfour\nfive (theirs)\nsix\n";
    EXPECT_EQ(VellTest::readFile(root + "/List.md"), merged.toUtf8());
    EXPECT_EQ(textOf(s, id), merged); // the editor shows the merge
    EXPECT_TRUE(conflictCopies(root).isEmpty());
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(FolderStoreTest, ClashingChangesKeepOursAndTheirsAsAConflictCopy)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    s.updateText(id, "# Alpha\nours", true);
    VellTest::writeFile(root + "/Alpha.md", "# Alpha\ntheirs");

    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\nours");
    EXPECT_EQ(textOf(s, id), "# Alpha\nours");
    const QStringList copies = conflictCopies(root);
    ASSERT_EQ(copies.size(), 1);
    const QRegularExpression name("^Alpha \\(conflict, .+ \\d{1,2} [A-Z][a-z]{2} \\d\\d-\\d\\d\\)\\.md$");
    EXPECT_TRUE(name.match(copies[0]).hasMatch()) << copies[0].toStdString();
    EXPECT_EQ(VellTest::readFile(root + "/" + copies[0]), "# Alpha\ntheirs");

    s.rescan(true);
    const auto copy
        = std::find_if(s.notes().cbegin(), s.notes().cend(), [](const Note &note) { return note.isConflictCopy(); });
    ASSERT_NE(copy, s.notes().cend());
    EXPECT_FALSE(s.note(id)->isConflictCopy());
}

TEST_F(FolderStoreTest, EveryLineOfBothWritersSurvives)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    const QString file = root + "/Alpha.md";
    for (int round = 0; round < 24; ++round) {
        const QByteArray outsideLine = "outside " + QByteArray::number(round) + "\n";
        QByteArray current = VellTest::readFile(file);
        switch (round % 3) {
        case 0: { // append
            QFile appending(file);
            ASSERT_TRUE(appending.open(QIODevice::Append));
            appending.write("\n" + outsideLine);
            break;
        }
        case 1: { // rewrite in place
            QFile inPlace(file);
            ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite | QIODevice::Truncate));
            inPlace.write(outsideLine + current);
            break;
        }
        case 2: // write a temporary file, then rename it over the note
            VellTest::writeFile(file + ".tmp", current + "\n" + outsideLine);
            ASSERT_TRUE(::rename(QFile::encodeName(file + ".tmp"), QFile::encodeName(file)) == 0);
            break;
        }
        s.updateText(id, textOf(s, id) + "\nours " + QString::number(round), true);
        if (round % 2 == 1)
            s.saveNow();
    }
    s.saveNow();
    QString everything = textOf(s, id);
    for (const QString &copy : conflictCopies(root))
        everything += QString::fromUtf8(VellTest::readFile(root + "/" + copy));
    for (int round = 0; round < 24; ++round) {
        EXPECT_TRUE(everything.contains("outside " + QString::number(round) + "\n")) << round;
        EXPECT_TRUE(everything.contains("ours " + QString::number(round))) << round;
    }
    EXPECT_EQ(VellTest::readFile(file), textOf(s, id).toUtf8());
}

TEST_F(FolderStoreTest, TextThatIsNotUtf8IsSavedInItsOwnEncoding)
{
    const QByteArray bytes("# Caf\xC3\xA9 \xFF notes\nna\xC3\xAFve\n");
    VellTest::writeFile(root + "/Odd.md", bytes);
    NoteStore &s = isolated();
    const auto note = std::find_if(s.notes().cbegin(), s.notes().cend(),
                                   [](const Note &n) { return n.fileName() == QStringLiteral("Odd.md"); });
    ASSERT_NE(note, s.notes().cend());
    const QUuid id = note->id();
    s.updateText(id, textOf(s, id) + "more\n", true);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Odd.md"), bytes + "more\n");
}

TEST_F(FolderStoreTest, FilesThatAreNotNotesAreLeftOut)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.md").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", root + "/zero.md"));
    QFile huge(root + "/huge.md");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(maxTextFileBytes + 1));
    huge.close();
    NoteStore &s = isolated(); // would hang on the pipe or read /dev/zero for ever
    QStringList names;
    for (const Note &note : s.notes())
        names << note.fileName().value_or(QString());
    names.sort();
    EXPECT_EQ(names, QStringList({"Alpha.md", "Beta.md"}));
}

TEST_F(FolderStoreTest, LongTitlesMakeNamesThatCanBeSaved)
{
    NoteStore &s = isolated();
    const Note created = NoteStoreTestAccess::addCreated(s, root + "/Untitled.md", "");
    const QString title = QString(120, QChar(0x6F22)); // 360 bytes in UTF-8
    s.updateText(created.id(), "# " + title + "\nbody", true);
    s.saveNow();
    EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().isEmpty());
    const QString name = *s.note(created.id())->fileName();
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(title.startsWith(QFileInfo(name).completeBaseName()));
    EXPECT_EQ(VellTest::readFile(root + "/" + name), ("# " + title + "\nbody").toUtf8());
    EXPECT_TRUE(presented.isEmpty());

    // The same title again gets " 2", still within the limit.
    const Note second = NoteStoreTestAccess::addCreated(s, root + "/Untitled 2.md", "");
    s.updateText(second.id(), "# " + title + "\nother", true);
    s.saveNow();
    EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().isEmpty());
    EXPECT_TRUE(s.note(second.id())->fileName()->endsWith(" 2.md"));
}

TEST_F(FolderStoreTest, RenamedNewNotesKeepPinAndFavourite)
{
    NoteStore &s = isolated();
    const Note created = NoteStoreTestAccess::addCreated(s, root + "/Untitled.md", "");
    s.togglePin(created.id());
    const QString key = s.favoriteKey(*s.note(created.id()));
    s.setFavorite(key, true);
    s.updateText(created.id(), "# Plans\nsoon", true);
    s.saveNow();
    ASSERT_EQ(*s.note(created.id())->fileName(), "Plans.md");
    const QString movedKey = s.favoriteKey(*s.note(created.id()));
    EXPECT_TRUE(s.isFavorite(movedKey));
    EXPECT_FALSE(s.favoriteIsGone(movedKey));

    EXPECT_EQ(NoteStoreTestAccess::pinList(s, root), QStringList{"Plans.md"}); // what the next launch reads
}

TEST_F(FolderStoreTest, TrashingWritesTheLastTypingFirst)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    s.updateTextWhileTyping(id, "# Alpha\nthe last words");
    s.trash(id);
    EXPECT_FALSE(s.note(id));
    QDirIterator it(VellTest::homeRoot() + "/data/Trash/files", {"Alpha*.md"}, QDir::Files);
    ASSERT_TRUE(it.hasNext());
    EXPECT_EQ(VellTest::readFile(it.next()), "# Alpha\nthe last words");
}

TEST_F(FolderStoreTest, AFileRenamedOutsideKeepsItsNote)
{
    NoteStore &s = isolated();
    const QUuid alpha = byTitle(s, "Alpha")->id();
    const QUuid beta = byTitle(s, "Beta")->id();
    s.togglePin(alpha);
    s.setFavorite(s.favoriteKey(*s.note(alpha)), true);
    s.updateText(beta, "# Beta\nunsaved", true);
    s.flushTyping();
    const qsizetype count = s.notes().size();

    ASSERT_TRUE(QFile::rename(root + "/Alpha.md", root + "/Projects/Renamed.md"));
    ASSERT_TRUE(QFile::rename(root + "/Projects/Beta.md", root + "/Beta moved.md"));
    s.saveNow(); // before any rescan saw the renames

    ASSERT_TRUE(s.note(alpha));
    EXPECT_EQ(*s.note(alpha)->fileURL(), root + "/Projects/Renamed.md");
    EXPECT_EQ(s.note(alpha)->folderPath(), "Projects");
    EXPECT_TRUE(s.note(alpha)->pinned());
    EXPECT_TRUE(s.isFavorite(s.favoriteKey(*s.note(alpha))));
    ASSERT_TRUE(s.note(beta));
    EXPECT_EQ(textOf(s, beta), "# Beta\nunsaved");
    EXPECT_EQ(s.notes().size(), count);

    // The unsaved text went to the new name, and the old one wasn't made again.
    EXPECT_EQ(VellTest::readFile(root + "/Beta moved.md"), "# Beta\nunsaved");
    EXPECT_FALSE(QFileInfo::exists(root + "/Projects/Beta.md"));
    s.rescan(true);
    EXPECT_EQ(s.notes().size(), count);
}
