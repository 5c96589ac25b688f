#include "markdown/MarkdownLayout.h"

#include "TestSupport.h"
#include "markdown/MarkdownDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegion>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <utility>

namespace {

const QString layoutSample = QStringLiteral(
    "# Trip plan\n\nSome **bold** and _it_ text with `code` and [[Packing]] #travel, long enough to wrap over "
    "more than one line of the column at its test width.\n"
    "- [ ] Book hotel @today @due(2025-01-02)\n- [x] Passport\n  - nested item\n1. first\n> quoted\n\n"
    "## Second\n\n| Day | Place |\n|---|:---:|\n| Mon | `Rome` |\n| Tue | **Pisa** |\n\n```\ncode # not heading\n```\n"
    "---\nend https://example.org ==marked==\n");

EditorStyle layoutStyle()
{
    return EditorStyle{Theme::paper(), EditorFont::avenir, 16, 1.4, 720, true, true};
}

// A styled document on the editor's layout, as the editor has it.
struct Styled
{
    QTextDocument doc;
    MarkdownLayout *layout = new MarkdownLayout(&doc);
    MarkdownHighlighter highlighter{layoutStyle()};
    MarkdownDocument md{&doc, &highlighter};

    explicit Styled(const QString &text, qreal width = 420)
    {
        doc.setDocumentLayout(layout);
        doc.setDefaultFont(highlighter.baseFont());
        doc.setTextWidth(width);
        md.load(text);
    }

    QList<QRectF> blockRects()
    {
        layout->layoutAll();
        QList<QRectF> rects;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            rects.append(layout->blockBoundingRect(b));
        return rects;
    }
};

QString repeatedSections(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("## Part %1\n\nA line of prose with **bold** text.\n- [ ] task %1\n\n").arg(i);
    return text;
}

} // namespace

// However edits and queries interleave, the positions end up those of a layout made from scratch.
TEST(MarkdownLayout, IncrementalEqualsFresh)
{
    for (quint32 seed : {1u, 7u, 42u}) {
        Styled edited(layoutSample + layoutSample);
        QRandomGenerator random(seed);
        const QStringList pieces = {QStringLiteral("x"),      QStringLiteral("\n"),          QStringLiteral("# "),
                                    QStringLiteral("- [ ] "), QStringLiteral("| a | b |\n"), QStringLiteral("word ")};
        for (int step = 0; step < 120; ++step) {
            const int length = edited.doc.characterCount() - 1;
            const int at = random.bounded(length + 1);
            QTextCursor cursor(&edited.doc);
            cursor.setPosition(at);
            if (random.bounded(3) == 0 && at < length) {
                cursor.setPosition(qMin(length, at + random.bounded(1, 6)), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else {
                cursor.insertText(pieces[random.bounded(pieces.size())]);
            }
            edited.md.restyle({at, 0});
            // Some blocks are placed in between, as the caret and painting do; others wait.
            if (step % 3 == 0)
                edited.layout->blockBoundingRect(edited.doc.findBlock(at));
            if (step % 7 == 0)
                edited.layout->hitTest(QPointF(10, random.bounded(600)), Qt::FuzzyHit);
        }
        Styled fresh(edited.md.text());
        fresh.md.restyle({edited.md.lastActive()});
        const QList<QRectF> a = edited.blockRects(), b = fresh.blockRects();
        ASSERT_EQ(a.size(), b.size()) << "seed " << seed;
        for (qsizetype i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].top(), b[i].top(), 0.01) << "seed " << seed << " block " << i;
            EXPECT_NEAR(a[i].height(), b[i].height(), 0.01) << "seed " << seed << " block " << i;
        }
        EXPECT_EQ(edited.layout->documentSize(), fresh.layout->documentSize());
    }
}

