/*
 * Tests the editor pane and the view inside it as the user sees them: the word count badge,
 * banners, locked and unreadable notes, table and image layout, and the shapes painted around the
 * text. Many tests open a small folder library, show a note in a pane and compare pixels, either
 * with a fresh drawing or with theme colours at computed points. Layout and some results arrive
 * through events, so the tests run events or wait before measuring. Tests of the timing file rerun
 * in a process of their own, because its path is read once.
 */
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <optional>

#include "TestSupport.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/LockedNoteView.h"
#include "editor/MarkdownTextView.h"
#include "editor/NoteBanner.h"
#include "editor/PaintStamps.h"
#include "editor/WordCountBadge.h"
#include "notes/LockManager.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"

namespace {

// A folder library with the given notes (file name → text), opened and scanned.
struct Library
{
    QString root = VellTest::homeRoot() + "/Library";
    // The store is given a folder of its own, apart from the library folder that is opened below.
    NoteStore store{VellTest::homeRoot() + "/iso"};

    Library(std::initializer_list<std::pair<QString, QString>> files)
    {
        for (const auto &[name, text] : files)
            VellTest::writeFile(root + "/" + name, text.toUtf8());
        // The files are written before the folder is opened, so the scan finds them. Loading goes
        // on after the call returns, and idOf would find nothing until it has finished.
        store.openFolder(root);
        EXPECT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    }
    QUuid idOf(const QString &title) const
    {
        // Titles are compared in the store's order and the first match wins; without a match the
        // id is null.
        for (const Note &n : store.notes())
            if (n.title() == title)
                return n.id();
        return {};
    }
    QString textOf(const QUuid &id) const
    {
        const auto note = store.note(id);
        EXPECT_TRUE(note.has_value());
        // If the note is gone or can't be loaded this gives empty text, so the test carries on to
        // its own checks and doesn't stop on an empty optional.
        return note ? note->loadText(false).value_or(QString()) : QString();
    }
};

// The pane is given a pointer to the store, so tests create the store or library first; it is then
// destroyed after the pane.
struct PaneFixture
{
    EditorPane pane;
    explicit PaneFixture(NoteStore &store)
    {
        pane.setStore(&store);
        pane.resize(700, 500);
        pane.show();
    }
    void show(Library &library, const QString &title)
    {
        const QUuid id = library.idOf(title);
        pane.showNote(id, library.textOf(id));
    }
};

} // namespace

TEST(EditorExtras, WordCountLabelSaysWordOnlyForOne)
{
    // Only exactly 1 takes the singular; 11 does not, though it ends in 1. Large numbers have no
    // thousands separator.
    const QList<std::pair<qint64, QString>> cases
        = {{0, "0 words"}, {1, "1 word"}, {2, "2 words"}, {11, "11 words"}, {1234, "1234 words"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(WordCountBadge::label(count), text);
}

TEST(EditorExtras, BadgeCountsTheNoteInTheCornerAndFollowsThePreference)
{
    Library library({{"Three.md", "Three words here"}, {"One.md", "One"}});
    PaneFixture f(library.store);
    f.show(library, "Three");
    WordCountBadge *badge = f.pane.wordCountBadge();
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), "3 words");
    // QRect::right() is left + width - 1, so adding 1 gives the real edge before comparing with
    // the pane's width. The same holds for bottom().
    EXPECT_EQ(badge->geometry().right() + 1, f.pane.width() - WordCountBadge::edgeDistance);
    EXPECT_EQ(badge->geometry().bottom() + 1, f.pane.height() - WordCountBadge::edgeDistance);
    f.pane.resize(800, 600);
    // No events are run after the resize, so the badge must move within the resize itself.
    EXPECT_EQ(badge->geometry().right() + 1, 800 - WordCountBadge::edgeDistance);

    f.show(library, "One");
    EXPECT_EQ(badge->text(), "1 word");
    WordCountBadge other;
    // Ones are narrow and eights wide in many fonts. Equal widths for both numbers mean the badge
    // doesn't change size while the count runs up.
    other.setCount(11111);
    const int ones = other.sizeHint().width();
    other.setCount(88888);
    EXPECT_EQ(other.sizeHint().width(), ones) << "every digit takes the same width";

    // Changing the preference is enough: the pane has to notice it without being shown or told
    // anything else.
    Defaults::standard().setBool(Prefs::wordCount, false);
    EXPECT_FALSE(badge->isVisible());
    Defaults::standard().setBool(Prefs::wordCount, true);
    EXPECT_TRUE(badge->isVisible());

    f.pane.showEmpty();
    EXPECT_FALSE(badge->isVisible()) << "no note, no count";
}

