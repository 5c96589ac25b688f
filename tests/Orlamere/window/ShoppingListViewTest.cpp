// The shopping-list view in the real window over a store of its own: what a list shows, adding
// with suggestions and the keys, ticking into the cart, and the row actions, each one named undo
// step on the window's undo stack.
#include <QAccessible>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>

#include "StoreWindow.h"
#include "agents/log/NoteActivity.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "kitchen/GroceryCategory.h"
#include "kitchen/GroceryClassifier.h"
#include "kitchen/ShoppingEdits.h"
#include "kitchen/ShoppingHistory.h"
#include "notes/LineChanges.h"
#include "notetoolbar/EditorToolbar.h"
#include "platform/AppSupport.h"
#include "platform/Defaults.h"
#include "shoppinglist/ShoppingAddField.h"
#include "shoppinglist/ShoppingListView.h"
#include "shoppinglist/ShoppingRow.h"
#include "theme/Motion.h"

namespace {

const QString listText
    = QStringLiteral("# Weekly\n\n#shopping\n\n- [ ] 2 onions \u2014 Lasagna\n- [ ] milk\n- [x] bread\n"
                     "- [ ]   \n- [ ] toilet paper\n- [ ] 3 apples");

struct ListWindow : StoreWindow
{
    QUuid list;
    QUuid plain;

    // The three notes in the built-in library, or a folder library at `root` as it stands.
    explicit ListWindow(const QString &root = QString())
    {
        GroceryClassifier::shared().setSyncedStore({});
        GroceryClassifier::shared().reload(QDir(AppSupport::directory()).filePath(GroceryClassifier::fileName));
        if (root.isEmpty()) {
            const QList<QUuid> ids
                = openBuiltIn({listText, QStringLiteral("# Lasagna\n\n#recipe\n"), QStringLiteral("# Plain\n")});
            list = ids[0];
            plain = ids[2];
        } else {
            openFolder(root);
            for (const Note &n : store.notes())
                if (n.title() == "Weekly")
                    list = n.id();
        }
        show();
        view->setSelection(list);
        settle();
    }

    EditorPane *pane() const { return view->panes().editorColumn->pane(); }
    EditorToolbar *toolbar() const { return view->panes().editorToolbar; }
    ShoppingListView *page() const { return pane()->shoppingList(); }
    QStringList rowNames(bool inCart) const
    {
        QStringList out;
        for (ShoppingRow *r : page()->rows())
            if (r->inCart() == inCart)
                out << r->displayName();
        return out;
    }
    ShoppingRow *row(const QString &name) const
    {
        for (ShoppingRow *r : page()->rows())
            if (r->displayName() == name)
                return r;
        return nullptr;
    }
    void click(ShoppingRow *r, bool onBox)
    {
        QTest::mouseClick(r, Qt::LeftButton, Qt::NoModifier,
                          onBox ? r->boxRect().center() : QPoint(r->width() / 2, r->height() / 2));
        settle();
    }
    QString text() const { return textOf(store, list); }
    QUndoStack *steps() const { return store.undoManager(); }
};

} // namespace

TEST(ShoppingListView, ShowsTheListByAisleWithItsCartAndKinds)
{
    ListWindow w;
    ASSERT_TRUE(w.page());
    EXPECT_EQ(w.pane()->currentView(), w.page());
    EXPECT_EQ(w.page()->titleText(), "Weekly");
    EXPECT_EQ(w.page()->countsText(), "4 to buy \u00B7 1 in the cart");
    QList<GroceryCategory> aisles;
    for (const auto &[aisle, items] : w.page()->byAisle())
        aisles << aisle;
    EXPECT_EQ(aisles,
              (QList<GroceryCategory>{GroceryCategory::produce, GroceryCategory::dairy, GroceryCategory::household}));
    EXPECT_EQ(w.rowNames(false), (QStringList{"onions", "apples", "milk", "toilet paper"}));
    EXPECT_EQ(w.rowNames(true), QStringList{"bread"});
    EXPECT_EQ(w.row("onions")->quantity(), "2");
    EXPECT_EQ(w.row("onions")->item().source, "Lasagna");
    EXPECT_FALSE(w.page()->showsEmptyState());

    // The list's rows show each note's kind.
    QHash<QString, QString> kinds;
    for (const NoteRow &r : w.view->notes())
        kinds.insert(r.title, r.kindSymbol);
    EXPECT_EQ(kinds.value("Weekly"), "cart");
    EXPECT_EQ(kinds.value("Lasagna"), "fork.knife");
    EXPECT_EQ(kinds.value("Plain"), "doc.text");

    // Another note shows in the editor; the list as text when asked, and as a list again.
    w.view->setSelection(w.plain);
    w.settle();
    EXPECT_EQ(w.pane()->currentView(), w.pane()->editor());
    w.view->setSelection(w.list);
    w.settle();
    w.toolbar()->listButton()->click();
    EXPECT_EQ(w.pane()->currentView(), w.pane()->editor());
    EXPECT_EQ(w.toolbar()->listButton()->toolTip(), "Show as a shopping list");
    w.toolbar()->listButton()->click();
    EXPECT_EQ(w.pane()->currentView(), w.page());
    EXPECT_EQ(w.toolbar()->listButton()->toolTip(), "Edit the list as text");
    w.view->setSelection(w.plain);
    w.settle();
    EXPECT_FALSE(w.toolbar()->listButton()->isVisible());

    // A note emptied of items shows the empty state and no cart.
    w.store.updateText(w.list, "# Weekly\n\n#shopping\n", true);
    w.settle();
    EXPECT_TRUE(w.page()->showsEmptyState());
    EXPECT_EQ(w.page()->countsText(), "0 to buy");
    EXPECT_TRUE(w.page()->rows().isEmpty());
}

