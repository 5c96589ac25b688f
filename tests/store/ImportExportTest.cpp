// Notes leaving and entering the library as Markdown and text files, on real folders.
#include <QImage>
#include <sys/stat.h>

#include "StoreSupport.h"
#include "notes/LockManager.h"
#include "platform/ReadTextFile.h"
#include "store/NoteFiles.h"

using StoreTest::byTitle;
using StoreTest::textOf;

namespace {

// Sorted by character code, so "Plan 2.md" comes before "Plan.md" and "map-2.png" before
// "map.png". Hidden files are not listed.
QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

// Gives each test its own folders under a random name, so nothing is left over from another test.
// The fixture owns the store: builtIn() and folder() both replace it, which ends any reference
// returned earlier. Neither creates the out folder; a test that needs it makes it. Error messages
// collect in presented instead of being shown.
class ImportExport : public ::testing::Test
{
protected:
    QString base = VellTest::homeRoot() + "/" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QString root = base + "/Library";
    QString out = base + "/Out";
    std::unique_ptr<NoteStore> store;
    QStringList presented;

    // The library also holds a welcome note besides the given texts, which shows up when all notes
    // are exported.
    NoteStore &builtIn(const QStringList &texts)
    {
        QDir().mkpath(base + "/builtin");
        store = std::make_unique<NoteStore>(base + "/builtin");
        store->setErrorPresenter([this](const QString &m) { presented.append(m); });
        store->loadBuiltIn();
        for (const QString &text : texts)
            store->create(text, QString());
        return *store;
    }

    // Opens whatever the test has already put under root. Loading goes on after openFolder()
    // returns, so the wait is needed before a test looks for a note.
    NoteStore &folder()
    {
        store = std::make_unique<NoteStore>(base + "/iso");
        store->setErrorPresenter([this](const QString &m) { presented.append(m); });
        store->openFolder(root);
        EXPECT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        return *store;
    }
};

// Returns the bytes of the saved file, so a test can find them again in a copy or, as base64, in a
// page. Each picture gets its own colour to make its bytes differ from the others.
QByteArray picture(const QString &path, QRgb colour)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(image.save(path, "PNG"));
    return VellTest::readFile(path);
}

} // namespace