// The count shows in the corner as the badge draws it, and the text's own paints (every key) are
// drawn without painting the badge and the columns under it again.
TEST(EditorExtras, TheWordCountIsDrawnWithTheText)
{
    Library library({{"Three.md", "Three words here"}, {"Gone.md", "A note whose file is read"}});
    PaneFixture f(library.store);
    f.show(library, "Three");
    QApplication::processEvents();
    WordCountBadge *badge = f.pane.wordCountBadge();
    ASSERT_TRUE(badge->isVisible());
    MarkdownTextView *text = f.pane.editor()->textView();

    const auto shown = [&] {
        return f.pane.grab().toImage().copy(badge->geometry());
    };
    // Builds the reference from the badge's own paint() on plain background. This holds because
    // the note is short and no text reaches the corner.
    const auto expected = [&] {
        QImage image(badge->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(text->viewport()->palette().color(QPalette::Base));
        QPainter painter(&image);
        badge->paint(painter, QRectF(QPointF(0, 0), QSizeF(badge->size())));
        painter.end();
        return image;
    };
    EXPECT_EQ(shown().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected());

    // Counts the paint events delivered to the watched widget. Returning false passes them on, so
    // watching does not change what is drawn.
    struct Paints : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    badge->installEventFilter(&paints);
    // repaint() paints before it returns, so the count can be read on the next line without
    // running events.
    text->viewport()->repaint();
    EXPECT_EQ(paints.count, 0) << "the text's paint leaves the badge widget alone";
    badge->removeEventFilter(&paints);

    // A new count is drawn at once.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(text, " and more");
    QApplication::processEvents();
    f.show(library, "Three");
    QApplication::processEvents();
    // "Three words here" plus " and more" makes five words.
    EXPECT_EQ(badge->text(), "5 words");
    EXPECT_EQ(shown().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected());
}

// The badge drawn with the text looks as the badge's own drawing over whatever lies under it:
// plain paper, lines of text, a word's marks, in a light and a dark theme, before and after the
// count changes.
TEST(EditorExtras, TheWordCountLooksTheSameOverPaperAndOverText)
{
    // The number of repeated phrases cycles through 2, 3 and 4, so line ends fall at different
    // places and the badge meets both text and empty paper while scrolling.
    QString note = "# Long\n";
    for (int i = 0; i < 60; ++i)
        note += QString("\nLine %1 %2with a mispelt word, a `code` span and a #tag")
                    .arg(i)
                    .arg(QString("of words that run across the whole column ").repeated(i % 3 + 2));
    Library library({{"Long.md", note}});
    PaneFixture f(library.store);
    f.show(library, "Long");
    QApplication::processEvents();
    WordCountBadge *badge = f.pane.wordCountBadge();
    ASSERT_TRUE(badge->isVisible());
    MarkdownTextView *tv = f.pane.editor()->textView();
    // Compares the view's corner with a reference made in two steps: the view without its badge,
    // then the badge painted on top.
    const auto check = [&](const char *where) {
        QApplication::processEvents();
        // The badge's geometry is in the pane's coordinates, while the images are of the viewport,
        // so its position is mapped over.
        const QRect at(tv->viewport()->mapFrom(&f.pane, badge->geometry().topLeft()), badge->size());
        // What lies under the badge, drawn without it.
        tv->setCornerBadge(nullptr);
        QImage expected = tv->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The badge has to be attached again before the second image is taken, or that one would
        // show bare text too.
        tv->setCornerBadge(badge);
        {
            QPainter painter(&expected);
            badge->paint(painter, QRectF(at));
        }
        const QImage shown = tv->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shown.copy(at), expected.copy(at)) << where;
    };
    check("over the paper below the text");
    QScrollBar *bar = tv->verticalScrollBar();
    // The positions are at one to four fifths of the scroll range, away from both ends, so lines
    // of text lie under the badge.
    for (int step = 1; step <= 4; ++step) {
        bar->setValue(bar->maximum() * step / 5);
        check("over lines of text");
    }
    tv->setFocus();
    QTest::keyClick(tv, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(tv, " and more words");
    QApplication::processEvents();
    bar->setValue(bar->maximum() / 2);
    check("with a new count");
    f.pane.setTheme(WindowTheme::from(Theme::graphite()));
    check("in the dark");
    bar->setValue(bar->maximum());
    check("in the dark over the paper");
}

// Scrolling moves the text's pixels on screen: the badge stays where it stands, and no copy of it
// travels with the text.
TEST(EditorExtras, TheWordCountStaysInItsCornerWhileTheTextScrolls)
{
    QString note = "# Long\n";
    for (int i = 0; i < 80; ++i)
        note += QString("\nLine %1 of a long note").arg(i);
    Library library({{"Long.md", note}});
    PaneFixture f(library.store);
    f.show(library, "Long");
    WordCountBadge *badge = f.pane.wordCountBadge();
    ASSERT_TRUE(badge->isVisible());
    MarkdownTextView *tv = f.pane.editor()->textView();
    QScrollBar *bar = tv->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    // What is on screen, from the window's own pixels, against the pane drawn afresh.
    const auto onScreen = [&] {
        QApplication::processEvents();
        return f.pane.screen()->grabWindow(f.pane.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto drawn = [&] {
        return f.pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Reaches 60 pixels above the badge, where a copy carried up with the text would be left.
    const QRect corner = badge->geometry().adjusted(0, -60, 0, 0);
    // The steps are small and go both ways, so most of the text stays in view and its pixels can
    // be moved instead of redrawn.
    for (const int step : {-7, -7, 12, -30, 5}) {
        bar->setValue(bar->value() + step);
        const QImage screen = onScreen();
        ASSERT_FALSE(screen.isNull());
        EXPECT_EQ(screen.copy(corner), drawn().copy(corner)) << "after a scroll of " << step;
    }
}

TEST(EditorExtras, LockedNoteHasNoBadgeUntilUnlocked)
{
    EditorPane pane;
    pane.resize(600, 400);
    pane.show();
    // A locked note is known by its text alone: a first line with the lock sign and title, then
    // the marker and the sealed data. The pane has no store here. The lock sign is beyond 16 bits,
    // hence fromUcs4.
    const QString sealed = QString::fromUcs4(U"\U0001F512") + " Secret plans\n" + LockManager::marker() + "AAAA";
    pane.showNote(QUuid::createUuid(), sealed);
    EXPECT_EQ(pane.currentView(), pane.lockedView());
    EXPECT_FALSE(pane.wordCountBadge()->isVisible());
}

TEST(EditorExtras, TrashAndArchiveBannersTakeTheNoteOut)
{
    NoteStore store(VellTest::homeRoot() + "/iso");
    store.loadBuiltIn();
    const QUuid gone = store.create("# Gone\nbody", QString()).id();
    const QUuid kept = store.create("# Kept\nbody", QString()).id();
    const QUuid plain = store.create("# Plain", QString()).id();
    // This note is both archived and trashed, so the banner has to choose between two messages.
    // The assertion below makes sure that both states really hold.
    store.toggleArchive(gone);
    store.trash(gone);
    store.toggleArchive(kept);
    ASSERT_TRUE(store.note(gone)->trashed() && store.note(gone)->archived());
    PaneFixture f(store);
    auto show = [&](const QUuid &id) {
        f.pane.showNote(id, store.note(id)->text());
    };

    show(plain);
    EXPECT_FALSE(f.pane.banner()->isVisible());

    show(gone);
    EXPECT_TRUE(f.pane.banner()->isVisible());
    EXPECT_EQ(f.pane.banner()->message(), "This note is in the Trash.") << "the Trash wins over the archive";
    EXPECT_EQ(f.pane.banner()->button()->text(), "Restore");
    // The banner stands beside the editor and does not replace it, unlike the locked or unreadable
    // views.
    EXPECT_EQ(f.pane.currentView(), f.pane.editor());
    f.pane.banner()->button()->click();
    EXPECT_FALSE(store.note(gone)->trashed());

    show(kept);
    EXPECT_EQ(f.pane.banner()->message(), "This note is archived.");
    EXPECT_EQ(f.pane.banner()->button()->text(), "Unarchive");
    f.pane.banner()->button()->click();
    EXPECT_FALSE(store.note(kept)->archived());
    // The note is handed to the pane again with its new state before the banner is expected to be
    // gone.
    show(kept);
    EXPECT_FALSE(f.pane.banner()->isVisible());
}

TEST(EditorExtras, ANoteLinkedOutsideTheLibraryIsShownReadOnlyAndSaysWhy)
{
    const QString outside = VellTest::homeRoot() + "/outside-banner/Far.md";
    VellTest::writeFile(outside, "# Far\naway");
    QDir().mkpath(VellTest::homeRoot() + "/Library");
    const QString link = VellTest::homeRoot() + "/Library/Far.md";
    // Creating a link fails when the name is taken, so one left from an earlier run is removed
    // first.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(outside, link));
    // Takes the link away however the test ends, including a failed assertion. The link must be in
    // place before the library below is built, since the scan runs in its constructor.
    const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    Library library({{"Near.md", "# Near\nhere"}});
    PaneFixture f(library.store);

    f.show(library, "Far");
    EXPECT_TRUE(f.pane.banner()->isVisible());
    EXPECT_EQ(f.pane.banner()->message(),
              "This note is a link to a file outside the library. It can be read here but not changed.");
    // There is no state to undo for a link, so the banner shows its message without a button.
    EXPECT_FALSE(f.pane.banner()->button()->isVisible());
    EXPECT_TRUE(f.pane.editor()->textView()->isReadOnly());

    f.show(library, "Near");
    EXPECT_FALSE(f.pane.banner()->isVisible());
    // Read-only must be lifted again for an ordinary note, because the same text view is used for
    // both.
    EXPECT_FALSE(f.pane.editor()->textView()->isReadOnly());
}

TEST(EditorExtras, UnreadableNoteSaysSoAndWritesNothing)
{
    Library library({{"Lost.md", "# Lost\nbody"}});
    const QUuid lost = library.idOf("Lost");
    PaneFixture f(library.store);
    // The file goes after the scan, so the store still lists a note whose text can no longer be
    // read.
    ASSERT_TRUE(QFile::remove(library.root + "/Lost.md"));
    library.store.note(lost); // the listing still has it until the next scan
    f.pane.showNote(lost, QString());
    // The test only makes sense when the text is really out of reach; a copy held by the store
    // would let the note be shown normally.
    if (library.store.note(lost) && library.store.note(lost)->loadText(true))
        GTEST_SKIP() << "the store still holds the text in memory";
    EXPECT_EQ(f.pane.currentView(), f.pane.unreadableView());
    EXPECT_EQ(f.pane.unreadableView()->findChild<QLabel *>()->text(),
              QString::fromUtf8("This note couldn\u2019t be read."));
    EXPECT_EQ(f.pane.shownText(), QString());
    // Showing the failure must not save the pane's empty text under the old name, which would
    // bring the file back empty.
    EXPECT_FALSE(QFile::exists(library.root + "/Lost.md"));
}

TEST(EditorExtras, WarmUpRunsOnceAndTimesItself)
{
    // Read once per process: set before anything asks.
    if (VellTest::rerunAlone())
        return;
    const QString log = VellTest::homeRoot() + "/timing.log";
    qputenv("VELL_TIMING_FILE", log.toUtf8());
    ASSERT_FALSE(EditorView::warmedUp());
    // Remembered so that the end of the test can show that warming up added no scroll or caret
    // position.
    const qsizetype positions = EditorView::savedPositions().size();
    EditorView::warmUp(EditorStyle::fromPreferences(ColorScheme::dark));
    EXPECT_FALSE(EditorView::warmedUp()) << "it runs between events, not in the caller's turn";
    QElapsedTimer waited;
    waited.start();
    // Short turns of the event loop let the steps run one after another; the limit of 10 seconds
    // keeps a stuck warm-up from hanging the test.
    while (!EditorView::warmedUp() && waited.elapsed() < 10000)
        VellTest::spin(std::chrono::milliseconds(5));
    ASSERT_TRUE(EditorView::warmedUp());
    // A second request after the first has finished must do nothing. The spin gives it time to
    // write another line, and the log is still expected to hold just one.
    EditorView::warmUp(EditorStyle::fromPreferences(ColorScheme::dark));
    VellTest::spin(std::chrono::milliseconds(50));
    const QStringList lines = QString::fromUtf8(VellTest::readFile(log)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    // The pattern captures the number of steps, which is checked below.
    const auto match = QRegularExpression("^  editor warm-up: \\d+\\.\\d ms in (\\d+) steps, longest \\d+\\.\\d ms$")
                           .match(lines.first());
    ASSERT_TRUE(match.hasMatch()) << lines.first().toStdString();
    EXPECT_GT(match.captured(1).toInt(), 3) << "fonts, shaping and drawing each come in steps of their own";
    EXPECT_FALSE(EditorView::focusWasInEditor) << "the throw-away view hands nothing over";
    EXPECT_EQ(EditorView::savedPositions().size(), positions);
}

TEST(EditorExtras, WidthChangesRestyleOnceAfterTheyStopWhenTablesAreShown)
{
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(900, 500);
    view.show();
    // Thirty words per cell make the table want more than the view offers, so its width follows
    // the view's.
    const QString cell = QString("word ").repeated(30).trimmed();
    view.update(QUuid::createUuid(), "# Table\n\n| a | b |\n|---|---|\n| " + cell + " | " + cell + " |\n");
    QApplication::processEvents();
    MarkdownTextView *tv = view.textView();
    ASSERT_EQ(tv->tables.size(), 1);
    ASSERT_TRUE(tv->tables.first().rendered);
    const qreal wide = tv->tables.first().width();

    int runs = 0;
    QObject::connect(tv, &MarkdownTextView::widthSettled, [&] { ++runs; });
    view.resize(view.width() + 1, 500);
    // The wait is well above the pause of 0.05 s, so a restyle that was coming would have been
    // counted.
    VellTest::spin(std::chrono::milliseconds(120));
    EXPECT_EQ(runs, 0) << "a change of one point is no change";

    // Back to back, well within the pause; a fixed wait here would depend on the machine's load.
    QElapsedTimer between;
    between.start();
    view.resize(700, 500);
    QApplication::processEvents();
    view.resize(600, 500);
    // Measures how long the two resizes really took; the check below is strict only when they fell
    // clearly inside the pause.
    const qint64 apart = between.elapsed();
    VellTest::spin(std::chrono::milliseconds(150));
    // A machine too busy to handle one resize within the pause may rightly restyle twice.
    if (apart < 40)
        EXPECT_EQ(runs, 1) << "changes within 0.05 s restyle once";
    else
        EXPECT_GE(runs, 1);
    EXPECT_LT(tv->tables.first().width(), wide);
    EXPECT_LE(tv->tables.first().width(), 600);

    // Without tables, images or diagrams the width is noted and nothing more.
    view.update(view.currentID().value(), "just text");
    QApplication::processEvents();
    // Replacing the text is not what is being measured, so the count starts again from zero.
    runs = 0;
    view.resize(800, 500);
    VellTest::spin(std::chrono::milliseconds(120));
    EXPECT_EQ(runs, 0);
}

TEST(EditorExtras, DrawingFillsTheMarginsAndShowsImagesBesideTheNote)
{
    const QString root = VellTest::homeRoot() + "/Library";
    QImage green(120, 60, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    QDir().mkpath(root);
    // The picture must lie beside the note before the note is shown, as the Markdown names it by a
    // relative path.
    ASSERT_TRUE(green.save(root + "/green.png"));
    const QString text = "# Pictures\n\n```\nsome code\n```\n\n![a square](green.png)\n\nafter";
    Library library({{"Pictures.md", text}});
    PaneFixture f(library.store);
    f.show(library, "Pictures");
    MarkdownTextView *tv = f.pane.editor()->textView();
    // The picture's size is not known when the text is first laid out. It arrives later and causes
    // a second layout, so the test waits for the list of images to fill.
    ASSERT_TRUE(VellTest::waitFor([&] {
        QApplication::processEvents();
        return !tv->images.isEmpty();
    })) << "the image's size arrives and the note is laid out again";
    EXPECT_EQ(tv->images.first().size, QSizeF(120, 60));
    QApplication::processEvents();

    const QImage shot = tv->viewport()->grab().toImage();
    const QColor background = f.pane.editor()->style().theme.editorBG();
    const QColor code = f.pane.editor()->style().theme.codeBG();
    // Counts the pixels in an area that pass a test. Coordinates are in widget units and are
    // multiplied by the device pixel ratio to find the pixel in the image.
    auto count = [&](const QRect &area, const std::function<bool(QColor)> &test) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += test(shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()));
        return n;
    };
    // The picture has 120 × 60 = 7200 pixels; at least 5760 of them must be exactly the green that
    // was saved.
    EXPECT_GT(count(shot.rect(), [](QColor c) { return c == QColor(0, 200, 0); }), 120 * 60 * 0.8);
    // The picture fills the rows the layout gave its line, not rows above them.
    {
        const QTextBlock block = tv->document()->findBlock(int(text.indexOf("![")));
        // The layout measures from the top of the document, so the scroll position is subtracted
        // to get viewport coordinates.
        const QRectF room = tv->document()->documentLayout()->blockBoundingRect(block).translated(
            0, -tv->verticalScrollBar()->value());
        // A column 60 to the right of the text's edge runs through the middle of the 120 wide
        // picture.
        const int x = int(tv->contentLeft() + 60);
        // Finds the top and bottom green rows in that column. Both stay at -1 if there are none,
        // which the comparisons below would catch.
        int first = -1, last = -1;
        for (int y = 0; y < shot.height(); ++y)
            if (shot.pixelColor(x, y) == QColor(0, 200, 0)) {
                first = first < 0 ? y : first;
                last = y;
            }
        EXPECT_NEAR(first, room.top(), 1);
        EXPECT_NEAR(last + 1, room.bottom(), 1);
    }

    const qsizetype codeAt = text.indexOf("some code");
    const QRectF codeLine = tv->linesRect({codeAt, 1});
    // Two pixels left of the text column is outside the code's letters, so only the card's
    // background can give this colour.
    EXPECT_EQ(shot.pixelColor(int(tv->contentLeft() - 2), int(codeLine.center().y())), code)
        << "the code card reaches past the text column";

    // With the caret away from it, the heading's marks hide and its level stands in the margin.
    tv->setSelection({text.size(), 0});
    QApplication::processEvents();
    const auto heading = std::find_if(tv->decorations.cbegin(), tv->decorations.cend(),
                                      [](const Decoration &d) { return d.kind == Decoration::Kind::heading; });
    ASSERT_NE(heading, tv->decorations.cend());
    const QRect label = tv->headingLabelRect(*heading).toAlignedRect();
    // The label must lie inside the view before its pixels are read, since the loop below uses its
    // coordinates directly.
    ASSERT_GE(label.left(), 0);
    const QImage withLabel = tv->viewport()->grab().toImage();
    // The label's glyphs aren't compared; it is enough that some pixels in its rectangle differ
    // from the paper.
    int inked = 0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            inked += withLabel.pixelColor(x * withLabel.devicePixelRatio(), y * withLabel.devicePixelRatio())
                != background;
    EXPECT_GT(inked, 5) << "the heading's level in the margin";

    // With the caret on the image line its Markdown shows and the picture hangs below it.
    const qsizetype imageAt = text.indexOf("![");
    tv->setFocus();
    // Two characters in, the caret stands between the square bracket and the description, inside
    // the image's Markdown.
    tv->setSelection({imageAt + 2, 0});
    ASSERT_TRUE(VellTest::waitFor([&] {
        QApplication::processEvents();
        return !tv->images.isEmpty() && tv->images.first().revealed;
    }));
    const QImage revealed = tv->viewport()->grab().toImage();
    const QRectF line = tv->linesRect({imageAt, 1});
    // The picture starts 0.4 of the text size below the Markdown line, rounded up to a whole
    // pixel. It is 60 high, so top + 57 is still green, while top - 3 falls in the gap above it.
    const int top = int(std::ceil(line.bottom() + 0.4 * f.pane.editor()->style().size));
    const int x = int(tv->contentLeft() + 60);
    EXPECT_EQ(revealed.pixelColor(x, top + 2), QColor(0, 200, 0));
    EXPECT_NE(revealed.pixelColor(x, top - 3), QColor(0, 200, 0)) << "the Markdown line itself stays clear";
    EXPECT_EQ(revealed.pixelColor(x, top + 57), QColor(0, 200, 0));
}

TEST(EditorExtras, TimingLinesNameEachStepOfShowingAndTyping)
{
    // The timing file is chosen once per process.
    if (VellTest::rerunAlone())
        return;
    const QString log = VellTest::homeRoot() + "/editor-timing.log";
    qputenv("VELL_TIMING_FILE", log.toUtf8());
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(600, 400);
    view.show();
    view.update(QUuid::createUuid(), "abc");
    view.textView()->setFocus();
    QTest::keyClicks(view.textView(), "d");
    QStringList labels;
    // A line is two spaces, a label, a colon and milliseconds with one decimal. The label is
    // captured, so the timings themselves don't matter.
    static const QRegularExpression line("^  (.+): \\d+\\.\\d ms$");
    for (const QString &l : QString::fromUtf8(VellTest::readFile(log)).split('\n', Qt::SkipEmptyParts)) {
        const auto m = line.match(l);
        EXPECT_TRUE(m.hasMatch()) << l.toStdString();
        labels.append(m.captured(1));
    }
    // The first labels come from creating the view and setting "abc", hence "rehighlight 3 chars";
    // "highlight edit" and "store update" belong to the typed "d". Other labels may appear as
    // well, and the order isn't checked.
    for (const char *expected : {"editor makeNSView", "set text", "rehighlight 3 chars", "highlight",
                                 "editor updateNSView", "highlight edit", "store update"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(expected)))
            << expected << " in " << labels.join(", ").toStdString();
}

TEST(EditorExtras, WrappedRangesGetOneShapePerLineAndQuotesOneBar)
{
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(420, 600);
    view.show();
    const QString words = QString("many words here ").repeated(12).trimmed();
    const QString text = "> " + words + "\n\nplain\n\n---\n\nend";
    view.update(QUuid::createUuid(), text);
    QApplication::processEvents();
    MarkdownTextView *tv = view.textView();

    // The range covers the quote mark with its space, which is the extra 2, and the words, but not
    // the newline.
    const QList<MarkdownTextView::Fragment> quote = tv->fragments({0, 2 + words.size()});
    ASSERT_GE(quote.size(), 3) << "the quote wraps";
    // Strictly growing baselines prove that a wrapped line gives one piece and that the pieces
    // come from top to bottom.
    for (qsizetype i = 1; i < quote.size(); ++i)
        EXPECT_GT(quote[i].baseline, quote[i - 1].baseline);
    EXPECT_TRUE(tv->fragments({text.size(), 0}).isEmpty());
    EXPECT_TRUE(tv->fragments({0, text.size() + 1}).isEmpty()) << "a range past the text has no pieces";

    const QImage shot = tv->viewport()->grab().toImage();
    const QColor background = view.style().theme.editorBG();
    // Two pixels inside the left edge of the first piece, where the bar runs and no letters stand.
    const int barX = int(quote.first().rect.left() + 2);
    for (const auto &piece : {quote.first(), quote.last()})
        EXPECT_NE(shot.pixelColor(barX, int(piece.rect.center().y())), background) << "the bar runs the whole quote";
    // Eight pixels below the last wrapped line the paper is bare again, so the bar ends with the
    // quote.
    EXPECT_EQ(shot.pixelColor(barX, int(quote.last().rect.bottom() + 8)), background);

    const qsizetype ruleAt = text.indexOf("---");
    const QList<MarkdownTextView::Fragment> rule = tv->fragments({ruleAt, 3});
    ASSERT_FALSE(rule.isEmpty());
    const int middle = int(std::round(rule.first().rect.center().y()));
    // Close to the column's right end, far from the three dashes, so the colour there can only
    // come from the drawn rule.
    const int right = int(tv->contentLeft() + tv->contentWidth() - 2);
    EXPECT_EQ(shot.pixelColor(right, middle), view.style().theme.separator()) << "the rule spans the column";
    EXPECT_EQ(shot.pixelColor(right, middle + 1), background) << "one pixel high";
}

// The text column is centred at its widest, with at least 64 beside it and 40 above and below; the
// heading levels stand whole in the margin beside it, 12 points before the text.
TEST(EditorExtras, TextColumnInsetsFollowTheWidthAndHeadingLevelsShowWhole)
{
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(700, 500);
    view.show();
    view.update(QUuid::createUuid(), "words first\n\n# One\n\n###### Six\n\nend");
    QApplication::processEvents();
    MarkdownTextView *tv = view.textView();
    tv->setMaxContentWidth(720);
    // The left inset is half of what remains beside 720, but at least 64: (1000 - 720) / 2 = 140,
    // while 800 would give 40 and gets 64. The order of the rows matters, as the view is reused:
    // 1002 would be 141 on its own but keeps the 140.5 of the row before, and 1003 moves on to
    // 141.5.
    struct Row
    {
        int width;
        qreal left;
    } rows[] = {
        {1000, 140},   {800, 64},     {600, 64},
        {300, 64},     {1001, 140.5}, {1002, 140.5}, // half a point is no reason to wrap every line again
        {1003, 141.5},
    };
    QAbstractTextDocumentLayout *layout = tv->document()->documentLayout();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.width);
        view.resize(row.width, 400);
        QApplication::processEvents();
        // The inset is worked out from the viewport, so a visible scroll bar or a frame taking
        // width would make the expected numbers wrong.
        ASSERT_EQ(tv->viewport()->width(), row.width);
        EXPECT_DOUBLE_EQ(tv->contentLeft(), row.left);
        EXPECT_DOUBLE_EQ(2 * tv->contentLeft() + tv->contentWidth(), row.width) << "as much room on the right";
        // Above the first paragraph's own spacing and below the last one's.
        const QTextBlock first = tv->document()->firstBlock();
        EXPECT_DOUBLE_EQ(layout->blockBoundingRect(first).top() - first.blockFormat().topMargin(), 40);
        const QTextBlock last = tv->document()->lastBlock();
        EXPECT_DOUBLE_EQ(layout->documentSize().height() - layout->blockBoundingRect(last).bottom()
                             - last.blockFormat().bottomMargin(),
                         40);
        // Counting the headings keeps the checks in the loop from passing merely because there was
        // nothing to check.
        int headings = 0;
        for (const Decoration &d : tv->decorations) {
            if (d.kind != Decoration::Kind::heading)
                continue;
            ++headings;
            const QRectF label = tv->headingLabelRect(d);
            EXPECT_GE(label.left(), 0) << "H" << d.level << " is cut at the view's edge";
            // At the smallest inset, 64, the gap of 12 leaves 52 for the label, which has to hold
            // even the sixth level.
            EXPECT_DOUBLE_EQ(label.right(), tv->contentLeft() - 12);
            EXPECT_GT(label.width(), 5);
        }
        EXPECT_EQ(headings, 2);
    }
}

// Scrolled to its end, the note's last line stands above the word count laid over the text.
TEST(EditorExtras, TheTextScrollsClearOfTheWordCount)
{
    QString text = "# Long\n";
    for (int i = 0; i < 80; ++i)
        text += QString("\nLine %1 of a long note").arg(i);
    Library library({{"Long.md", text}});
    PaneFixture f(library.store);
    f.show(library, "Long");
    MarkdownTextView *tv = f.pane.editor()->textView();
    WordCountBadge *badge = f.pane.wordCountBadge();
    // Scrolls to the very end and returns the bottom of the last line in the pane's coordinates,
    // the same ones the badge's geometry uses. Events run first, so that the scroll range matches
    // the latest size.
    const auto lastLineBottom = [&] {
        QApplication::processEvents();
        tv->verticalScrollBar()->setValue(tv->verticalScrollBar()->maximum());
        QApplication::processEvents();
        // The last line's whole slot, its line spacing included.
        const QRectF block = tv->document()->documentLayout()->blockBoundingRect(tv->document()->lastBlock());
        return tv->viewport()->mapTo(&f.pane, QPointF(0, block.bottom() - tv->verticalScrollBar()->value())).y();
    };
    ASSERT_TRUE(badge->isVisible());
    EXPECT_LE(lastLineBottom(), badge->geometry().top());
    f.pane.resize(500, 360);
    EXPECT_LE(lastLineBottom(), badge->geometry().top()) << "after a resize too";

    // Typing at the end from the top of the note: the caret's line comes to rest above the badge.
    tv->verticalScrollBar()->setValue(0);
    // The view is back at the top here, so the jump to the end and the typing must scroll the
    // caret's line into view by themselves.
    tv->setFocus();
    QTest::keyClick(tv, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(tv, " more");
    QApplication::processEvents();
    EXPECT_LE(tv->viewport()->mapTo(&f.pane, tv->cursorRect().bottomLeft()).y(), badge->geometry().top());

    // Without the badge the column keeps its 40 below.
    Defaults::standard().setBool(Prefs::wordCount, false);
    ASSERT_FALSE(badge->isVisible());
    // The block's rectangle leaves out its bottom margin, so the margin is added to the 40 when
    // comparing with the viewport's lower edge.
    const qreal spacing = tv->document()->lastBlock().blockFormat().bottomMargin();
    EXPECT_NEAR(lastLineBottom() + spacing + 40,
                tv->viewport()->mapTo(&f.pane, QPoint(0, tv->viewport()->height())).y(), 1);
    // Puts the preference back to the value the badge needs to be shown.
    Defaults::standard().setBool(Prefs::wordCount, true);
}

// The shapes drawn around the text from kept images look as the same shapes drawn as they come:
// tags, code, highlights, code cards, quote bars, tick boxes, bullets, heading levels and a table's
// frame, on screen at several scroll positions, in a light and a dark theme.
TEST(EditorExtras, ShapesCopiedFromKeptImagesLookAsShapesDrawnAnew)
{
    QString note = "# Shapes\n";
    for (int i = 0; i < 12; ++i)
        // The same shapes at other fractions of a pixel along the line; words the dictionary knows,
        // since its marks come in their own time.
        note += QString(
                    "\n## Part %1\n\nSome **bold** %2 prose with `code`, a #tag and ==marked== words "
                    "that run long enough to wrap across the column.\n\n- [ ] open task %1\n- [x] done task\n"
                    "- bullet item\n\n> a quoted line\n\n```\nlet x = %1;\n```\n\n| a | b |\n|---|---|\n| %1 | 2 |\n")
                    .arg(i)
                    .arg(QString("it ").repeated(i + 1).trimmed());
    Library library({{"Shapes.md", note}});
    PaneFixture f(library.store);
    f.pane.resize(760, 900);
    f.show(library, "Shapes");
    MarkdownTextView *tv = f.pane.editor()->textView();
    // The window's own pixels: the kept images are used only on the screen's image, not on a grab.
    const auto shown = [&] {
        tv->viewport()->repaint();
        QApplication::processEvents();
        const QRect at(tv->viewport()->mapTo(tv->window(), QPoint(0, 0)), tv->viewport()->size());
        return tv->screen()->grabWindow(tv->window()->winId()).toImage().convertToFormat(QImage::Format_RGB32).copy(at);
    };
    // Takes the screen twice with kept images and once with them turned off, and expects three
    // equal pictures. The second one is needed because images made during the first paint are
    // reused then.
    const auto check = [&](const char *where) {
        const qint64 before = PaintStamps::shared().copies();
        const QImage first = shown();
        const QImage again = shown();
        // If no shape had been copied, both sides would have been drawn the same way and their
        // equality would prove nothing.
        EXPECT_GT(PaintStamps::shared().copies(), before) << where << ": no shape was copied";
        QImage drawn;
        {
            // While this object lives, shapes are drawn directly. The inner braces end its life
            // before the comparison, so the next check copies again.
            PaintStamps::Disabled direct;
            drawn = shown();
        }
        EXPECT_EQ(first, drawn) << where;
        EXPECT_EQ(again, drawn) << where << ", copied a second time";
    };
    check("at the top");
    QScrollBar *bar = tv->verticalScrollBar();
    for (int step = 1; step <= 3; ++step) {
        // The extra 7 pixels per step move the view off even thirds of the scroll range; at the
        // third step it stands 21 above the end.
        bar->setValue(bar->maximum() * step / 3 - 7 * step);
        check("scrolled");
    }
    tv->setFocus();
    QTest::keyClicks(tv, "typed ");
    check("after typing");
    f.pane.setTheme(WindowTheme::from(Theme::graphite()));
    bar->setValue(0);
    check("in the dark");
}

// A shape copied from its kept image lands on the pixels drawing it would give, at every fraction of
// a pixel it stands at, over paper of any colour; over anything else it is drawn as it comes.
TEST(EditorExtras, AShapeCopiedAtAnyFractionOfAPixelLooksAsDrawn)
{
    // Each paint starts from the paper, as a repaint does, with a dot under the eleventh shape.
    const auto paint = [](QImage &image, QColor paper, bool copied) {
        image.fill(paper);
        // The first 3 is the painter's shift. The dot at x = 483 lies under the shape with k = 10,
        // which runs from about 464 to 502, so that shape does not stand on plain paper.
        image.setPixel(3 + 10 + 45 * 10 + 20, 15, qRgb(0, 0, 0));
        // Holds the switch only when direct drawing is asked for; it stays in force until the
        // lambda returns.
        std::optional<PaintStamps::Disabled> direct;
        if (!copied)
            direct.emplace();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(3, 2);
        const QSizeF size(37.3, 15.6);
        for (int k = 0; k < 12; ++k) {
            // The position gains a seventh of a pixel across and a fifth down with each shape. For
            // k = 3 that is x = 145.43 and y = 8.6, before the painter's shift.
            const QPointF at(10 + 45 * k + k / 7.0, 8 + k / 5.0);
            // Every third shape is opaque and the others let the paper through, so a kept image
            // made for another paper colour would show.
            const QColor fill = k % 3 == 0 ? QColor(200, 80, 30) : QColor(90, 120, 200, 180);
            // The key holds what the look depends on besides place and paper: the size and the
            // fill. The drawing function works from (0, 0) and leaves the position to draw().
            PaintStamps::shared().draw(painter, at, size, PaintStamps::Key('r') << size << fill, [&](QPainter &p) {
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(QRectF(QPointF(0, 0), size), 5, 5);
            });
        }
    };
    for (const QColor paper : {QColor(255, 254, 251), QColor(40, 40, 44)}) {
        QImage copied(600, 40, QImage::Format_RGB32), again(600, 40, QImage::Format_RGB32),
            drawn(600, 40, QImage::Format_RGB32);
        const qint64 before = PaintStamps::shared().copies();
        paint(copied, paper, true);
        paint(again, paper, true);
        // Of the 12 shapes, 11 are copied in each of the two paints, the first included, which
        // makes 22. The one over the dot is drawn as it comes.
        EXPECT_EQ(PaintStamps::shared().copies() - before, 22) << "all but the one over the dot, twice";
        paint(drawn, paper, false);
        EXPECT_EQ(copied, drawn) << paper.name().toStdString();
        EXPECT_EQ(again, drawn) << paper.name().toStdString();
    }
}