// A keystroke lays out the edited block and nothing else; a new line moves the blocks below by its
// height without laying them out.
TEST(MarkdownLayout, EditLaysOutOnlyTheEditedBlock)
{
    Styled s(repeatedSections(400));
    s.layout->layoutAll();
    const QTextBlock last = s.doc.lastBlock();
    const qreal lastTop = s.layout->blockBoundingRect(last).top();
    const QTextBlock middle = s.doc.findBlockByNumber(s.doc.blockCount() / 2 + 2);
    ASSERT_TRUE(middle.text().startsWith(QStringLiteral("A line")));
    const qint64 before = s.layout->blocksLaidOut();

    QTextCursor cursor(&s.doc);
    cursor.setPosition(middle.position() + 2);
    cursor.insertText(QStringLiteral("x"));
    s.md.restyle({middle.position(), middle.length()});
    s.layout->blockBoundingRect(s.doc.findBlock(middle.position()));
    EXPECT_LE(s.layout->blocksLaidOut() - before, 2);
    EXPECT_DOUBLE_EQ(s.layout->blockBoundingRect(s.doc.lastBlock()).top(), lastTop);

    cursor.insertText(QStringLiteral("\n"));
    s.md.restyle({cursor.position(), 0});
    s.layout->blockBoundingRect(cursor.block());
    EXPECT_GT(s.layout->blockBoundingRect(s.doc.lastBlock()).top(), lastTop);
    EXPECT_LE(s.layout->blocksLaidOut() - before, 6);
}

// The layout announces what an edit changes on screen: the edited blocks, and everything below
// them once one of them comes out taller or shorter. Repainting only what it announced, as a view
// does, leaves the same pixels as painting everything anew, whatever edits and queries come.
TEST(MarkdownLayout, RepaintingWhatItAnnouncesShowsWhatAWholePaintShows)
{
    const QSize size(420, 1400);
    Styled edited(layoutSample + layoutSample);
    QRegion dirty(QRect(QPoint(), size));
    QObject::connect(edited.layout, &QAbstractTextDocumentLayout::update, [&](const QRectF &r) {
        // An empty rectangle stands for everything, as the text edit reads it.
        dirty += r.isEmpty() ? QRect(QPoint(), size) : r.toAlignedRect().intersected(QRect(QPoint(), size));
    });
    const auto paint = [&](QImage &image, const QRegion &region) {
        QPainter painter(&image);
        painter.setClipRegion(region);
        painter.fillRect(region.boundingRect(), Qt::white);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = region.boundingRect();
        edited.layout->draw(&painter, context);
    };
    QImage screen(size, QImage::Format_RGB32);
    // Paints what waits, as often as painting announces more, like the view's paint events; the
    // layout's own turns (size announcements, idle slices) run before or after the first paint.
    const auto repaint = [&](bool turnFirst) {
        if (turnFirst)
            QCoreApplication::processEvents();
        paint(screen, std::exchange(dirty, QRegion()));
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
            if (!dirty.isEmpty())
                paint(screen, std::exchange(dirty, QRegion()));
        }
    };
    repaint(true);

    QRandomGenerator random(5);
    const QStringList pieces = {QStringLiteral("x"),  QStringLiteral("word "),  QStringLiteral("\n"),
                                QStringLiteral("# "), QStringLiteral("- [ ] "), QStringLiteral("**")};
    for (int step = 0; step < 80; ++step) {
        const int length = edited.doc.characterCount() - 1;
        const int at = random.bounded(qMin(length, 700) + 1);
        QTextCursor cursor(&edited.doc);
        cursor.setPosition(at);
        if (random.bounded(3) == 0 && at < length) {
            cursor.setPosition(qMin(length, at + random.bounded(1, 4)), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(pieces[random.bounded(pieces.size())]);
        }
        edited.md.restyle({at, 0});
        // The caret's block is placed before the paint, as typing does; other times the paint
        // lays it out itself.
        if (step % 2 == 0)
            edited.layout->blockBoundingRect(edited.doc.findBlock(at));
        repaint(step % 3 == 0);
        QImage whole(size, QImage::Format_RGB32);
        paint(whole, QRegion(QRect(QPoint(), size)));
        ASSERT_EQ(screen, whole) << "step " << step << " at " << at;
    }
}

