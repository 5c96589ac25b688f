// The file actions with their panels answered by the test, on a real folder library; printing goes
// to a real PDF file.
#include <QDir>
#include <QPrinter>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "fileactions/FileActions.h"
#include "markdown/ImageCleanup.h"
#include "notes/LockManager.h"
#include "store/NoteStore.h"

namespace {

// Gives each test a folder library of its own and a FileActions whose panels are lambdas. A test
// first sets the answers (`saveTo`, `folderChoice`, `filesChoice`, `button`, `pdf`), then calls an
// action, then checks the recorded lists and the files on disk.
class FileActionsTest : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, so `base` must stay ahead of `root`
    // and `out`. The random part keeps the tests' files apart.
    QString base = VellTest::homeRoot() + "/" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QString root = base + "/Library";
    QString out = base + "/Out";
    // Declared before `actions`, which is built on it, so that `actions` is destroyed first.
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<FileActions> actions;

    // What the panels were asked and answered.
    QStringList proposed;
    // An empty optional stands for a cancelled panel, here as in `folderChoice` and `pdf`.
    std::optional<QString> saveTo;
    std::optional<QString> folderChoice;
    QStringList filesChoice;
    QStringList errors;
    QList<QStringList> shown;
    QStringList alerts;
    // The index of the button the alert answers with. In the clean-up prompt 0 moves to the Trash,
    // 1 shows the files and 2 cancels, so a test that sets nothing moves nothing.
    int button = 2;
    std::optional<QString> pdf;

    void SetUp() override
    {
        VellTest::writeFile(root + "/Trip.md", "# Trip\n- [x] tickets\n**pack** <b>light</b>");
        VellTest::writeFile(root + "/Locked.md",
                            LockManager::seal("# Locked\nsecret", "Locked", QByteArray(32, 'k')).value().toUtf8());
        // `out` exists from the start, so a test can provoke a failed write by naming a folder
        // below it that was not made.
        QDir().mkpath(out);
        store = std::make_unique<NoteStore>(base + "/iso");
        // The store's errors and the panels' errors land in one list, so a check on `errors`
        // covers both.
        store->setErrorPresenter([this](const QString &m) { errors << m; });
        store->openFolder(root);
        // The folder loads in the background; until it is done, id() could miss the notes just
        // written.
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        actions = std::make_unique<FileActions>(*store);
        FileActions::Panels p;
        p.saveFile = [this](const QString &name, const QStringList &) {
            // The name is recorded before the answer is given, so a cancelled panel counts as
            // opened too.
            proposed << name;
            return saveTo;
        };
        p.openFiles = [this](const QString &, const QStringList &) {
            return filesChoice;
        };
        p.chooseFolder = [this](const QString &, const QString &) {
            return folderChoice;
        };
        p.alert = [this](const QString &message, const QString &, const QStringList &) {
            alerts << message;
            return button;
        };
        p.presentError = [this](const QString &m) {
            errors << m;
        };
        p.choosePrinter = [this](QPrinter &printer) {
            if (!pdf)
                return false;
            // Forces PDF output to a file, so the test needs no printer.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(*pdf);
            return true;
        };
        p.showInFiles = [this](const QStringList &paths) {
            shown << paths;
        };
        actions->setPanels(p);
    }

    // Looks the note up by title at the time of the call and returns a null id when there is none,
    // so it also serves to check that a note has arrived.
    QUuid id(const QString &title)
    {
        for (const Note &n : store->notes())
            if (n.title() == title)
                return n.id();
        return {};
    }
};

} // namespace

TEST_F(FileActionsTest, ExportANoteAsMarkdownAndAsAPage)
{
    saveTo = out + "/Trip.md";
    actions->exportNote(id("Trip"));
    EXPECT_EQ(proposed.last(), "Trip.md");
    EXPECT_EQ(VellTest::readFile(out + "/Trip.md"), VellTest::readFile(root + "/Trip.md"));

    saveTo = out + "/Trip.html";
    actions->exportNoteAsHTML(id("Trip"));
    EXPECT_EQ(proposed.last(), "Trip.html");
    const QString page = QString::fromUtf8(VellTest::readFile(out + "/Trip.html"));
    // The ticked item becomes a disabled, checked box and the double asterisks become strong,
    // while HTML typed into the note is escaped and shows as text.
    EXPECT_TRUE(page.contains("<title>Trip</title>"));
    EXPECT_TRUE(page.contains("<input type=\"checkbox\" disabled checked> tickets"));
    EXPECT_TRUE(page.contains("<strong>pack</strong> &lt;b&gt;light&lt;/b&gt;"));

    // A cancelled panel does nothing; a failed write is told.
    saveTo.reset();
    actions->exportNote(id("Trip"));
    // The parent folder doesn't exist, so both exports fail: the cancelled one added no error and
    // these two add one each, which makes 2.
    saveTo = out + "/missing/Trip.md";
    actions->exportNote(id("Trip"));
    actions->exportNoteAsHTML(id("Trip"));
    EXPECT_EQ(errors.size(), 2);
    actions->exportNote(QUuid::createUuid());
    EXPECT_EQ(errors.size(), 2) << "a note that is gone is no error";
}