TEST(ShoppingListView, AddsTypedItemsWithSuggestionsAndKeys)
{
    ShoppingHistory history;
    for (const char *bought : {"bread", "bread", "eggs", "coffee", "milk"})
        history.bought(bought, QDateTime::currentDateTimeUtc());
    history.save(Defaults::standard());
    ListWindow w;
    ShoppingAddField *field = w.page()->addField();
    field->setFocus();
    w.settle();
    // An empty field offers what was bought before and isn't open on the list: "Again".
    EXPECT_TRUE(w.page()->isAgain());
    EXPECT_EQ(w.page()->suggestions(), (QStringList{"bread", "coffee", "eggs"}));
    w.press(Qt::Key_Down);
    EXPECT_EQ(w.page()->picked(), 0);
    w.press(Qt::Key_Down);
    w.press(Qt::Key_Down);
    w.press(Qt::Key_Down);
    EXPECT_EQ(w.page()->picked(), 2); // stops at the last
    w.press(Qt::Key_Escape);
    EXPECT_EQ(w.page()->picked(), std::nullopt);

    w.type("salt, 2 bre");
    EXPECT_EQ(w.page()->suggestions(), QStringList{"bread"});
    w.press(Qt::Key_Tab);
    EXPECT_EQ(field->text(), "salt, 2 bread, ");
    EXPECT_TRUE(w.page()->suggestions().isEmpty()); // a separator at the end: no name yet
    w.type("milk, eggs");
    w.press(Qt::Key_Return);
    // milk is open on the list already; the rest is appended as one step.
    EXPECT_TRUE(w.text().endsWith("- [ ] 3 apples\n- [ ] salt\n- [ ] 2 bread\n- [ ] eggs"));
    EXPECT_EQ(w.steps()->undoText(), "Add Items");
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->hasFocus());
    // Undo in the emptied field undoes the step; redo brings it back: from the menu, which names
    // the step, and from the keys, which the field takes before the menu's shortcuts see them.
    emit w.menus->menu("Edit")->aboutToShow();
    EXPECT_TRUE(w.menus->item("Edit", "Undo Add Items"));
    field->undo();
    EXPECT_EQ(w.text(), listText);
    field->redo();
    EXPECT_TRUE(w.text().endsWith("- [ ] eggs"));
    w.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.text(), listText);
    EXPECT_TRUE(field->hasFocus());
    w.press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.text().endsWith("- [ ] eggs"));
    // What is typed in the field is its own to take back first.
    w.type("tea");
    emit w.menus->menu("Edit")->aboutToShow();
    EXPECT_TRUE(w.menus->item("Edit", "Undo"));
    w.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(w.text().endsWith("- [ ] eggs"));

    // Return with nothing to add gives up the focus and writes nothing.
    const QString before = w.text();
    w.press(Qt::Key_Return);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(w.text(), before);
}