// Line heights mean what Qt's paragraph formats say; neighbouring margins collapse to the larger.
TEST(MarkdownLayout, ParagraphFormats)
{
    QTextDocument doc;
    auto *layout = new MarkdownLayout(&doc);
    doc.setDocumentLayout(layout);
    doc.setTextWidth(400);
    doc.setPlainText(QStringLiteral("fixed\nminimum\ndistance\nplain\nindented line that is long enough to wrap once "
                                    "or twice at this width, surely, with more words"));
    const auto block = [&](int n) {
        return doc.findBlockByNumber(n);
    };
    auto format = [&](int n, const std::function<void(QTextBlockFormat &)> &change) {
        QTextCursor c(block(n));
        QTextBlockFormat f = block(n).blockFormat();
        change(f);
        c.setBlockFormat(f);
    };
    format(0, [](QTextBlockFormat &f) {
        f.setLineHeight(40, QTextBlockFormat::FixedHeight);
        f.setBottomMargin(10);
    });
    format(1, [](QTextBlockFormat &f) {
        f.setLineHeight(30, QTextBlockFormat::MinimumHeight);
        f.setTopMargin(6);
    });
    format(2, [](QTextBlockFormat &f) { f.setLineHeight(5, QTextBlockFormat::LineDistanceHeight); });
    format(4, [](QTextBlockFormat &f) {
        f.setLeftMargin(24);
        f.setTextIndent(-24);
    });
    const QRectF fixed = layout->blockBoundingRect(block(0));
    const QRectF minimum = layout->blockBoundingRect(block(1));
    const QRectF distance = layout->blockBoundingRect(block(2));
    const QRectF plain = layout->blockBoundingRect(block(3));
    EXPECT_DOUBLE_EQ(fixed.height(), 40);
    EXPECT_DOUBLE_EQ(minimum.top() - fixed.bottom(), 10);
    EXPECT_GE(minimum.height(), 30);
    EXPECT_DOUBLE_EQ(distance.height(), plain.height() + 5);
    EXPECT_DOUBLE_EQ(distance.top(), minimum.bottom());

    QTextLayout *hanging = block(4).layout();
    layout->blockBoundingRect(block(4));
    ASSERT_GE(hanging->lineCount(), 2);
    EXPECT_DOUBLE_EQ(hanging->lineAt(0).x(), 0);
    EXPECT_DOUBLE_EQ(hanging->lineAt(1).x(), 24);
    EXPECT_LE(hanging->lineAt(1).x() + hanging->lineAt(1).width(), layout->contentWidth() + 0.01);
}

// Hidden markup takes no room. Its font names no face: a named one at a size no face draws sent Qt
// through every installed face, twice, before the same empty stand-in (a quarter of a second on the
// first note of a session).
TEST(MarkdownLayout, HiddenMarkupTakesNoRoomAndNamesNoFace)
{
    Styled s("intro\n## Notes\n**bold** end\n");
    s.layout->layoutAll();
    struct Case
    {
        int block;
        int from, to; // a hidden run
    };
    for (const Case c : {Case{1, 0, 3}, Case{2, 0, 2}, Case{2, 6, 8}}) {
        const QTextBlock block = s.doc.findBlockByNumber(c.block);
        s.layout->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineAt(0);
        ASSERT_TRUE(line.isValid()) << c.block;
        EXPECT_DOUBLE_EQ(line.cursorToX(c.from), line.cursorToX(c.to)) << c.block << " " << c.from;
        EXPECT_GT(line.cursorToX(c.to + 1), line.cursorToX(c.to)) << "shown text takes room";
        QTextCursor at(block);
        at.setPosition(block.position() + c.from + 1);
        const QFont font = at.charFormat().font();
        EXPECT_LT(font.pointSizeF(), 1) << c.block << " " << c.from;
        EXPECT_TRUE(font.families().isEmpty()) << font.families().join(',').toStdString();
    }
}