// Export and print never write a locked note's sealed form: refused before any panel opens.
TEST_F(FileActionsTest, LockedNotesAreRefused)
{
    saveTo = out + "/Locked.md";
    pdf = out + "/Locked.pdf";
    const int panels = int(proposed.size());
    actions->exportNote(id("Locked"));
    actions->exportNoteAsHTML(id("Locked"));
    actions->printNote(id("Locked"));
    EXPECT_EQ(proposed.size(), panels);
    // One error for each refused action: Markdown, page and print.
    EXPECT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors.first().contains("locked"));
    EXPECT_TRUE(QDir(out).isEmpty());
}

TEST_F(FileActionsTest, PrintToPDF)
{
    pdf = out + "/Trip.pdf";
    actions->printNote(id("Trip"));
    const QByteArray bytes = VellTest::readFile(*pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 2 bytes of byte order mark plus 4 letters of 2 bytes make 10.
    const QByteArray title = QByteArray("\xfe\xff\0T\0r\0i\0p", 10); // the title in UTF-16
    // A PDF string may be written as raw bytes or as hex digits of either case; toHex() gives
    // lower case, so the file is lowered for the second search.
    EXPECT_TRUE(bytes.contains(title) || bytes.toLower().contains(title.toHex())) << "the job carries the title";

    pdf.reset();
    actions->printNote(id("Trip")); // cancelled: nothing
    actions->printNote(QUuid::createUuid());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FileActionsTest, ExportAllThenShowTheFolder)
{
    folderChoice = out;
    actions->exportAllNotes();
    EXPECT_TRUE(QFileInfo::exists(out + "/Trip.md"));
    // One call with one path: the folder itself, not the files exported into it.
    EXPECT_EQ(shown, QList<QStringList>{{out}});

    folderChoice = out + "/missing";
    actions->exportAllNotes();
    EXPECT_EQ(errors.size(), 1);
    // The 1 is left over from the first export, so the failed one added no call.
    EXPECT_EQ(shown.size(), 1) << "no file manager after a failure";
}

TEST_F(FileActionsTest, RevealAndImport)
{
    actions->revealNoteInFiles(id("Trip"));
    actions->revealLibraryInFiles();
    EXPECT_EQ(shown, (QList<QStringList>{{root + "/Trip.md"}, {root}}));

    VellTest::writeFile(out + "/New.md", "# New\n");
    filesChoice = {out + "/New.md"};
    EXPECT_FALSE(actions->importFiles().has_value()) << "a folder library makes its notes by scanning";
    EXPECT_TRUE(QFileInfo::exists(root + "/New.md"));
    // There is no wait before this check, so the store has to know the new note by the time
    // importFiles() returns.
    EXPECT_FALSE(id("New").isNull());
}

TEST_F(FileActionsTest, CleanUpAsksThenTrashes)
{
    for (const char *name : {"a.png", "b.png"}) {
        const QString path = root + "/assets/Trip/" + name;
        // Two bytes per picture, which gives the 4 bytes in the later prompt.
        VellTest::writeFile(path, "xx");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Dates the picture an hour back. Qt can set a file's time only while the file is open,
        // hence the open() above.
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    // The locked note may use any picture: nothing is offered, and the dialog says why.
    button = 0;
    bool finished = false;
    QObject::connect(actions.get(), &FileActions::cleanUpFinished, [&] { finished = true; });
    // Set up before the first run and kept for both: it counts 0 after the refused clean-up and 1
    // after the one that moved files.
    QSignalSpy sync(actions.get(), &FileActions::syncRequested);
    actions->cleanUpUnusedImages();
    // The clean-up tells its end by a signal, so the test waits for it. `finished` must be set
    // back before the next run, or that wait would pass at once.
    ASSERT_TRUE(VellTest::waitFor([&] { return finished; }));
    EXPECT_EQ(alerts.last(), "Images can\u2019t be checked right now");
    EXPECT_TRUE(QFileInfo::exists(root + "/assets/Trip/a.png"));
    EXPECT_EQ(sync.size(), 0) << "nothing moved, nothing to tell other devices";

    // With the locked note out of the library, the remaining notes can be read and both pictures
    // turn out unused.
    store->trashOrDelete(id("Locked"));
    finished = false;
    actions->cleanUpUnusedImages();
    ASSERT_TRUE(VellTest::waitFor([&] { return finished; }));
    EXPECT_EQ(alerts.last(), "Move 2 unused images (4 bytes) to the Trash?");
    EXPECT_FALSE(QFileInfo::exists(root + "/assets/Trip/a.png"));
    EXPECT_FALSE(QFileInfo::exists(root + "/assets/Trip/b.png"));
    ASSERT_EQ(sync.size(), 1);
    EXPECT_EQ(sync.first().first().toString(), "images cleaned up");
}

TEST(FileActions, CleanUpPrompt)
{
    auto files = [](int n) {
        UnusedImages found;
        for (int i = 0; i < n; ++i)
            found.files << QString("/l/assets/n/%1.png").arg(i);
        // The size is fixed whatever `n` is, and prints as 1.5 kB because the unit is decimal:
        // 1500 / 1000.
        found.bytes = 1500;
        return found;
    };
    const FileActions::Prompt one = FileActions::cleanUpPrompt(files(1), false);
    EXPECT_EQ(one.message, "Move 1 unused image (1.5 kB) to the Trash?");
    EXPECT_EQ(one.buttons, (QStringList{"Move to Trash", "Show in Files", "Cancel"}));
    EXPECT_EQ(one.informative, "No note links to them. They stay in the Trash until you empty it.\n\n\u2022 0.png")
        << "a library on this computer alone has no other devices";
    // The second argument only matters for the wording: with true, the text also warns about the
    // other devices.
    EXPECT_TRUE(FileActions::cleanUpPrompt(files(1), true).informative.contains("removed on your other devices too"));
    const FileActions::Prompt eight = FileActions::cleanUpPrompt(files(8), false);
    EXPECT_TRUE(eight.informative.endsWith("\u2022 7.png"));
    const FileActions::Prompt nine = FileActions::cleanUpPrompt(files(9), false);
    // At most eight names are listed. Eight files end at 7.png with no further line; nine list the
    // same eight and count the remaining one.
    EXPECT_TRUE(nine.informative.endsWith("\u2022 7.png\n\u2026and 1 more"));
    EXPECT_EQ(FileActions::cleanUpPrompt(UnusedImages{}, false).message, "No unused images");
}

TEST(FileActions, ShowInFilesTakesTheFirstFifty)
{
    NoteStore store(VellTest::homeRoot() + "/iso50");
    QDir().mkpath(VellTest::homeRoot() + "/Many/assets/x");
    for (int i = 0; i < 120; ++i) {
        // The number is padded to three digits, so sorting by name gives the numeric order and
        // 000.png comes first.
        const QString path = VellTest::homeRoot() + QString("/Many/assets/x/%1.png").arg(i, 3, 10, QChar('0'));
        VellTest::writeFile(path, "x");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    store.openFolder(VellTest::homeRoot() + "/Many");
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    FileActions actions(store);
    FileActions::Panels p = actions.panels();
    QList<QStringList> shown;
    p.alert = [](const QString &, const QString &, const QStringList &) {
        // Button 1 is "Show in Files": the 120 pictures go to the file manager in a single call,
        // cut to the first 50.
        return 1;
    };
    p.showInFiles = [&](const QStringList &paths) {
        shown << paths;
    };
    actions.setPanels(p);
    bool finished = false;
    QObject::connect(&actions, &FileActions::cleanUpFinished, [&] { finished = true; });
    actions.cleanUpUnusedImages();
    ASSERT_TRUE(VellTest::waitFor([&] { return finished; }));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().size(), 50);
    EXPECT_TRUE(shown.first().first().endsWith("/000.png"));
}

TEST(FileActions, SafeFileNames)
{
    // Each unsuitable character becomes one dash, so "///" keeps its length and isn't taken for
    // empty. Spaces at the ends are dropped, which leaves "x-" of the third row's padded text, a
    // blank name becomes "Untitled", and 200 letters are cut to 120.
    const QList<std::pair<QString, QString>> rows = {
        {"a/b:c", "a-b-c"}, {"  x?  ", "x-"},     {"///", "---"},         {"   ", "Untitled"},
        {"", "Untitled"},   {"a\nb\tc", "a-b-c"}, {"50% off", "50- off"}, {QString(200, 'y'), QString(120, 'y')},
    };
    for (const auto &[text, name] : rows)
        EXPECT_EQ(FileActions::safeFileName(text), name) << text.toStdString();
}