// A note leaves with its pictures: a page carries them inside, a Markdown file gets copies beside
// it. Only files of the library go: an address that leaves it stays as written.
TEST_F(ImportExport, ExportsCarryTheNotesPictures)
{
    const QByteArray map = picture(root + "/assets/Trip/map.png", qRgb(200, 10, 10));
    const QByteArray spaced = picture(root + "/assets/Trip/two words.png", qRgb(10, 200, 10));
    // Has the same file name as the first picture but other bytes, so beside an exported note it
    // needs a name of its own, map-2.png.
    const QByteArray other = picture(root + "/Sub/map.png", qRgb(10, 10, 200));
    const QByteArray secret = picture(base + "/secret.png", qRgb(1, 2, 3));
    // The link lies inside the library but its target does not, so it counts as leaving the
    // library and its address stays as written.
    ASSERT_TRUE(QFile::link(base + "/secret.png", root + "/assets/Trip/link.png"));
    // The first picture appears twice and must give one copy with both addresses changed. The
    // address in the code span is text, not a picture, and must stay. The %20 stays in the address
    // while the file on disk has a real space.
    const QString text = "# Trip\n![map](assets/Trip/map.png) and again ![](assets/Trip/map.png)\n"
                         "![two](<assets/Trip/two%20words.png>)\n![other](Sub/map.png)\n"
                         "`![code](assets/Trip/map.png)`\n![up](../secret.png)\n![whole]("
        + base + "/secret.png)\n![linked](assets/Trip/link.png)\n![web](https://example.com/x.png)\n";
    VellTest::writeFile(root + "/Trip.md", text.toUtf8());
    NoteStore &s = folder();
    const Note trip = *byTitle(s, "Trip");

    // The copies go into assets/ under the base name of the exported file, here Exported, and not
    // under the note's title.
    ASSERT_TRUE(s.noteFiles().exportNote(trip.id(), out + "/Exported.md").ok());
    EXPECT_EQ(QString::fromUtf8(VellTest::readFile(out + "/Exported.md")),
              "# Trip\n![map](assets/Exported/map.png) and again ![](assets/Exported/map.png)\n"
              "![two](<assets/Exported/two%20words.png>)\n![other](assets/Exported/map-2.png)\n"
              "`![code](assets/Trip/map.png)`\n![up](../secret.png)\n![whole]("
                  + base + "/secret.png)\n![linked](assets/Trip/link.png)\n![web](https://example.com/x.png)\n");
    EXPECT_EQ(VellTest::readFile(out + "/assets/Exported/map.png"), map);
    EXPECT_EQ(VellTest::readFile(out + "/assets/Exported/two words.png"), spaced);
    EXPECT_EQ(VellTest::readFile(out + "/assets/Exported/map-2.png"), other);
    EXPECT_EQ(filesIn(out + "/assets/Exported"), (QStringList{"map-2.png", "map.png", "two words.png"}));

    // Exported again over the same file: the copies there are the note's, not new ones.
    ASSERT_TRUE(s.noteFiles().exportNote(trip.id(), out + "/Exported.md").ok());
    EXPECT_EQ(filesIn(out + "/assets/Exported").size(), 3);

    const QString page = s.noteFiles().exportPage(trip, text);
    EXPECT_TRUE(page.contains("src=\"data:image/png;base64," + QString::fromLatin1(map.toBase64()) + "\""));
    EXPECT_TRUE(page.contains("data:image/png;base64," + QString::fromLatin1(spaced.toBase64())));
    EXPECT_TRUE(page.contains("data:image/png;base64," + QString::fromLatin1(other.toBase64())));
    EXPECT_FALSE(page.contains(QString::fromLatin1(secret.toBase64())));
    // The picture outside the library keeps its plain address in the page, so its contents don't
    // travel along.
    EXPECT_TRUE(page.contains("src=\"../secret.png\""));

    // exportAll() needs its target folder to exist. The note is written as Trip.md here, so its
    // pictures go to assets/Trip and the first address reads the same as before.
    QDir().mkpath(out + "/All");
    ASSERT_TRUE(s.noteFiles().exportAll(out + "/All").ok());
    EXPECT_TRUE(QString::fromUtf8(VellTest::readFile(out + "/All/Trip.md")).contains("![map](assets/Trip/map.png)"));
    EXPECT_EQ(VellTest::readFile(out + "/All/assets/Trip/map.png"), map);

    // A copy that can't be written fails the export before the note's file is written.
    VellTest::writeFile(out + "/Blocked/assets", "a file where the folder goes");
    EXPECT_FALSE(s.noteFiles().exportNote(trip.id(), out + "/Blocked/Trip.md").ok());
    EXPECT_FALSE(QFileInfo::exists(out + "/Blocked/Trip.md"));
}

TEST_F(ImportExport, ExportAllWritesFreeNamesAndSkipsTheTrash)
{
    // Two titles are equal, and "..." and ".hidden" would give names starting with a dot. Those
    // two fall back to Untitled and then, like the second Plan, take a number to stay apart.
    NoteStore &s = builtIn({"# Plan\none", "# Plan\ntwo", "...", ".hidden", "# Gone\n", "# Kept\n"});
    s.trash(byTitle(s, "Gone")->id());
    // Archived notes are exported with the others; only the trashed one is missing from the list
    // below.
    s.toggleArchive(byTitle(s, "Kept")->id());
    QDir().mkpath(out);
    ASSERT_TRUE(s.noteFiles().exportAll(out).ok());
    EXPECT_EQ(filesIn(out),
              (QStringList{"Kept.md", "Plan 2.md", "Plan.md", "Untitled 2.md", "Untitled.md", "Welcome to Tobu.md"}));
    EXPECT_EQ(VellTest::readFile(out + "/Plan.md"), "# Plan\none");
    EXPECT_EQ(VellTest::readFile(out + "/Plan 2.md"), "# Plan\ntwo");

    // A failed write is told; the files written before it stay.
    const Result<void> failed = s.noteFiles().exportAll(base + "/missing/folder");
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().isEmpty());
}

