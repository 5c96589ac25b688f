#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "StoreWindow.h"
#include "TestSupport.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/FindBar.h"
#include "editor/MarkdownTextView.h"
#include "window/ContentView.h"

namespace {

QList<qsizetype> starts(const QList<TextRange> &matches)
{
    QList<qsizetype> at;
    for (const TextRange &m : matches)
        at << m.location;
    return at;
}

// An editor and a find bar over it, as the window places them.
struct FindFixture
{
    QWidget window;
    EditorView *view;
    FindBar *bar;

    explicit FindFixture(const QString &text)
    {
        view = new EditorView(EditorStyle::fromPreferences(ColorScheme::light), &window);
        bar = new FindBar(&window);
        window.resize(700, 500);
        view->resize(700, 500);
        window.show();
        view->update(QUuid::createUuid(), text);
        bar->showFor(view);
        QApplication::processEvents();
    }
    MarkdownTextView *tv() const { return view->textView(); }
};

} // namespace

TEST(FindBar, MatchesIgnoreCaseDoNotOverlapAndPickWrapsRoundTheNote)
{
    EXPECT_EQ(starts(FindBar::matchesIn(u"Aaa aA", u"aa")), (QList<qsizetype>{0, 4}));
    EXPECT_EQ(starts(FindBar::matchesIn(u"Straße STRASSE", u"straße")), (QList<qsizetype>{0}));
    EXPECT_TRUE(FindBar::matchesIn(u"text", u"").isEmpty());
    EXPECT_EQ(starts(FindBar::matchesIn(u"Émile émile", u"ÉMILE")), (QList<qsizetype>{0, 6}));

    const QList<TextRange> m{{2, 1}, {5, 1}, {9, 1}};
    struct Row
    {
        const char *name;
        qsizetype from;
        bool backwards;
        qsizetype expected;
    } rows[] = {
        {"forward from the start", 0, false, 0},
        {"forward from a match's start keeps it", 5, false, 1},
        {"forward past the last wraps", 10, false, 0},
        {"backward from a match's start takes the one before", 5, true, 0},
        {"backward before the first wraps", 2, true, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FindBar::pick(m, r.from, r.backwards), r.expected);
    }
    EXPECT_EQ(FindBar::pick({}, 0, false), -1);
}

TEST(FindBar, TypingFindsStepsCountsAndMarksEveryMatch)
{
    FindFixture f("# Notes\nred apple\nRed pear\nblue\nred sky");
    QTest::keyClicks(f.bar->field(), "re");
    // "re" first occurs in "red"; each letter narrows the same match.
    EXPECT_EQ(f.tv()->selection(), (TextRange{8, 2}));
    QTest::keyClicks(f.bar->field(), "d");
    EXPECT_EQ(f.tv()->selection(), (TextRange{8, 3}));
    EXPECT_EQ(f.bar->countText(), "1 of 3");
    EXPECT_EQ(starts(f.tv()->findMatches), (QList<qsizetype>{8, 18, 32}));
    EXPECT_EQ(f.tv()->currentFind, 0);

    QTest::keyClick(f.bar->field(), Qt::Key_Return);
    EXPECT_EQ(f.tv()->selection().location, 18);
    EXPECT_EQ(f.bar->countText(), "2 of 3");
    QTest::keyClick(f.bar->field(), Qt::Key_Return);
    QTest::keyClick(f.bar->field(), Qt::Key_Return);
    EXPECT_EQ(f.tv()->selection().location, 8) << "round the end of the note";
    QTest::keyClick(f.bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(f.tv()->selection().location, 32) << "backwards round the start";
    EXPECT_EQ(f.tv()->currentFind, 2);

    // Nothing found: the selection stays, the bar says so and nothing is marked.
    QTest::keyClicks(f.bar->field(), "x");
    EXPECT_EQ(f.bar->countText(), "Not found");
    EXPECT_TRUE(f.tv()->findMatches.isEmpty());
    EXPECT_FALSE(f.bar->find(false));
    EXPECT_EQ(f.tv()->selection().location, 32);
}

// A match in markup the highlighter hides has no glyphs to mark: its mark draws nothing; one
// reaching from hidden markup into the words marks the words.
TEST(FindBar, MarksDrawOnlyOverShownText)
{
    FindFixture f("**bold** words\nthe caret's line");
    f.tv()->setSelection({20, 0});
    QApplication::processEvents();
    const auto drawn = [&](const QList<TextRange> &matches) {
        f.tv()->findMatches = matches;
        return f.tv()->viewport()->grab().toImage();
    };
    const QImage none = drawn({});
    EXPECT_TRUE(drawn({{0, 2}}) == none) << "a mark of the hidden \"**\" is drawn";
    EXPECT_FALSE(drawn({{2, 4}}) == none);
    EXPECT_TRUE(drawn({{0, 6}}) == drawn({{2, 4}})) << "the hidden part of a match is marked";
}

TEST(FindBar, MarksFollowEditsAndGoWithTheBar)
{
    FindFixture f("one two one");
    QTest::keyClicks(f.bar->field(), "one");
    EXPECT_EQ(f.tv()->findMatches.size(), 2);
    // A change from elsewhere while the bar shows: the marks are found again once it settles.
    f.tv()->setSelection({0, 0});
    f.view->update(*f.view->currentID(), "one two one one");
    EXPECT_TRUE(VellTest::waitFor([&] { return f.tv()->findMatches.size() == 3; }));
    EXPECT_EQ(f.bar->countText(), "3 matches");
    EXPECT_TRUE(f.bar->find(false));
    EXPECT_EQ(f.tv()->selection(), (TextRange{0, 3}));
    f.bar->dismiss();
    EXPECT_TRUE(f.tv()->findMatches.isEmpty());
    EXPECT_TRUE(f.tv()->hasFocus() || !f.window.isActiveWindow());
}

// In the window: Ctrl+F opens the bar, Ctrl+G and Shift+Ctrl+G step from the field or the text,
// and Ctrl+G with the bar closed opens it on the last search and steps on at once.
TEST(FindBar, CtrlGStepsThroughTheMatchesInTheWindow)
{
    StoreWindow w;
    w.openBuiltIn({"# Plan\nplan one\nplan two"});
    w.show();
    w.send("focusEditor");
    MarkdownTextView *editor = w.view->panes().editorColumn->pane()->editor()->textView();
    FindBar *bar = w.view->panes().findBar;
    editor->setSelection({0, 0});
    w.press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    QTest::keyClicks(bar->field(), "plan");
    w.settle();
    EXPECT_EQ(editor->selection().location, 2);
    EXPECT_EQ(bar->countText(), "1 of 3");
    w.press(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(editor->selection().location, 7);
    w.press(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(editor->selection().location, 16);
    w.press(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->selection().location, 7);
    w.press(Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(editor->findMatches.isEmpty());
    w.press(Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(editor->selection().location, 16);
}
