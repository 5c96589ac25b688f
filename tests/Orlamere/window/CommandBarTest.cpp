/*
 * Checks the command bar from its lists up to the real window. The first tests ask BarCommand,
 * NoteAction and QuickOpenModel for rows straight from a store, with no bar on screen. The later
 * ones put a CommandBarHost over the window, send "quickOpen", type, and press keys as a user
 * would. The host's bar() is null while the bar is closed, so it is read anew after a key that may
 * close it. Searches and lists can finish later than the key press, so such checks settle or wait
 * first. The clock and the standard settings outlive a test, and tests that change them put them
 * back.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "StoreWindow.h"
#include "commandbar/BarCommand.h"
#include "commandbar/NoteAction.h"
#include "commandbar/QuickOpenModel.h"
#include "commandbar/QuickOpenView.h"
#include "commandbar/ThemePreview.h"
#include "editor/EditorColumn.h"
#include "keyboard/FastShortcuts.h"
#include "keyboard/KeyLayer.h"
#include "list/NoteListView.h"
#include "notes/LockManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarView.h"
#include "store/Favorites.h"
#include "theme/Prefs.h"
#include "todopane/TodoListView.h"
#include "todos/TodoItem.h"
#include "todos/WhenReader.h"
#include "window/CommandBarHost.h"

namespace {

using QuickOpenModel::Sections;

// Builds the sections the bar would show for a query. Each call reads the store as it is then, and
// the time comes from Clock, so a fixed clock governs it too. Without a current note the start
// view lists recent notes alone.
Sections rows(NoteStore &store, const QString &query, std::optional<QUuid> current = std::nullopt)
{
    return QuickOpenModel::sections({query, std::nullopt, current}, store, WhenReader::shared(), Clock::now());
}

// Keeps the order, so tests can check ranking as well as contents.
QStringList titles(const QList<BarCommand> &commands)
{
    QStringList out;
    for (const BarCommand &c : commands)
        out << c.title;
    return out;
}

QStringList noteTitles(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out << n.title();
    return out;
}

} // namespace

TEST(CommandCatalogue, FollowsTheLibraryAndTheSettings)
{
    StoreWindow w;
    w.openBuiltIn({"# One"});
    // The catalogue depends on the kind of library: the built-in one offers archiving, while a
    // folder library offers new folders and showing the file instead.
    QStringList builtIn = titles(BarCommand::all(w.store));
    EXPECT_TRUE(builtIn.contains("Archive / Unarchive Note"));
    EXPECT_FALSE(builtIn.contains("New Folder…"));
    EXPECT_FALSE(builtIn.contains("Show in Files"));
    // Keyboard Shortcuts is followed by the editing commands when no plug-ins add theirs.
    EXPECT_EQ(builtIn.at(builtIn.indexOf("Keyboard Shortcuts") + 1), "New Note from Selection…");
    EXPECT_EQ(builtIn.first(), "New Note");
    EXPECT_EQ(builtIn.last(), "Insert Date");

    // The same window now holds a folder library. The list taken above doesn't follow that change,
    // so the catalogue is built again.
    w.openFolder(testFolder());
    const QList<BarCommand> folder = BarCommand::all(w.store);
    const QStringList names = titles(folder);
    EXPECT_TRUE(names.contains("New Folder…"));
    EXPECT_TRUE(names.contains("Show in Files"));
    EXPECT_FALSE(names.contains("Archive / Unarchive Note"));
    const QList<SidebarItem> items = w.store.libraryItems();
    // Each library item has a "Go to" row whose key goes by its position: the first item has the
    // key of "section:0", the next that of "section:1". Of these rows only To-Dos is common, which
    // lets it appear in the start view.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const BarCommand &go = folder[names.indexOf("Go to " + items[i].title())];
        EXPECT_EQ(go.common, items[i].kind() == SidebarItem::todo);
        EXPECT_EQ(go.shortcut, BarCommand::keysOf(QStringLiteral("section:%1").arg(i)));
    }
    // Keys come from the one key table.
    EXPECT_EQ(folder[names.indexOf("New Note")].shortcut, "Ctrl+N");
    EXPECT_EQ(folder[names.indexOf("Bold")].shortcut, "Ctrl+B");

    // Markup and theme rows read the settings when the catalogue is built.
    w.store.defaults().setValue(Prefs::hideMarkup, QStringLiteral("not a flag"));
    // The row names what it would do, not the present state. A stored value that isn't a flag
    // counts as markup hidden, so the offer is to show it; with false stored, the offer turns to
    // hiding it.
    EXPECT_TRUE(titles(BarCommand::all(w.store)).contains("Show Markdown"));
    w.store.defaults().setBool(Prefs::hideMarkup, false);
    EXPECT_TRUE(titles(BarCommand::all(w.store)).contains("Hide Markdown"));
    w.store.defaults().setString(Prefs::theme, "midnight");
    for (const BarCommand &c : BarCommand::all(w.store)) {
        // Only theme rows have a themeID. They use the shortcut column to say "Current", and
        // exactly the stored theme may do so.
        if (c.themeID) {
            EXPECT_EQ(c.shortcut == "Current", *c.themeID == "midnight") << c.title.toStdString();
        }
    }
}

TEST(CommandCatalogue, TextSizeSteps)
{
    // With nothing stored the size counts as 16, so one step up gives 17. Results are held between
    // 12 and 26: 12.5 - 1 = 11.5 becomes 12, 30 - 1 = 29 becomes 26, and 8 + 1 = 9 becomes 12.
    struct Row
    {
        std::optional<double> stored;
        int step;
        double size;
    } rows[] = {{std::nullopt, 1, 17}, {16, -1, 15}, {12.5, -1, 12}, {26, 1, 26}, {30, -1, 26}, {8, 1, 12}};
    for (const Row &r : rows)
        EXPECT_EQ(BarCommand::steppedTextSize(r.stored, r.step), r.size);
}

TEST(CommandBarRows, ModesAndBounds)
{
    StoreWindow w;
    // The texts are picked to collide: "bold" is both a command and the start of a note's title,
    // and "#work/boats" is a tag nested under "#work".
    w.openBuiltIn({"# Bold plans\n#work", "# Groceries\n#home", "# Boat trip\n#work/boats", "# Table"});

    // A lone ">" lists the whole catalogue in its own order, with no notes or folders.
    const Sections all = rows(w.store, ">");
    EXPECT_EQ(titles(all.commands), titles(BarCommand::all(w.store)));
    EXPECT_TRUE(all.notes.isEmpty());
    EXPECT_TRUE(all.folders.isEmpty());
    const QStringList bo = titles(rows(w.store, ">bo").commands);
    ASSERT_FALSE(bo.isEmpty());
    EXPECT_TRUE(bo.first().startsWith("Bo"));
    ASSERT_TRUE(bo.contains("Keyboard Shortcuts"));
    // "bo" starts "Bold" but sits only inside a word of "Keyboard Shortcuts", so that one matches
    // too and ranks lower.
    EXPECT_LT(bo.indexOf("Bold"), bo.indexOf("Keyboard Shortcuts"));

    // A leading space keeps the bar in search mode.
    EXPECT_FALSE(rows(w.store, " >bo").notes.isEmpty() && rows(w.store, " >bo").commands.size() > 6);

    const Sections tags = rows(w.store, "#");
    EXPECT_EQ(titles(tags.commands), (QStringList{"#home", "#work", "#work/boats"}));
    EXPECT_TRUE(tags.commandsFirst);
    // Both "#work" and "#work/boats" match "#wo"; the shorter parent tag comes first.
    EXPECT_EQ(titles(rows(w.store, "#wo").commands).first(), "#work");

    // A strong command match goes above the notes; a loose one stays below them.
    const Sections bold = rows(w.store, "bold");
    EXPECT_TRUE(bold.commandsFirst);
    EXPECT_EQ(bold.commands.first().title, "Bold");
    EXPECT_EQ(noteTitles(bold.notes).first(), "Bold plans");
    const Sections theme = rows(w.store, "theme");
    // A query for themes may show more command rows than usual, up to themeCommandRows. The loose
    // "thm" gets only the ordinary limit and stays below the notes.
    EXPECT_GT(theme.commands.size(), 6);
    EXPECT_LE(theme.commands.size(), QuickOpenModel::themeCommandRows);
    EXPECT_TRUE(theme.commandsFirst);
    EXPECT_LE(rows(w.store, "thm").commands.size(), QuickOpenModel::commandRows);
    EXPECT_FALSE(rows(w.store, "thm").commandsFirst);

    const Sections items = rows(w.store, "bold");
    const QList<Sections::Item> flat = items.items();
    // items() flattens the sections in the order shown. With commandsFirst set, the first item is
    // a command, its id made of "cmd:" and the title, and the last one is a note.
    EXPECT_EQ(flat.first().id(), "cmd:Bold");
    EXPECT_TRUE(flat.last().note());
}

TEST(CommandBarRows, ANoteRowsSecondTextIsOneLine)
{
    StoreWindow w;
    w.openBuiltIn({"# Groceries\n- [ ] buy oranges\nand pears\n#food", "# Pears\n#fruit"});
    const Sections found = rows(w.store, "pears");
    // A match in the title beats one in the text: "Pears" is found by name, "Groceries" only
    // through its line "and pears".
    ASSERT_EQ(noteTitles(found.notes), (QStringList{"Pears", "Groceries"}));
    const QString excerpt = QuickOpenModel::noteDetail(found.notes[1], found.snippets);
    // The line break between "buy oranges" and "and pears" is shown as a space.
    EXPECT_TRUE(excerpt.contains("oranges and pears")) << excerpt.toStdString();
    EXPECT_FALSE(excerpt.contains('\n')) << "the excerpt spans lines of the note";
    EXPECT_EQ(QuickOpenModel::noteDetail(found.notes[0], found.snippets), "#fruit") << "found by name: its tag";
}

TEST(CommandBarRows, StartViewListsTheCurrentNoteFirst)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A", "# B", "# C", "# D", "# E", "# F", "# G"});
    QDateTime t = QDateTime::currentDateTimeUtc().addDays(-10);
    // Each note is edited a minute after the one before, from A to G, so G is the newest. Without
    // the fixed clock the edits could fall into the same instant and leave their order open. The
    // added space makes each edit a real change of text.
    for (const QUuid &id : ids) {
        t = t.addSecs(60);
        Clock::setFixedNow(t);
        w.store.updateText(id, textOf(w.store, id) + " ", true);
    }
    // The clock goes back to real time before the rows are built, so the edits lie about ten days
    // in the past.
    Clock::reset();
    EXPECT_EQ(noteTitles(rows(w.store, "").notes), (QStringList{"G", "F", "E", "D", "C"}));
    // A query of spaces counts as empty. The current note takes one of the five places: A goes
    // first and C, the oldest of the five before, drops out.
    EXPECT_EQ(noteTitles(rows(w.store, "  ", ids[0]).notes), (QStringList{"A", "G", "F", "E", "D"}));
    // E is already among the recent notes, so it moves to the front and isn't listed twice.
    EXPECT_EQ(noteTitles(rows(w.store, "", ids[4]).notes), (QStringList{"E", "G", "F", "D", "C"}));
    w.store.trash(ids[0]);
    // A current note in the trash isn't put first; the list is the same as without a current note.
    EXPECT_EQ(noteTitles(rows(w.store, "", ids[0]).notes), (QStringList{"G", "F", "E", "D", "C"}));
    for (const BarCommand &c : rows(w.store, "").commands)
        EXPECT_TRUE(c.common);
}

TEST(CommandBarRows, TypedRemindersBecomeInboxToDos)
{
    StoreWindow w;
    w.openBuiltIn({"# Notes"});
    // The word alone is no reminder yet, so there is no rest to read. With text after it, "Remind
    // me to" is cut off whatever its capitals, and the remainder is kept as typed.
    EXPECT_FALSE(QuickOpenModel::reminderRest("remind"));
    EXPECT_FALSE(QuickOpenModel::reminderRest("reminder"));
    EXPECT_EQ(QuickOpenModel::reminderRest("Remind me to call the bank tomorrow at 9"), "call the bank tomorrow at 9");

    const Sections s = rows(w.store, "remind me to call the bank tomorrow at 9");
    // A typed reminder takes over the list: one row and no notes, so Return can only mean adding
    // it.
    ASSERT_EQ(s.commands.size(), 1);
    EXPECT_TRUE(s.notes.isEmpty());
    const BarCommand &row = s.commands.first();
    EXPECT_TRUE(row.title.startsWith("Remind me: call the bank")) << row.title.toStdString();
    // The row shows plain words, with the time in the shortcut column. The "@remind(" mark appears
    // only in the text written to the inbox.
    EXPECT_FALSE(row.title.contains("@remind"));
    EXPECT_EQ(row.symbol, "bell.badge");
    EXPECT_TRUE(row.shortcut.startsWith("Tomorrow")) << row.shortcut.toStdString();

    // Only the store is given in the context; writing the reminder needs none of its other parts.
    row.run(BarContext{&w.store, {}, {}, {}, {}});
    const auto inbox = w.store.note(w.store.inboxNote(std::nullopt));
    ASSERT_TRUE(inbox);
    const QString text = textOf(w.store, inbox->id());
    EXPECT_TRUE(text.contains("- [ ] call the bank")) << text.toStdString();
    EXPECT_TRUE(text.contains("@remind(")) << text.toStdString();
}

TEST(NoteActions, KeysMatchExactly)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# Kept"});
    const Note note = *w.store.note(ids[0]);
    // Gives "none" when no action has the key, so the table can expect that like any other result.
    const auto match = [&](QKeyCombination key) {
        const auto a = NoteAction::matching(key, note, w.store);
        return a ? a->command : QString("none");
    };
    // Modifiers must match in full: Ctrl+Shift+P pins and Ctrl+Alt+P makes a post-it, but Ctrl+P
    // alone is no note action. The keypad flag is the exception and is ignored. Archive has its
    // key only in the built-in library; move and reveal have theirs only in a folder library.
    struct Row
    {
        const char *name;
        QKeyCombination key;
        const char *command;
    } rows[] = {
        {"trash", Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace, "trash"},
        {"backspace alone", QKeyCombination(Qt::Key_Backspace), "none"},
        {"ctrl backspace", Qt::CTRL | Qt::Key_Backspace, "none"},
        {"pin", Qt::CTRL | Qt::SHIFT | Qt::Key_P, "pin"},
        {"post-it", Qt::CTRL | Qt::ALT | Qt::Key_P, "postItSelected"},
        {"print is not a note action", Qt::CTRL | Qt::Key_P, "none"},
        {"new window", Qt::CTRL | Qt::SHIFT | Qt::Key_O, "openWindow"},
        {"keypad flag ignored",
         QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier, Qt::Key_O), "openWindow"},
        {"archive in the built-in library", Qt::CTRL | Qt::ALT | Qt::Key_A, "archive"},
        {"no move in the built-in library", Qt::CTRL | Qt::ALT | Qt::Key_M, "none"},
        {"no reveal in the built-in library", Qt::CTRL | Qt::ALT | Qt::Key_R, "none"},
        {"return opens only through the bar", QKeyCombination(Qt::Key_Return), "none"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(match(r.key), r.command);
    }
    EXPECT_EQ(NoteAction::all(note, w.store).size(), 12);

    // Titles follow the note's flags.
    const auto titlesNow = [&] {
        // The note is fetched from the store again on each call, because the copy taken at the top
        // keeps its old flags.
        QStringList names;
        for (const NoteAction &a : NoteAction::all(*w.store.note(note.id()), w.store))
            names << a.title;
        return names;
    };
    w.store.togglePin(note.id());
    EXPECT_TRUE(titlesNow().contains("Unpin"));
    w.store.favoriteKeys().set(w.store.favoriteKeys().key(*w.store.note(note.id())), true);
    EXPECT_TRUE(titlesNow().contains("Remove from Favorites"));
    w.store.toggleArchive(note.id());
    EXPECT_TRUE(titlesNow().contains("Unarchive"));

    w.openFolder(testFolder());
    const Note made = w.store.create("# Filed", QString());
    // One more than before: archive drops out while move and reveal come in, so 12 - 1 + 2 = 13.
    EXPECT_EQ(NoteAction::all(made, w.store).size(), 13);
    EXPECT_EQ(*NoteAction::matching(Qt::CTRL | Qt::ALT | Qt::Key_M, made, w.store)->key,
              Qt::CTRL | Qt::ALT | Qt::Key_M);
    EXPECT_EQ(NoteAction::matching(Qt::CTRL | Qt::ALT | Qt::Key_R, made, w.store)->command, "reveal");
    EXPECT_FALSE(NoteAction::matching(Qt::CTRL | Qt::ALT | Qt::Key_A, made, w.store));
}

// Opens a library of three notes with the bar's host in place but the bar still closed. Each test
// calls open() when it needs the bar.
class CommandBarWindow : public ::testing::Test
{
protected:
    StoreWindow w;
    QList<QUuid> ids;
    CommandBarHost *host = nullptr;

    void SetUp() override
    {
        ids = w.openBuiltIn({"# Alpha", "# Beta", "# Gamma"});
        host = new CommandBarHost(w.view, BarContext{});
        w.show();
    }

    // Null while the bar is closed, which is how the tests tell that a key has closed it.
    QuickOpenView *bar() const { return host->bar(); }

    // A failed ASSERT here returns from open() only, and the test itself goes on.
    void open()
    {
        w.send("quickOpen");
        ASSERT_TRUE(bar());
        StoreWindow::settle();
    }
};

// The reminder is written before the bar closes: one that can't be written stays typed, and the
// bar says why.
TEST_F(CommandBarWindow, AReminderThatCantBeWrittenStaysTyped)
{
    const QString typed = "remind me call the bank tomorrow at 9";
    open();
    w.type(typed);
    StoreWindow::settle();
    w.press(Qt::Key_Return);
    StoreWindow::settle();
    EXPECT_FALSE(bar());
    const QUuid inbox = w.store.inboxNote(std::nullopt);
    EXPECT_TRUE(textOf(w.store, inbox).contains("- [ ] call the bank"));

    // Replaces the inbox with sealed text, as a locked note has, so no to-do can be added to it.
    // The key is only filler of the right length, as the text is never opened again here.
    const QString sealed = LockManager::seal("# Inbox\n", "Inbox", QByteArray(LockManager::keyLength, 'k')).value();
    ASSERT_TRUE(w.store.updateText(inbox, sealed, false));
    open();
    w.type(typed);
    StoreWindow::settle();
    w.press(Qt::Key_Return);
    StoreWindow::settle();
    ASSERT_TRUE(bar()) << "the bar stays open";
    EXPECT_EQ(bar()->query(), typed);
    EXPECT_TRUE(bar()->footer().first.contains("couldn\u2019t be added")) << bar()->footer().first.toStdString();
    // The sealed text must come through unchanged; even one appended line would alter it.
    EXPECT_EQ(textOf(w.store, inbox), sealed);
    // Typing on clears the reason.
    w.type(" sharp");
    StoreWindow::settle();
    EXPECT_FALSE(bar()->footer().first.contains("couldn\u2019t"));
}

TEST_F(CommandBarWindow, KeysMoveChooseAndClose)
{
    // The list gets the keyboard before the bar opens, so there is a definite widget to return it
    // to on Escape.
    w.view->setSelection(ids[1]);
    w.view->focusList();
    StoreWindow::settle();
    QWidget *before = QApplication::focusWidget();
    open();
    EXPECT_TRUE(QuickOpenView::isOpen());
    EXPECT_TRUE(FastShortcuts::panelOpen());
    EXPECT_TRUE(bar()->field()->hasFocus());
    const int count = int(bar()->items().size());
    ASSERT_GT(count, 3);
    // The selected note, Beta, heads the start view. Row ids write the note's id in capitals and
    // without braces.
    EXPECT_EQ(bar()->items().first().id(), "note:" + ids[1].toString(QUuid::WithoutBraces).toUpper());
    // The highlight wraps around: Up from the first row lands on the last, and Down from there
    // returns to row 0.
    w.press(Qt::Key_Up);
    EXPECT_EQ(bar()->index(), count - 1);
    w.press(Qt::Key_Down);
    EXPECT_EQ(bar()->index(), 0);

    // Escape closes the bar and hands the keyboard back.
    w.press(Qt::Key_Escape);
    EXPECT_FALSE(bar());
    EXPECT_FALSE(QuickOpenView::isOpen());
    EXPECT_FALSE(w.view->state().showQuickOpen);
    EXPECT_EQ(QApplication::focusWidget(), before);

    // Return on a note opens it.
    open();
    w.type("gam");
    // Pressed right after typing, without settling: the rows for "gam" have to be there already,
    // or Return would act on an old row.
    w.press(Qt::Key_Return);
    EXPECT_FALSE(bar());
    EXPECT_EQ(w.view->state().selection, ids[2]);
}

TEST_F(CommandBarWindow, CreatesNotesAndRunsNoteActions)
{
    open();
    w.type(">groceries");
    // Ctrl+Return makes a note of the typed text whatever rows are listed. The ">" that chose
    // command mode is left out of the title.
    w.press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(bar());
    ASSERT_TRUE(w.selected());
    EXPECT_EQ(textOf(w.store, w.selected()->id()), "# groceries\n\n");

    // Return with no rows creates a note from the text.
    open();
    w.type("zzqqxx");
    ASSERT_TRUE(bar()->items().isEmpty());
    // The note text is searched aside: nothing is said to be missing until that search is back.
    EXPECT_TRUE(VellTest::waitFor([&] { return bar()->emptyText() == "No matching notes or commands"; }));
    w.press(Qt::Key_Return);
    EXPECT_EQ(w.selected()->title(), "zzqqxx");

    // Ctrl+K lists the highlighted note's actions; Escape goes back to the earlier text.
    open();
    w.type("beta");
    ASSERT_TRUE(bar()->selectedNote());
    // Swaps the rows for the note's actions and empties the field. Escape then goes back one step,
    // restoring both the text and the highlighted row, where in the plain list it would close the
    // bar.
    w.press(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(bar()->actionsFor());
    EXPECT_EQ(bar()->query(), "");
    EXPECT_EQ(bar()->placeholder(), "Actions for Beta…");
    EXPECT_EQ(bar()->items().first().command()->title, "Open");
    w.press(Qt::Key_Escape);
    EXPECT_FALSE(bar()->actionsFor());
    EXPECT_EQ(bar()->query(), "beta");
    ASSERT_TRUE(bar()->selectedNote());
    EXPECT_EQ(bar()->selectedNote()->id(), ids[1]);

    // A note action's key works on the highlighted row without the list.
    w.press(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(bar());
    EXPECT_TRUE(w.store.note(ids[1])->trashed());

    // Ctrl+K with no note highlighted closes the bar.
    open();
    // Command mode lists no notes, so there is nothing for Ctrl+K to show actions for.
    w.type(">bold");
    w.press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(bar());
}

TEST_F(CommandBarWindow, PrefillThemePreviewAndBackdrop)
{
    open();
    w.type(">new rem");
    ASSERT_FALSE(bar()->items().isEmpty());
    EXPECT_EQ(bar()->items().first().command()->title, "New Reminder…");
    w.press(Qt::Key_Return);
    // This command doesn't close the bar but fills in "remind me ", so the user can type on from
    // there.
    ASSERT_TRUE(bar());
    EXPECT_EQ(bar()->query(), "remind me ");
    EXPECT_EQ(bar()->index(), 0);
    // Starts like a reminder but matches nothing, so the empty list explains how to write one
    // instead of saying nothing was found.
    bar()->setQuery("remindqqq");
    EXPECT_TRUE(VellTest::waitFor([&] { return bar()->emptyText().startsWith("Type what to remember and when:"); }));

    bar()->setQuery("theme");
    StoreWindow::settle();
    ASSERT_TRUE(bar()->items().first().command()->themeID);
    // The preview follows the highlighted row: shown while that is a theme, hidden once "alpha"
    // puts another kind of row there.
    EXPECT_TRUE(bar()->previewCard()->isVisible());
    bar()->setQuery("alpha");
    StoreWindow::settle();
    EXPECT_FALSE(bar()->previewCard()->isVisible());

    // A click beside the panel closes the bar.
    QTest::mouseClick(bar(), Qt::LeftButton, Qt::NoModifier, QPoint(5, bar()->height() - 5));
    StoreWindow::settle();
    EXPECT_FALSE(bar());
    EXPECT_FALSE(w.view->state().showQuickOpen);
}

// Return on a row opens that row's note: the bar closes, the list shows the note (moving to a
// place that lists it only when the list shown doesn't) and selects it in view, the editor shows
// it and has the keyboard.
TEST(CommandBarOpening, ReturnOpensTheRowsNoteWhereTheListShowsIt)
{
    StoreWindow w;
    QStringList texts{"# Meeting plan\nagenda", "# Meeting archived\nold"};
    // Enough fillers to make the list longer than its view; otherwise the check that the row was
    // scrolled into view would prove nothing.
    for (int i = 0; i < 80; ++i)
        texts << QStringLiteral("# Filler %1\ntext").arg(i);
    const QList<QUuid> ids = w.openBuiltIn(texts);
    const QUuid plan = ids[0], archived = ids[1];
    w.store.toggleArchive(archived);
    auto *host = new CommandBarHost(w.view, BarContext{});
    w.show();
    NoteListView *list = w.view->panes().noteList;

    // The first fields set the window up, typed and opens say what is chosen in the bar, and the
    // last two are what the sidebar and the search must be afterwards.
    struct Case
    {
        const char *name;
        SidebarItem sidebar;
        QString search;
        QString typed;
        QUuid opens;
        SidebarItem sidebarAfter;
        QString searchAfter;
    };
    const SidebarItem notes(SidebarItem::notes), archive(SidebarItem::archive);
    // The search "meeting" lists the note and so stays, while "filler 7" would hide it and is
    // cleared. The sidebar moves only when the note isn't in the place shown: to the archive for
    // the archived note, and back to the notes for the other.
    const Case cases[] = {
        {"listed", notes, "", "meeting plan", plan, notes, ""},
        {"listed by the search typed", notes, "meeting", "meeting plan", plan, notes, "meeting"},
        {"outside the search typed", notes, "filler 7", "meeting plan", plan, notes, ""},
        {"archived, from the notes", notes, "", "meeting archived", archived, archive, ""},
        {"in the notes, from the archive", archive, "", "meeting plan", plan, notes, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.view->setSidebar(c.sidebar);
        w.view->setSearch(c.search);
        // Another note selected and the list at its top, so the note opened is a change of both.
        w.view->setSelection(ids[40]);
        // Ends with nothing selected, so the selection checked later can only come from Return,
        // even where the case before opened the same note.
        w.view->setSelection(std::nullopt);
        list->listView()->scrollToTop();
        StoreWindow::settle();
        // The list takes up a search with some delay. Opening the bar before it has caught up
        // would test a list that still shows the previous case.
        ASSERT_TRUE(VellTest::waitFor([&] { return list->shownSearch() == c.search && !list->textPending(); }));
        w.send("quickOpen");
        ASSERT_TRUE(host->bar());
        StoreWindow::settle();
        w.type(c.typed);
        ASSERT_TRUE(host->bar()->selectedNote());
        ASSERT_EQ(host->bar()->selectedNote()->id(), c.opens);
        w.press(Qt::Key_Return);

        EXPECT_FALSE(host->bar());
        EXPECT_FALSE(w.view->state().showQuickOpen);
        EXPECT_EQ(w.view->state().selection, c.opens);
        EXPECT_EQ(w.view->state().sidebar, c.sidebarAfter) << w.view->state().sidebar.title().toStdString();
        EXPECT_EQ(w.view->state().search, c.searchAfter);
        EXPECT_TRUE(VellTest::waitFor([&] { return list->shownSearch() == c.searchAfter && !list->textPending(); }));
        EXPECT_EQ(list->selection(), c.opens);
        const int row = list->indexOf(c.opens.toString(QUuid::WithoutBraces).toUpper());
        ASSERT_GE(row, 0) << "the list shows the note";
        // Scrolling may finish later than the key press. The middle of the row decides, so a row
        // cut off at its edge still counts as in view.
        EXPECT_TRUE(VellTest::waitFor([&] {
            const QRect at = list->listView()->visualRect(list->listView()->model()->index(row, 0));
            return list->listView()->viewport()->rect().contains(at.center());
        })) << "the note's row is scrolled into view";
        EXPECT_EQ(w.view->panes().editorColumn->noteID(), c.opens);
        EXPECT_TRUE(KeyLayer::focusedEditor()) << "the editor has the keyboard";
    }
}

// After Return the sidebar, the middle column and the editor agree: the note opens where it is
// shown, To-Dos included (the pane shows its notes' open to-dos whatever the note list's search,
// narrowed to its tag when it has one), and elsewhere under its folder, which has no sidebar row.
TEST(CommandBarOpening, TheSidebarAndTheMiddleColumnAgreeOnTheNoteOpened)
{
    StoreWindow w;
    const QString root = testFolder();
    VellTest::writeFile(root + "/Groceries.md", "# Groceries\n\n#home\n\n- [ ] milk\n");
    VellTest::writeFile(root + "/Ideas.md", "# Ideas\n\nthoughts\n");
    // The note to open lies in a subfolder, has the tag "#work" and one open to-do, so it can turn
    // up in the folder, under the tag and in the to-do pane.
    VellTest::writeFile(root + "/Work/Meeting notes.md",
                        "# Meeting notes\n\n#work\n\n## Agenda\n- [ ] send the minutes\n");
    VellTest::writeFile(root + "/Work/Budget.md", "# Budget\n\nnumbers\n");
    w.openFolder(root);
    auto *host = new CommandBarHost(w.view, BarContext{});
    w.show();
    // Gives a null id when no note has the title, hence the check on the meeting note before the
    // cases run.
    const auto idOf = [&](const QString &title) {
        for (const Note &n : w.store.notes())
            if (n.title() == title)
                return n.id();
        return QUuid();
    };
    const QUuid meeting = idOf("Meeting notes"), ideas = idOf("Ideas");
    ASSERT_FALSE(meeting.isNull());
    const auto &panes = w.view->panes();

    const SidebarItem todo(SidebarItem::todo), notes(SidebarItem::notes), work = SidebarItem::makeFolder("Work");
    struct Case
    {
        const char *name;
        // Choices build on each other: picking the tag "home" and then To-Dos leaves the pane
        // narrowed to that tag, which picking To-Dos alone doesn't.
        QList<SidebarItem> chosen; // in this order
        QString search; // typed in the note list before the last choice
        SidebarItem sidebarAfter;
        QString searchAfter;
        QString selectedRow; // the sidebar row shown selected; none for a subfolder
    };
    // Where the present place can't show the note, the result is its folder, Work, with the search
    // cleared and no sidebar row selected. That happens for the tag "home", the search "budget",
    // and the library's root, which doesn't list notes of subfolders. "groc" survives because the
    // to-do pane takes no notice of it.
    const Case cases[] = {
        {"To-Dos", {todo}, "", todo, "", "lib:todo"},
        {"To-Dos with a search left in the note list", {todo}, "groc", todo, "groc", "lib:todo"},
        {"a tag holding it", {SidebarItem::makeTag("work")}, "", SidebarItem::makeTag("work"), "", "tag:work"},
        {"a tag without it", {SidebarItem::makeTag("home")}, "", work, "", ""},
        {"To-Dos narrowed to a tag without it", {SidebarItem::makeTag("home"), todo}, "", work, "", ""},
        {"a search", {work}, "budget", work, "", ""},
        {"the library's root", {SidebarItem::makeFolder("")}, "", work, "", ""},
        {"All Notes", {notes}, "", notes, "", "lib:notes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings each case back to the same start: no search, All Notes, and a note other than the
        // one to be opened.
        w.view->setSearch(QString());
        w.view->setSidebar(notes);
        w.view->setSelection(ideas);
        for (const SidebarItem &item : c.chosen) {
            // Compares addresses, not values, to find the last choice, which works because the
            // loop takes its items by reference. The search is therefore typed after any earlier
            // choice and just before the last.
            if (&item == &c.chosen.back())
                w.view->setSearch(c.search);
            w.view->setSidebar(item);
        }
        StoreWindow::settle();
        w.send("quickOpen");
        ASSERT_TRUE(host->bar());
        StoreWindow::settle();
        w.type("meeting");
        ASSERT_TRUE(host->bar()->selectedNote());
        ASSERT_EQ(host->bar()->selectedNote()->id(), meeting);
        w.press(Qt::Key_Return);
        ASSERT_FALSE(host->bar());

        EXPECT_EQ(w.view->state().selection, meeting);
        EXPECT_EQ(w.view->state().sidebar, c.sidebarAfter) << w.view->state().sidebar.title().toStdString();
        EXPECT_EQ(w.view->state().search, c.searchAfter);
        // The window's state was checked above; this checks that the sidebar itself follows it.
        EXPECT_EQ(panes.sidebarView->selection(), c.sidebarAfter)
            << panes.sidebarView->selection().title().toStdString();
        // Collects every selected row, so a second one left highlighted would show up as well.
        QStringList selectedRows;
        for (const SidebarView::Entry &e : panes.sidebarView->entries())
            if (e.selected)
                selectedRows << e.id;
        EXPECT_EQ(selectedRows, c.selectedRow.isEmpty() ? QStringList() : QStringList{c.selectedRow});
        if (c.sidebarAfter == todo) {
            // The pane fills its rows later, hence the wait. Not every row holds a to-do, so
            // hasItem() has to be asked before item().
            EXPECT_TRUE(panes.todoList->isVisible() && VellTest::waitFor([&] {
                            const auto &rows = panes.todoList->rows();
                            return std::any_of(rows.cbegin(), rows.cend(), [&](const TodoListView::Row &r) {
                                return r.hasItem() && r.item().noteID() == meeting;
                            });
                        }))
                << "the to-do pane shows the note";
        } else {
            // A row index of 0 or more means the list holds the note; it may take a moment to load
            // after the sidebar moved.
            EXPECT_TRUE(panes.noteList->isVisible() && VellTest::waitFor([&] {
                            return panes.noteList->indexOf(meeting.toString(QUuid::WithoutBraces).toUpper()) >= 0;
                        }))
                << "the note list shows the note";
        }
        EXPECT_EQ(panes.editorColumn->noteID(), meeting);
    }
    // The tag chosen before To-Dos is remembered as opening the to-do pane.
    Defaults::standard().remove("tagShowsTodos");
}