// A to-do with no words yet is a line of hidden markup alone: it stays as tall as a to-do with
// words, its baseline (where the box is drawn) in the same place, not shrunk to the hidden font.
TEST(MarkdownLayout, ALineOfHiddenMarkupAloneKeepsTheHeightOfALineOfText)
{
    Styled s("intro\n- [ ]\n- [ ] words\nend\n");
    const QList<QRectF> rects = s.blockRects();
    ASSERT_EQ(rects.size(), 5);
    EXPECT_DOUBLE_EQ(rects[1].height(), rects[2].height());
    const auto baseline = [&](int n) {
        const QTextLine line = s.doc.findBlockByNumber(n).layout()->lineAt(0);
        return line.y() + line.ascent();
    };
    EXPECT_NEAR(baseline(1), baseline(2), 1);
    EXPECT_NEAR(rects[2].top() - rects[1].top(), rects[3].top() - rects[2].top(), 0.01);
}

// A point on a character gives that character's position back; points beyond the text clamp.
TEST(MarkdownLayout, HitTestFindsPositions)
{
    // Plain text: hidden markup would put several positions at one place.
    struct
    {
        QTextDocument doc;
        MarkdownLayout *layout = new MarkdownLayout(&doc);
    } s;
    s.doc.setDocumentLayout(s.layout);
    s.doc.setTextWidth(420);
    s.doc.setPlainText(QString(layoutSample).remove(QLatin1Char('*')));
    s.layout->setContentInsets(QMarginsF(30, 20, 30, 10));
    for (const int position : {0, 5, 40, 120, 200, s.doc.characterCount() - 1}) {
        const QTextBlock block = s.doc.findBlock(position);
        const QRectF rect = s.layout->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
        ASSERT_TRUE(line.isValid()) << position;
        const QPointF point(rect.left() + line.cursorToX(position - block.position()) + 0.5,
                            rect.top() + line.y() + line.height() / 2);
        EXPECT_EQ(s.layout->hitTest(point, Qt::FuzzyHit), position) << position;
    }
    EXPECT_EQ(s.layout->hitTest(QPointF(0, -50), Qt::FuzzyHit), 0);
    EXPECT_EQ(s.layout->hitTest(QPointF(10, 1e6), Qt::FuzzyHit), s.doc.characterCount() - 1);
    EXPECT_EQ(s.layout->hitTest(QPointF(s.layout->contentLeft() + 400, 30), Qt::ExactHit), -1);
}

// Without idle layout, blocks nobody asked for keep their guessed heights and no idle work waits;
// a block asked for is laid out then.
TEST(MarkdownLayout, WithoutIdleLayoutOnlyAskedBlocksAreLaidOut)
{
    Styled lazy(repeatedSections(300));
    lazy.layout->setIdleLayout(false);
    ASSERT_TRUE(VellTest::waitFor([&] { return !lazy.layout->hasPendingLayout(); }, std::chrono::seconds(30)));
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(lazy.layout->blocksLaidOut(), 0);
    const QTextBlock far = lazy.doc.findBlockByNumber(lazy.doc.blockCount() - 3);
    EXPECT_GT(lazy.layout->blockBoundingRect(far).height(), 0);
    EXPECT_GE(lazy.layout->blocksLaidOut(), 1);
    EXPECT_LT(lazy.layout->blocksLaidOut(), lazy.doc.blockCount() / 2);
}

// Blocks nobody asked for are laid out while idle, and the size then equals a full layout's.
TEST(MarkdownLayout, IdleSlicesFinishTheLayout)
{
    Styled lazy(repeatedSections(300));
    EXPECT_TRUE(lazy.layout->hasPendingLayout());
    // Idle slices yield to everything else: on a busy machine (or under the sanitizers) they take a while.
    ASSERT_TRUE(VellTest::waitFor([&] { return !lazy.layout->hasPendingLayout(); }, std::chrono::seconds(30)));
    Styled full(repeatedSections(300));
    full.layout->layoutAll();
    EXPECT_EQ(lazy.layout->documentSize(), full.layout->documentSize());
    // A new width lays everything out again, keeping old heights as the guess meanwhile.
    lazy.doc.setTextWidth(300);
    EXPECT_TRUE(lazy.layout->hasPendingLayout());
    // Idle slices yield to everything else: on a busy machine (or under the sanitizers) they take a while.
    ASSERT_TRUE(VellTest::waitFor([&] { return !lazy.layout->hasPendingLayout(); }, std::chrono::seconds(30)));
    full.doc.setTextWidth(300);
    full.layout->layoutAll();
    EXPECT_EQ(lazy.layout->documentSize(), full.layout->documentSize());
}