TEST(ShoppingListView, TicksIntoTheCartAfterAPauseAndActsOnRows)
{
    Defaults::standard().setBool(Motion::reduceMotionKey, false);
    ListWindow w;
    w.click(w.row("milk"), true);
    // Ticked in its aisle at once, in the cart half a second later.
    EXPECT_TRUE(w.row("milk")->ticked());
    EXPECT_FALSE(w.row("milk")->inCart());
    EXPECT_TRUE(w.text().contains("- [ ] milk"));
    ASSERT_TRUE(VellTest::waitFor([&] { return w.text().contains("- [x] milk"); }));
    w.settle();
    EXPECT_TRUE(w.row("milk")->inCart());
    EXPECT_EQ(w.steps()->undoText(), "Put in Cart");
    EXPECT_EQ(ShoppingHistory::load(Defaults::standard()).entries().value("milk").count, 2);

    // With reduced motion the tick lands at once; a cart row goes back at once.
    Defaults::standard().setBool(Motion::reduceMotionKey, true);
    w.click(w.row("apples"), true);
    EXPECT_TRUE(w.text().contains("- [x] 3 apples"));
    w.click(w.row("apples"), true);
    EXPECT_TRUE(w.text().contains("- [ ] 3 apples"));
    EXPECT_EQ(w.steps()->undoText(), "Put Back on List");

    // Renaming keeps the recipe after the dash; Escape leaves the line alone.
    w.click(w.row("onions"), false);
    QLineEdit *editor = w.page()->rowEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "2 onions");
    editor->setText("3 red onions");
    QTest::keyClick(editor, Qt::Key_Return);
    w.settle();
    EXPECT_TRUE(w.text().contains("- [ ] 3 red onions \u2014 Lasagna"));
    EXPECT_EQ(w.steps()->undoText(), "Edit Item");

    // Move to Section files the name under the aisle, without changing the note.
    const QString before = w.text();
    w.page()->move(w.row("toilet paper")->item(), GroceryCategory::dairy);
    w.settle();
    EXPECT_EQ(w.text(), before);
    EXPECT_EQ(GroceryClassifier::shared().category("Toilet Paper"), GroceryCategory::dairy);
    EXPECT_FALSE(w.row("bread")->contextMenu()->findChild<QMenu *>()); // cart rows have no aisles

    // Clear empties the cart in one step; Delete removes one row.
    w.page()->clearCart();
    EXPECT_FALSE(w.text().contains("[x]"));
    EXPECT_EQ(w.steps()->undoText(), "Clear Cart");
    w.page()->remove(w.row("toilet paper")->item());
    EXPECT_FALSE(w.text().contains("toilet paper"));
    EXPECT_EQ(w.steps()->undoText(), "Delete Item");
    w.steps()->undo();
    EXPECT_TRUE(w.text().contains("toilet paper"));
}

TEST(ShoppingListView, ADelayedTickFollowsItsItemWhenTheNoteChanges)
{
    Defaults::standard().setBool(Motion::reduceMotionKey, false);
    ListWindow w;
    w.click(w.row("milk"), true);
    // Sync brings a line in above it before the tick lands.
    w.store.updateText(w.list, QStringLiteral("# Weekly\n\n#shopping\n\n- [ ] tea\n") + listText.section('\n', 4),
                       true);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.text().contains("- [x] milk"); }));
    EXPECT_TRUE(w.text().contains("- [ ] tea\n- [ ] 2 onions"));
}

