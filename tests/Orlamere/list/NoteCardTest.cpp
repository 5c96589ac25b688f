/*
 * Checks what a note card and a folder row show, without any list view around them. The tests fill
 * in public fields, such as the flags, the theme and the note's data, and then read the texts,
 * symbols, colours and heights derived from them. The equality tests settle which changes make two
 * rows differ, and one test paints into an image and reads a pixel back. The note cards come from
 * a helper that lets each test alter the note before the card is returned.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "list/FolderRow.h"
#include "list/NoteCard.h"

namespace {

// Title and date are fixed, but the id is new on every call, so tests of equality copy one card
// instead of calling this twice. An empty `edit` is skipped, as calling an empty std::function
// throws.
NoteCard card(std::function<void(NoteRow &)> edit = {})
{
    NoteCard c;
    c.note.id = QUuid::createUuid();
    c.note.title = QStringLiteral("Groceries");
    c.note.modified = QDateTime(QDate(2024, 3, 5), QTime(10, 0));
    if (edit)
        edit(c.note);
    return c;
}

} // namespace

TEST(NoteCard, DetailRowShowsProgressAndFirstTag)
{
    struct Case
    {
        int done, total;
        QStringList tags;
        QString symbol, progress, tag;
    } cases[] = {
        {0, 0, {}, "", "", ""},
        {4, 4, {"home"}, "checkmark.circle.fill", "4/4", "#home"},
        {3, 4, {"work", "plans", "x"}, "circle", "3/4", "#work  +2"},
        {0, 1, {"a/b", "c"}, "circle", "0/1", "#a/b  +1"},
    };
    for (const Case &c : cases) {
        const NoteCard n = card([&](NoteRow &r) {
            r.todoDone = c.done;
            r.todoTotal = c.total;
            r.tags = c.tags;
        });
        EXPECT_EQ(n.todoSymbol(), c.symbol);
        EXPECT_EQ(n.todoText(), c.progress);
        EXPECT_EQ(n.tagText(), c.tag);
    }
}

TEST(NoteCard, BadgesKeepTheirOrder)
{
    // The flags are set in another order than the badges are expected in, so the result can't
    // depend on the order of setting.
    NoteCard n = card([](NoteRow &r) {
        r.conflictCopy = true;
        r.locked = true;
        r.pinned = true;
    });
    n.starred = true;
    EXPECT_EQ(n.badges(), (QStringList{"exclamationmark.triangle.fill", "lock.fill", "star.fill", "pin.fill"}));
    EXPECT_TRUE(card().badges().isEmpty());
}

TEST(NoteCard, FileNameLayoutOnlyForNotesWithFiles)
{
    NoteCard builtIn = card();
    EXPECT_FALSE(builtIn.usesFileNameLayout());
    NoteCard withFile = card([](NoteRow &r) { r.filePath = QStringLiteral("/lib/Plans/Trip.md"); });
    EXPECT_TRUE(withFile.usesFileNameLayout());
    EXPECT_EQ(withFile.fileName(), QStringLiteral("Trip.md"));
    // A file path alone isn't enough: the layout needs this switch too, which is on by default, as
    // the check above shows.
    withFile.showFileNames = false;
    EXPECT_FALSE(withFile.usesFileNameLayout());
}

TEST(NoteCard, SelectionFillFollowsFocusAndDarkness)
{
    NoteCard n = card();
    EXPECT_EQ(n.background(), QColor(Qt::transparent));
    n.selected = true;
    EXPECT_EQ(n.background(), n.theme.listSelection);
    n.focused = true;
    // Focus swaps the plain selection colour for a translucent one, stronger on a dark theme. The
    // tolerance is there because QColor keeps alpha as an integer and can't return 0.12 exactly.
    EXPECT_NEAR(n.background().alphaF(), 0.12, 0.01);
    n.theme.isDark = true;
    EXPECT_NEAR(n.background().alphaF(), 0.22, 0.01);
}

TEST(NoteCard, EqualityIgnoresTextChangesWithoutANewDate)
{
    const NoteCard a = card();
    NoteCard b = a;
    // Title, progress and theme colour all differ here, yet the cards are equal because the date
    // is the same. Whoever changes a note's text must therefore give it a new date for the card to
    // count as changed.
    b.note.title = QStringLiteral("Other");
    b.note.todoDone = 3;
    b.theme.listText = Qt::red;
    EXPECT_TRUE(a == b);
    // Each variant starts from `a` and changes one field, so a failure names the field that is no
    // longer compared.
    NoteCard moved = a;
    moved.note.filePath = QStringLiteral("/x.md");
    EXPECT_FALSE(a == moved);
    NoteCard focused = a;
    focused.focused = true;
    EXPECT_FALSE(a == focused);
    NoteCard touched = a;
    touched.note.modified = a.note.modified.addSecs(1);
    EXPECT_FALSE(a == touched);
}

TEST(NoteCard, HeightGrowsWithTheSnippet)
{
    NoteCard bare = card([](NoteRow &r) { r.snippet.clear(); });
    NoteCard shortOne = card([](NoteRow &r) { r.snippet = QStringLiteral("Milk"); });
    NoteCard longOne = card([](NoteRow &r) { r.snippet = QString(400, QLatin1Char('w')); });
    EXPECT_LT(bare.height(280), shortOne.height(280));
    EXPECT_LT(shortOne.height(280), longOne.height(280));
    // Two lines at most, however long the snippet.
    longOne.note.snippet = QString(4000, QLatin1Char('w'));
    EXPECT_EQ(longOne.height(280), card([](NoteRow &r) { r.snippet = QString(400, QLatin1Char('w')); }).height(280));
}

TEST(NoteCard, PaintsTheSelectionInsideItsRectangle)
{
    QImage image(300, 80, QImage::Format_ARGB32);
    image.fill(Qt::white);
    NoteCard n = card();
    n.selected = true;
    QPainter p(&image);
    n.paint(&p, QRectF(0, 0, 300, 80));
    // The painter must let go of the image before its pixels are read.
    p.end();
    // The point is the centre of the 300 by 80 card, which has no snippet to draw there.
    EXPECT_EQ(image.pixelColor(150, 40).rgb(), n.theme.listSelection.rgb()) << "an empty middle shows the fill";
}

TEST(FolderRow, TooltipPaddingAndFill)
{
    FolderRow f;
    f.count = 1;
    EXPECT_EQ(f.toolTip(), QStringLiteral("1 item"));
    f.count = 0;
    EXPECT_EQ(f.toolTip(), QStringLiteral("0 items"));
    f.depth = 3;
    EXPECT_EQ(f.leadingPadding(), 58);
    f.shared = true;
    f.name = QStringLiteral("Team");
    EXPECT_EQ(f.accessibleName(), QStringLiteral("Team, shared folder"));
    EXPECT_EQ(f.iconSymbol(), QStringLiteral("folder.fill.badge.person.crop"));
    f.highlighted = true;
    EXPECT_EQ(f.background(), f.theme.listSelection);
    f.focused = true;
    EXPECT_NEAR(f.background().alphaF(), 0.12, 0.01);

    FolderRow g = f;
    // Themes are compared by id, so a changed colour goes unnoticed until the id changes as well.
    g.theme.accent = Qt::blue;
    EXPECT_TRUE(f == g) << "colours without a new theme id don't count";
    g.theme.id = QStringLiteral("graphite");
    EXPECT_FALSE(f == g);
}