TEST_F(ImportExport, ExportOneNote)
{
    NoteStore &s = builtIn({"# Trip\nmilk"});
    const QUuid trip = byTitle(s, "Trip")->id();
    EXPECT_EQ(s.noteFiles().exportName(trip), "Trip");
    EXPECT_EQ(s.noteFiles().exportName(QUuid::createUuid()), "Untitled");
    // This path lies beside the out folder, in base, which builtIn() has already created.
    ASSERT_TRUE(s.noteFiles().exportNote(trip, out + ".md").ok());
    EXPECT_EQ(VellTest::readFile(out + ".md"), "# Trip\nmilk");
    EXPECT_TRUE(s.noteFiles().exportNote(QUuid::createUuid(), out + "-none.md").ok()) << "a missing note is no error";
    EXPECT_FALSE(QFileInfo::exists(out + "-none.md"));
    EXPECT_FALSE(s.noteFiles().exportNote(trip, base + "/missing/x.md").ok());
}

// A locked note's stored text is its sealed form: it is never what an export or print shows.
TEST_F(ImportExport, ALockedNoteLeavesOnlyWhileOpen)
{
    // The title is passed to seal() separately and stays readable in the sealed text, which is how
    // byTitle() finds the note below. The store isn't given the key, so the note stays locked
    // throughout the test.
    const QString sealed = LockManager::seal("# Secret\nthe code is 1234", "Secret", QByteArray(32, 'k')).value();
    NoteStore &s = builtIn({sealed});
    const QUuid secret = byTitle(s, "Secret")->id();
    const Result<QString> text = s.noteFiles().exportableText(secret);
    EXPECT_FALSE(text.ok());
    EXPECT_TRUE(text.error().contains("locked"));
    EXPECT_FALSE(s.noteFiles().exportNote(secret, out + ".md").ok());
    EXPECT_FALSE(QFileInfo::exists(out + ".md"));

    // Export of all notes keeps it sealed, as stored.
    QDir().mkpath(out);
    ASSERT_TRUE(s.noteFiles().exportAll(out).ok());
    EXPECT_EQ(QString::fromUtf8(VellTest::readFile(out + "/Secret.md")), sealed);
}