// A long note keeps lines only near what was drawn: the idle slices measure the rest and give their
// lines back. A block far away is laid out again, alike, when asked for, and an edit or a hit there
// lands where a layout that kept everything puts it.
TEST(MarkdownLayout, FarBlocksReleaseTheirLinesAndComeBackAlike)
{
    const QString text = repeatedSections(1500);
    Styled lazy(text);
    Styled full(text);
    // A block's place and lines, as text: equal strings are equal layouts.
    auto linesOf = [](Styled &s, int number) {
        const QTextBlock block = s.doc.findBlockByNumber(number);
        const QRectF rect = s.layout->blockBoundingRect(block);
        QString out = QStringLiteral("%1 %2 %3 %4:").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            out += QStringLiteral(" %1@%2,%3 w%4")
                       .arg(line.textStart())
                       .arg(line.position().x())
                       .arg(line.position().y())
                       .arg(line.naturalTextWidth());
        }
        return out;
    };
    const int far = lazy.doc.blockCount() - 20;
    const QList<int> probes = {far, far + 2, far + 3, 3, 1};
    // Taken before any idle turn, while the full layout still holds every block's lines.
    const QList<QRectF> kept = full.blockRects();
    QStringList expected;
    for (int number : probes)
        expected.append(linesOf(full, number));

    ASSERT_TRUE(VellTest::waitFor([&] { return !lazy.layout->hasPendingLayout(); }, std::chrono::seconds(60)));
    // Something near the top was drawn, as a view does.
    QImage image(420, 600, QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, 0, 420, 600);
        lazy.layout->draw(&painter, context);
    }
    QCoreApplication::processEvents();
    EXPECT_LE(lazy.layout->blocksHoldingLines(), size_t(2000));
    EXPECT_LT(lazy.layout->blocksHoldingLines(), size_t(lazy.doc.blockCount() / 2));
    EXPECT_EQ(lazy.layout->documentSize(), full.layout->documentSize());

    // Scrolled far away and back: the lines come back as the full layout had them.
    for (qsizetype i = 0; i < probes.size(); ++i)
        EXPECT_EQ(linesOf(lazy, probes[i]), expected[i]) << probes[i];

    // A hit far down lands on the same character in both.
    const QRectF farRect = kept[far + 2];
    const QPointF point(farRect.left() + 40, farRect.top() + 4);
    EXPECT_EQ(lazy.layout->hitTest(point, Qt::FuzzyHit), full.layout->hitTest(point, Qt::FuzzyHit));

    // An edit in a released block, and a new line there: the same positions as a fresh layout's.
    for (Styled *s : {&lazy, &full}) {
        const QTextBlock block = s->doc.findBlockByNumber(far + 2);
        QTextCursor cursor(&s->doc);
        cursor.setPosition(block.position() + 3);
        cursor.insertText(QStringLiteral("more words\n"));
        s->md.restyle({cursor.position(), 0});
    }
    QCoreApplication::processEvents();
    Styled fresh(full.md.text());
    fresh.md.restyle(lazy.md.lastActive());
    fresh.layout->layoutAll();
    for (int number : {far + 1, far + 2, far + 3, lazy.doc.blockCount() - 1, 2})
        EXPECT_EQ(linesOf(lazy, number), linesOf(fresh, number)) << number;
    EXPECT_EQ(lazy.layout->documentSize(), fresh.layout->documentSize());
}