TEST(ShoppingListView, RowsCreditOthersAndOfferTheirActionsToAssistiveTools)
{
    NoteChange byAna;
    byAna.author = "Ana";
    byAna.added = *LineChanges::key("- [ ] milk") + "\n" + *LineChanges::key("- [ ] 3 apples");
    byAna.completed = *LineChanges::key("- [ ] bread");
    NoteChange mine = byAna;
    mine.author = "Me";
    mine.mine = true;
    mine.added = *LineChanges::key("- [ ] toilet paper");
    // The list lies in a folder shared through sync, whose recorded changes name Ana and the user.
    const QString root = testFolder(QStringLiteral("Synced"));
    VellTest::writeFile(root + "/Family/Weekly.md", listText.toUtf8());
    NoteActivity::setPeople({[root] { return std::optional<QString>(root); }, [] { return QStringList{"Family"}; },
                             [=](const std::optional<QUuid> &, const QString &) {
                                 return QList<NoteChange>{byAna, mine};
                             }});
    ListWindow w(root);
    ASSERT_TRUE(w.page());
    EXPECT_EQ(w.row("milk")->credit(), (ShoppingProvenance::Credit{"Ana", "added by Ana"}));
    EXPECT_EQ(w.row("bread")->credit(), (ShoppingProvenance::Credit{"Ana", "ticked off by Ana"}));
    EXPECT_FALSE(w.row("toilet paper")->credit()); // the user's own
    EXPECT_FALSE(w.row("onions")->credit());
    EXPECT_TRUE(w.row("milk")->accessibleName().endsWith(", added by Ana"));

    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w.row("onions"));
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(a->actionInterface()->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(), "Edit", "Open Recipe"}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.row("bread"))->text(QAccessible::Value), "In the cart");
    a->actionInterface()->doAction("Edit");
    w.settle();
    EXPECT_TRUE(w.page()->rowEditor());
    w.page()->cancelEdit();
    w.settle();
    Defaults::standard().setBool(Motion::reduceMotionKey, true);
    QAccessible::queryAccessibleInterface(w.row("milk"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    w.settle();
    EXPECT_TRUE(w.text().contains("- [x] milk"));
    NoteActivity::setPeople({});
}

TEST(ShoppingListView, NewLinesFadeInUnlessMotionIsReduced)
{
    ListWindow w;
    ASSERT_TRUE(w.page());
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        Defaults::standard().setBool(Motion::reduceMotionKey, reduced);
        const QString item = reduced ? "pears" : "kiwis";
        ShoppingEdits::appendItems(w.store, {item}, w.list, nullptr);
        w.page()->refreshNow();
        ASSERT_TRUE(w.row(item));
        EXPECT_EQ(w.row(item)->graphicsEffect() != nullptr, !reduced);
        // Nothing else fades: the rows kept are the same widgets.
        EXPECT_FALSE(w.row("milk")->graphicsEffect());
    }
}

// An add that the list's note can't take (its file links outside the library) keeps what was typed
// in the field to try again, with the focus; the store says why, once. The next add that works
// empties the field.
TEST(ShoppingListView, ARefusedAddKeepsWhatWasTyped)
{
    const QString root = testFolder("LinkedList");
    const QString outside = root + "-outside.md";
    QDir().mkpath(root);
    VellTest::writeFile(outside, listText.toUtf8());
    ASSERT_TRUE(QFile::link(outside, root + "/Weekly.md"));
    ListWindow w(root);
    ASSERT_TRUE(w.page());
    ShoppingAddField *field = w.page()->addField();
    field->setFocus();
    w.settle();
    w.type("salt, pepper");
    w.press(Qt::Key_Return);
    EXPECT_EQ(field->text(), "salt, pepper");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(VellTest::readFile(outside), listText);
    EXPECT_EQ(w.steps()->count(), 0);
    EXPECT_EQ(w.errors,
              QStringList{"\u201CWeekly\u201D can't be changed. \u201CWeekly.md\u201D is a link to a file "
                          "outside the library: it can be read here but not changed."});

    // Once the note is an ordinary file again, the same text goes in.
    ASSERT_TRUE(QFile::remove(root + "/Weekly.md"));
    VellTest::writeFile(root + "/Weekly.md", listText.toUtf8());
    w.store.rescan(true);
    w.settle();
    w.press(Qt::Key_Return);
    EXPECT_TRUE(VellTest::waitFor([&] { return VellTest::readFile(root + "/Weekly.md").endsWith("- [ ] pepper"); }));
    EXPECT_EQ(field->text(), "");
}

// Aisle names and recipe titles with "&" read as written on the row's recipe link and in its
// "Move to Section" menu, not with the "&" taken for a shortcut mark.
TEST(ShoppingListView, AmpersandsShowAsWritten)
{
    ListWindow w;
    w.store.create(QStringLiteral("# Mac & Cheese\n\n#recipe\n"), QString());
    w.store.updateText(w.list, QStringLiteral("# Weekly\n\n#shopping\n\n- [ ] 2 onions \u2014 Mac & Cheese\n"), true);
    w.settle();
    ShoppingRow *row = w.row("onions");
    ASSERT_TRUE(row);
    auto *link = row->findChild<QPushButton *>(QStringLiteral("shoppingRowRecipe"));
    ASSERT_TRUE(link);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Name), "for Mac & Cheese");
    EXPECT_TRUE(QKeySequence::mnemonic(link->text()).isEmpty());

    std::unique_ptr<QMenu> menu(row->contextMenu());
    QMenu *aisles = menu->findChild<QMenu *>();
    ASSERT_TRUE(aisles);
    QStringList shown, expected;
    for (QAction *a : aisles->actions())
        shown << a->iconText();
    for (GroceryCategory aisle : Grocery::allCases())
        expected << Grocery::title(aisle);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(shown.contains("Fruit & Vegetables"));
}
