/*
 * Tests the app's secondary windows: note and reader windows bound to a NoteStore, a reader bound
 * to a file on disk, the acknowledgements window and the skills page. The tests open them mostly
 * through Windows, then change the store, the disk or the window itself and check titles, content
 * states and page text. Library loading, file watching and window deletion finish while events are
 * processed, so those results are polled with waitFor rather than read at once.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include "TestSupport.h"
#include "base/CommandBus.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"
#include "windows/NoteWindow.h"
#include "windows/ReaderPage.h"
#include "windows/ReaderWindows.h"
#include "windows/SkillsPage.h"
#include "windows/Windows.h"

namespace {

class NoteWindows : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    // The windows receive this store by reference. As a fixture member it outlives the test body,
    // and so also a window built on the test's stack.
    std::unique_ptr<NoteStore> store;

    void SetUp() override
    {
        VellTest::writeFile(root + "/Plan.md", "# Plan\nfirst");
        VellTest::writeFile(root + "/Trip.md", "# Trip\nsecond");
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->setErrorPresenter([](const QString &) {});
        store->openFolder(root);
        // Titles can be looked up only once loading has ended. A timeout is fatal here, so the
        // test body is then skipped.
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
    }
    // Returns the first note with this title, or a null id when none matches.
    QUuid idOf(const QString &title) const
    {
        for (const Note &note : store->notes())
            if (note.title() == title)
                return note.id();
        return {};
    }
};

} // namespace

TEST_F(NoteWindows, ANoteWindowEditsItsNoteAndSaysWhenItIsGone)
{
    NoteWindow *window = Windows::openNote(idOf("Plan"), *store);
    EXPECT_EQ(Windows::openNote(idOf("Plan"), *store), window); // one window per note
    EXPECT_EQ(window->content(), NoteWindow::Content::editor);
    EXPECT_EQ(window->windowTitle(), "Plan");
    EXPECT_EQ(window->minimumSize(), QSize(420, 320));

    window->pane()->editor()->textView()->setFocus();
    QTest::keyClicks(window->pane()->editor()->textView(), "x");
    // The text written in SetUp has no x, so finding one proves the keystroke reached the store's
    // note.
    EXPECT_TRUE(store->note(idOf("Plan"))->loadText(false)->contains('x'));

    // Another library in the main window: the note is gone for this window, which stays open.
    const QString other = VellTest::homeRoot() + "/Other";
    QDir().mkpath(other);
    store->openFolder(other);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
    EXPECT_EQ(window->content(), NoteWindow::Content::missing);
    EXPECT_EQ(window->message(), "This note no longer exists.");
    EXPECT_TRUE(window->isVisible());
    window->close();
}

TEST_F(NoteWindows, ANoteWhoseFileCantBeReadSaysSo)
{
    // The file has to go first, since mkpath can't make a folder where a file stands. The store
    // listed the note in SetUp, so idOf still finds it.
    QFile::remove(root + "/Trip.md");
    QDir().mkpath(root + "/Trip.md"); // the name now stands for a folder
    NoteWindow window(idOf("Trip"), *store);
    EXPECT_EQ(window.content(), NoteWindow::Content::unreadable);
}

TEST_F(NoteWindows, TheReaderOfANoteIsTitledByIt)
{
    ReaderWindow *reader = Windows::openReader(idOf("Trip"), *store);
    EXPECT_EQ(reader->windowTitle(), "Trip");
    EXPECT_TRUE(reader->page()->toPlainText().contains("second"));
    store->deletePermanently(idOf("Trip"));
    // Checked without waiting: the title must already have changed when deletePermanently returns.
    EXPECT_EQ(reader->windowTitle(), "Reader");
    reader->close();
}

TEST(FileReader, ReloadsOnChangesInItsFolderAndNowhereElse)
{
    const QString folder = VellTest::homeRoot() + "/Docs";
    VellTest::writeFile(folder + "/Read me.md", "# Read me\nold");
    QDir().mkpath(VellTest::homeRoot() + "/Elsewhere");
    // "sub" is never created, so the path must be tidied as text: "/sub/../" and "/./" both reduce
    // to Docs/Read me.md.
    FileReaderWindow *window = Windows::openFile(folder + "/sub/../Read me.md");
    EXPECT_EQ(Windows::openFile(folder + "/./Read me.md"), window); // one window per file
    EXPECT_EQ(window->windowTitle(), "Read me.md");
    ASSERT_TRUE(window->isWatching());
    EXPECT_TRUE(window->page()->toPlainText().contains("old"));

    VellTest::writeFile(VellTest::homeRoot() + "/Elsewhere/x.md", "x");
    // That nothing happens can't be polled for, so a wrong reload gets 300 ms to show up.
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(window->revision(), 0);

    VellTest::writeFile(folder + "/Read me.md", "# Read me\nnew");
    ASSERT_TRUE(VellTest::waitFor([&] { return window->page()->toPlainText().contains("new"); }));
    const int seen = window->revision();
    // The displayed file stays as it is, so its text can't reveal this reload; only a higher
    // revision does.
    VellTest::writeFile(folder + "/Deeper/other.md", "saved beside it");
    EXPECT_TRUE(VellTest::waitFor([&] { return window->revision() > seen; }));

    // A name that now stands for a pipe is not read (it would block).
    QFile::remove(folder + "/Read me.md");
    // Opening a pipe to read waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/Read me.md").constData(), 0600), 0);
    EXPECT_TRUE(VellTest::waitFor([&] { return window->page()->showsMessage(); }));

    // Escape, the reader's own way out, closes the window and the watching ends.
    QPointer<FileReaderWindow> guard(window);
    QTest::keyClick(window->page(), Qt::Key_Escape);
    EXPECT_TRUE(VellTest::waitFor([&] { return guard.isNull(); }));
}

TEST(FileReader, PicturesComeOnlyFromInsideTheFilesFolder)
{
    const QString folder = VellTest::homeRoot() + "/Docs";
    VellTest::writeFile(folder + "/assets/a.png", "not really a png");
    // This file really exists, so "../secret.png" is refused for lying outside the root, not for
    // being missing.
    VellTest::writeFile(VellTest::homeRoot() + "/secret.png", "outside");
    ReaderPage page;
    page.setRoot(folder);
    struct Row
    {
        const char *url;
        bool loads;
    } rows[] = {
        {"assets/a.png", true},
        {"../secret.png", false},
        {"https://example.com/a.png", false},
        {"/etc/hostname", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        const QVariant data = page.loadResource(QTextDocument::ImageResource, QUrl(row.url));
        // A refusal may be an invalid variant or empty bytes; both count as not loaded.
        EXPECT_EQ(data.isValid() && !data.toByteArray().isEmpty(), row.loads);
    }
    for (const char *url : {"https://example.com", "mailto:a@example.com"})
        EXPECT_TRUE(ReaderPage::opensOutside(QUrl(url))) << url;
    for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "vell-note:Plan", "ftp://x"})
        EXPECT_FALSE(ReaderPage::opensOutside(QUrl(url))) << url;
}

TEST(ShellWindows, AcknowledgementsComeBackAsTheSameWindowWhereTheyWere)
{
    QWidget *first = Windows::showAcknowledgements();
    EXPECT_EQ(first->windowTitle(), "Acknowledgements");
    EXPECT_EQ(first->size(), QSize(520, 640));
    first->move(first->pos() + QPoint(40, 30));
    // Read back after the move, so the comparison uses the position the window really got. Opened
    // at (100, 100), it should return at (140, 130).
    const QPoint where = first->pos();
    first->close();
    QWidget *again = Windows::showAcknowledgements();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->pos(), where);
    EXPECT_TRUE(again->isVisible());
}

TEST(ShellWindows, SkillsRestartTheOnboardingAndGetOutOfTheWay)
{
    QPointer<QWidget> skills = Windows::showSkills();
    EXPECT_EQ(Windows::showSkills(), skills.data());
    auto *page = qobject_cast<SkillsPage *>(skills.data());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->tipsSwitch()->isChecked());
    page->tipsSwitch()->click();
    // The fallback is true, so only a stored false passes; a click that saved nothing would fail.
    EXPECT_FALSE(Defaults::standard().boolValue(SkillsPage::tipsKey, true));

    // The spy must be connected before the click, as it records only later signals.
    QSignalSpy commands(&CommandBus::shared(), &CommandBus::vellCommand);
    page->findChild<QPushButton *>("restartOnboarding")->click();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first().first().toString(), "restartOnboarding");
    // Unlike the acknowledgements window, which is kept and shown again, this one is deleted.
    EXPECT_TRUE(VellTest::waitFor([&] { return skills.isNull(); }));
}
