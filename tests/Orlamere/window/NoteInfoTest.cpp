/*
 * Checks the figures and facts worked out for a note, and the toolbar and panel that show them.
 * FiguresAndFacts calls NoteInfoView's static functions on notes that belong to no store. The two
 * toolbar tests open a library in a StoreWindow, select a note and read the widgets, with settle()
 * between a change and the comparison. The last test takes its note from the store of an
 * UnlockedNote.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "StoreWindow.h"
#include "TestSupport.h"
#include "UnlockedNote.h"
#include "keys/ShortcutTable.h"
#include "noteinfo/NoteInfoView.h"
#include "notes/LockManager.h"
#include "notetoolbar/EditorToolbar.h"
#include "platform/Clock.h"

namespace {
Note noteOf(const QString &text)
{
    return Note(QUuid::createUuid(), text, Clock::now());
}

// Joins with single spaces, so n is the exact word count; 0 gives an empty string.
QString words(int n)
{
    QStringList w;
    for (int i = 0; i < n; ++i)
        w << QStringLiteral("word");
    return w.join(u' ');
}
} // namespace

TEST(NoteInfo, FiguresAndFacts)
{
    // The pairs fit words divided by 230, rounded half up, with a minimum of 1: 344 / 230 is 1.496
    // and gives 1, 345 / 230 is 1.5 and gives 2, and an empty note still takes 1 minute.
    const std::pair<qint64, qint64> minutes[] = {{0, 1}, {229, 1}, {344, 1}, {345, 2}, {460, 2}, {575, 3}};
    for (const auto &[w, m] : minutes)
        EXPECT_EQ(NoteInfoView::readingMinutes(w), m) << w;

    // Each user-perceived character counts once: a letter with a combining mark, an emoji with a
    // skin tone.
    const Note combined = noteOf(QStringLiteral("e\u0301 \U0001F44D\U0001F3FD"));
    // The three characters are the accented e, the space and the thumb. QString::size() would say
    // 7, as it counts UTF-16 units: 2 + 1 + 4.
    EXPECT_EQ(NoteInfoView::figures(combined).characters, 3);
    EXPECT_EQ(NoteInfoView::figures(noteOf(words(460))).minutes, 2);

    const Note plain = noteOf(QStringLiteral("# Plain\nno tasks"));
    QStringList labels;
    for (const auto &[label, value] : NoteInfoView::facts(plain))
        labels << label;
    // Without tasks or tags their rows are left out, not shown empty.
    EXPECT_EQ(labels, (QStringList{"Created", "Edited"}));

    // Dates in the locale's own abbreviated form with its short time, in the user's time zone.
    const QLocale before;
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    // Berlin is one hour ahead of UTC in December, so 08:05 must show as 09:05; a forgotten
    // conversion would show 08:05.
    const QDateTime moment(QDate(2026, 12, 16), QTime(8, 5), QTimeZone::utc());
    const Note dated(QUuid::createUuid(), QStringLiteral("# Dated"), moment, moment);
    for (const auto &[locale, shown] :
         {std::pair{"de_DE", "16.12.2026, 09:05"}, std::pair{"en_GB", "16 Dec 2026, 09:05"},
          std::pair{"ja_JP", "2026/12/16 9:05"}}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        EXPECT_EQ(NoteInfoView::facts(dated).at(0).second, QString::fromUtf8(shown)) << locale;
    }
    // The default locale is process-wide and would carry over into later tests. The loop uses
    // EXPECT, not ASSERT, so this line and the clock reset run even when a date differs.
    QLocale::setDefault(before);
    Clock::reset();

    const Note rich = noteOf(QStringLiteral("# Rich\n- [x] one\n#work #ideas/later"));
    const auto facts = NoteInfoView::facts(rich);
    // Stops the test before at(3) could run past the end of a shorter list.
    ASSERT_EQ(facts.size(), 4);
    EXPECT_EQ(facts.at(0), qMakePair(QStringLiteral("To-Dos"), QStringLiteral("1 of 1 done")));
    EXPECT_EQ(facts.at(3), qMakePair(QStringLiteral("Tags"), QStringLiteral("#work  #ideas/later")));
}

// The toolbar above the editor: Read, Pin, Info with its panel, More with the one-note menu.
TEST(NoteInfo, ToolbarAndPanelInTheWindow)
{
    StoreWindow w;
    // The library lies under the home directory so that the panel can shorten its path to
    // "~/InfoLibrary/Target.md", as checked below.
    const QString root = QDir::homePath() + "/InfoLibrary";
    VellTest::writeFile(root + "/Linked.md", "# Linked\nsee [[Target]]");
    VellTest::writeFile(root + "/Target.md", "# Target\none two three #work");
    w.openFolder(root);
    w.show();
    QUuid target;
    for (const Note &n : w.store.notes())
        if (n.title() == "Target")
            target = n.id();
    w.view->setSelection(target);
    w.settle();
    EditorToolbar *bar = w.view->panes().editorToolbar;
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->readButton()->isVisible());
    EXPECT_EQ(bar->pinButton()->toolTip(), QStringLiteral("Pin to Top (Ctrl+Shift+P)"));
    // The keys the tooltips name are the key table's.
    for (const auto &[button, name] : {std::pair{bar->readButton(), "read"}, std::pair{bar->pinButton(), "pin"},
                                       std::pair{bar->infoButton(), "info"}})
        EXPECT_TRUE(button->toolTip().endsWith(" (" + ShortcutTable::keys(name) + ")")) << name;
    bar->pinButton()->click();
    w.settle();
    EXPECT_TRUE(w.store.note(target)->pinned());
    EXPECT_EQ(bar->pinButton()->text(), QStringLiteral("Unpin"));

    // Built without a parent, the menu has no QObject owner to delete it, so the unique_ptr does.
    std::unique_ptr<QMenu> more(bar->buildMoreMenu(nullptr));
    EXPECT_EQ(more->actions().at(0)->text(), QStringLiteral("Read"));

    w.send(QStringLiteral("info"));
    ASSERT_TRUE(bar->infoShown());
    NoteInfoView *info = bar->infoView();
    ASSERT_NE(info, nullptr);
    // Labels are found by object name, and findChild returns null for an unknown one, so renaming
    // them in the panel breaks these lines.
    EXPECT_EQ(info->findChild<QLabel *>("figure.words")->text(), QString::number(w.store.note(target)->wordCount()));
    EXPECT_EQ(info->findChild<QLabel *>("fact.File")->text(), QStringLiteral("~/InfoLibrary/Target.md"));
    QStringList linking;
    for (QPushButton *b : info->findChildren<QPushButton *>("backlink"))
        linking << b->text();
    EXPECT_EQ(linking, QStringList{"Linked"});
    EXPECT_NE(info->findChild<QPushButton *>("revealButton"), nullptr);

    // Closed by a click elsewhere: the window's flag follows.
    bar->findChild<QFrame *>("noteInfoPopover")->close();
    // The frame was closed directly, not through the "info" command, so the close itself has to
    // reach both the window's state and the toolbar.
    w.settle();
    EXPECT_FALSE(w.view->state().showInfo);
    EXPECT_FALSE(bar->infoShown());
}

// A trashed note's pin is greyed, with the title of its pin state.
TEST(NoteInfo, ToolbarOfATrashedNote)
{
    StoreWindow w;
    const auto ids = w.openBuiltIn({"# Binned", "# Kept"});
    w.store.trash(ids.at(0));
    w.show();
    // The Trash is shown before the note is selected, so that the selection names a note the list
    // holds.
    w.view->setSidebar(SidebarItem(SidebarItem::trash));
    w.view->setSelection(ids.at(0));
    w.settle();
    EditorToolbar *bar = w.view->panes().editorToolbar;
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->pinButton()->isEnabled());
    EXPECT_EQ(bar->pinButton()->toolTip(), QStringLiteral("Pin to Top (Ctrl+Shift+P)"));
}

// An unlocked locked note is counted in its plain text, not in its sealed form.
TEST(NoteInfo, AnUnlockedLockedNoteCountsItsPlainText)
{
    UnlockedNote locked;
    ASSERT_TRUE(locked.open(VellTest::homeRoot() + "/LockedInfo", "# Plans\nthe party is on Friday"));
    const auto f = NoteInfoView::figures(*locked.store.note(locked.id));
    EXPECT_EQ(f.words, Note::countWords(QStringLiteral("# Plans\nthe party is on Friday")));
    // Keeps the comparison above from passing merely because both counts came out as next to
    // nothing.
    EXPECT_GT(f.words, 3);
    // size() serves as the character count because this text is plain ASCII, one unit per
    // character. The "#", the spaces and the line break count too, 30 in all.
    EXPECT_EQ(f.characters, QStringLiteral("# Plans\nthe party is on Friday").size());
}