TEST_F(ImportExport, ImportIntoTheBuiltInLibrary)
{
    NoteStore &s = builtIn({});
    VellTest::writeFile(out + "/Groceries.txt", "milk");
    VellTest::writeFile(out + "/Tagged.md", "#tag first");
    // A lone 0xE9 byte is not valid UTF-8; the import has to fall back to Latin-1, where it is é.
    VellTest::writeFile(out + "/latin.txt", QByteArray("caf\xe9"));
    const QDateTime stamp(QDate(2024, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
    // Set after the file is written, as the write itself would move the date. The imported note
    // must take over this date instead of the time of import.
    NoteStoreTestAccess::setModified(out + "/Groceries.txt", stamp);

    int changes = 0;
    // Connected only after the library is loaded, so the count covers the import alone.
    QObject::connect(&s, &NoteStore::notesChanged, [&] { ++changes; });
    // The missing file stands between readable ones to show that the import goes on past it.
    const auto id = s.noteFiles().importFiles(
        {out + "/Groceries.txt", out + "/missing.md", out + "/Tagged.md", out + "/latin.txt"});
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(changes, 1) << "the files join the list in one change";
    // A text without a heading gets one from its file name, followed by a blank line: latin.txt
    // becomes "# latin", then "café".
    EXPECT_EQ(textOf(s, *id), "# latin\n\ncafé") << "the last file read is the one to select";
    const auto groceries = byTitle(s, "Groceries");
    ASSERT_TRUE(groceries.has_value());
    EXPECT_EQ(textOf(s, groceries->id()), "# Groceries\n\nmilk");
    EXPECT_EQ(groceries->modified(), stamp);
    EXPECT_TRUE(groceries->created().isValid());
    const auto tagged = std::find_if(s.notes().cbegin(), s.notes().cend(),
                                     [&](const Note &n) { return textOf(s, n.id()) == "#tag first"; });
    EXPECT_NE(tagged, s.notes().cend()) << "a text starting with # gets no heading";
    ASSERT_EQ(presented.size(), 1) << "the file that couldn't be read is named";
    EXPECT_TRUE(presented.first().contains("missing.md"));
}

TEST_F(ImportExport, ImportIntoAFolderCopiesEveryFileItCanAndNamesTheRest)
{
    // Both files are called Plan.md, so the imported copy has to take a free name and leave the
    // library's own file alone.
    VellTest::writeFile(root + "/Plan.md", "# Plan\nold");
    VellTest::writeFile(out + "/Plan.md", "# Plan\nnew");
    NoteStore &s = folder();
    // The views refresh on notesChanged(): the list they read then already holds the new note.
    const auto listed = [&] {
        return s.filtered(SidebarItem::makeFolder(QString()), QString(), {}, {}).size();
    };
    // Asking for the list before the import matters: if it were kept from this call,
    // listedOnChange would stay at 1.
    EXPECT_EQ(listed(), 1);
    qsizetype listedOnChange = 0;
    QObject::connect(&s, &NoteStore::notesChanged, [&] { listedOnChange = listed(); });
    // In a folder library the import copies files and leaves the notes to a rescan, so there is no
    // id to return. The rescan is finished when the call returns, as the count of notes below is
    // checked without waiting.
    EXPECT_FALSE(s.noteFiles().importFiles({out + "/Plan.md"}).has_value()) << "the rescan makes the notes";
    EXPECT_EQ(VellTest::readFile(root + "/Plan 2.md"), "# Plan\nnew");
    EXPECT_EQ(s.notes().size(), 2);
    EXPECT_EQ(listedOnChange, 2);
    EXPECT_TRUE(presented.isEmpty());

    // Files that can't come in don't stop the others; one message names every one of them. A
    // folder or a pipe chosen by mistake is refused, not copied or waited on.
    VellTest::writeFile(out + "/Later.md", "# Later\n");
    QDir().mkpath(out + "/Folder.md");
    // Opening a pipe to read normally blocks until someone writes to it, and nobody does here, so
    // an import that simply opened it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(out + "/Pipe.md").constData(), 0600), 0);
    {
        QFile huge(out + "/Huge.md");
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused. Resizing gives the
        // file its length without writing that much data.
        ASSERT_TRUE(huge.resize(maxTextFileBytes + 1));
    }
    // Later.md stands in the middle, so it is imported only if the failures before it don't end
    // the loop and those after it don't undo it.
    s.noteFiles().importFiles(
        {out + "/Vanished.md", out + "/Folder.md", out + "/Later.md", out + "/Pipe.md", out + "/Huge.md"});
    EXPECT_EQ(VellTest::readFile(root + "/Later.md"), "# Later\n");
    EXPECT_TRUE(byTitle(s, "Later").has_value());
    EXPECT_FALSE(QFileInfo::exists(root + "/Folder.md"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Pipe.md"));
    // The first import presented nothing, so this single message covers all four refused files.
    ASSERT_EQ(presented.size(), 1);
    for (const char *name : {"Vanished.md", "Folder.md", "Pipe.md", "Huge.md"})
        EXPECT_TRUE(presented.first().contains(name)) << name;
    EXPECT_TRUE(presented.first().contains("\u201cHuge.md\u201d: it\u2019s larger than 64 MiB"))
        << presented.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/Huge.md"));
    EXPECT_FALSE(presented.first().contains("Later.md"));
}

TEST_F(ImportExport, TitleAndBodyFromText)
{
    // Each row holds the text, the title and the body. A text that already starts with a heading
    // only gets a final newline. Otherwise the title goes on top as a heading, and the text
    // follows after a blank line unless it equals the title. Markers such as "- [ ] " and "> " are
    // dropped from the title but stay in the body. A title over 60 characters is cut back to the
    // last space within them: the quoted row's first 60 end in "mark", so 55 remain. The row of x
    // has no space and is cut at 60.
    const QList<std::tuple<QString, QString, QString>> rows = {
        {"## Trip ideas\nmore", "Trip ideas", "## Trip ideas\nmore\n"},
        {"- [ ] call the bank", "call the bank", "# call the bank\n\n- [ ] call the bank\n"},
        {"Call the bank", "Call the bank", "# Call the bank\n"},
        {"", "Untitled", "# Untitled\n\n\n"},
        {QString(80, 'x'), QString(60, 'x') + "\u2026",
         "# " + QString(60, 'x') + "\u2026\n\n" + QString(80, 'x') + "\n"},
        {"> quoted words that go on and on past the sixty character mark for sure",
         "quoted words that go on and on past the sixty character\u2026",
         "# quoted words that go on and on past the sixty character\u2026\n\n> quoted words that go on and on past "
         "the sixty character mark for sure\n"},
    };
    for (const auto &[text, title, body] : rows) {
        SCOPED_TRACE(text.toStdString());
        const auto [t, b] = NoteFiles::extractedNote(text);
        EXPECT_EQ(t, title);
        EXPECT_EQ(b, body);
    }
}
