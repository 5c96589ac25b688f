#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/EditorAccessibility.h"
#include "editor/EditorFonts.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/EmptyEditor.h"
#include "editor/LockedNoteView.h"
#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownDocument.h"
#include "markdown/MarkdownLayout.h"
#include "notes/LockManager.h"
#include "platform/DeviceAuth.h"
#include "platform/KeyStore.h"
#include "platform/MemoryKeyStore.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"

namespace {

// An editor as the window shows it, on screen and focused, recording what it reports.
struct EditorFixture
{
    EditorView view{EditorStyle::fromPreferences(ColorScheme::light)};
    QUuid id = QUuid::createUuid();
    QStringList edits;

    explicit EditorFixture(const QString &text)
    {
        QObject::connect(&view, &EditorView::edited, [this](const QUuid &) { edits.append(view.text()); });
        view.resize(700, 500);
        view.show();
        view.update(id, text);
        view.textView()->setFocus();
        QApplication::processEvents();
    }
    MarkdownTextView *tv() const { return view.textView(); }
    void caretAt(qsizetype position) { tv()->setSelection({position, 0}); }
    void caretAtEnd() { caretAt(view.text().size()); }
};

QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(Editor, TypingReachesTheStoreAndSwitchingWritesItAtOnce)
{
    const QString root = VellTest::homeRoot() + "/Library";
    VellTest::writeFile(root + "/Alpha.md", "# Alpha\nfirst");
    VellTest::writeFile(root + "/Beta.md", "# Beta\nsecond");
    NoteStore store(VellTest::homeRoot() + "/iso");
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    auto idOf = [&](const QString &title) {
        for (const Note &n : store.notes())
            if (n.title() == title)
                return n.id();
        return QUuid();
    };
    const QUuid alpha = idOf("Alpha"), beta = idOf("Beta");
    ASSERT_FALSE(alpha.isNull());

    EditorPane pane;
    pane.setStore(&store);
    pane.resize(700, 500);
    pane.show();
    pane.showNote(alpha, "# Alpha\nfirst");
    EXPECT_EQ(pane.currentView(), pane.editor());
    pane.focusEditor();
    pane.editor()->textView()->setSelection({13, 0});
    QTest::keyClicks(pane.editor()->textView(), " and more");
    EXPECT_EQ(store.note(alpha)->loadText(false).value_or(QString()), "# Alpha\nfirst and more");
    // The store keeps a copy of its own: sharing the editor's text would copy it whole at the next
    // key. The copy coming back (the window showing the note again) is known as an echo.
    const QString held = store.note(alpha)->text();
    EXPECT_FALSE(held.isSharedWith(pane.editor()->text()));
    const int steps = pane.editor()->textView()->undoStack()->count();
    pane.showNote(alpha, held);
    EXPECT_EQ(pane.editor()->textView()->undoStack()->count(), steps);
    // Keys after a read and after a save reach the store and the file all the same.
    QTest::keyClicks(pane.editor()->textView(), "!");
    EXPECT_EQ(store.note(alpha)->text(), "# Alpha\nfirst and more!");
    QTest::keyClicks(pane.editor()->textView(), "?");
    store.saveNow();
    EXPECT_EQ(fileText(root + "/Alpha.md"), "# Alpha\nfirst and more!?");
    QTest::keyClick(pane.editor()->textView(), Qt::Key_Backspace);
    QTest::keyClick(pane.editor()->textView(), Qt::Key_Backspace);
    EXPECT_FALSE(store.note(alpha)->text().isSharedWith(pane.editor()->text()));

    // Switching at once, long before the save would have run on its own.
    pane.showNote(beta, "# Beta\nsecond");
    EXPECT_EQ(fileText(root + "/Alpha.md"), "# Alpha\nfirst and more");
    EXPECT_EQ(pane.shownText(), "# Beta\nsecond");

    QTest::keyClicks(pane.editor()->textView(), "X");
    pane.hide(); // the window closing
    EXPECT_EQ(fileText(root + "/Beta.md"), "X# Beta\nsecond");
    pane.show();
    QTest::keyClicks(pane.editor()->textView(), "Y");
    pane.showEmpty();
    EXPECT_EQ(fileText(root + "/Beta.md"), "XY# Beta\nsecond");
    EXPECT_EQ(pane.currentView(), pane.emptyEditor());
}

// A long note typed in near and far, read by the store at each announcement, with saves and
// another program's change between: the store holds what the editor shows after every read, the
// file what was saved, and a text read earlier (a save, a reader elsewhere) never changes under
// whoever still holds it.
TEST(Editor, ALongNoteTypedInReachesTheStoreWholeAtEveryRead)
{
    const QString root = VellTest::homeRoot() + "/LongTyped";
    const QString path = root + "/Long.md";
    QString start = "# Long\n\n";
    for (int i = 0; start.size() < 150 * 1000; ++i)
        start += QStringLiteral("Line %1 of the long note.\n").arg(i);
    VellTest::writeFile(path, start.toUtf8());
    NoteStore store(VellTest::homeRoot() + "/LongTypedIso");
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    const QUuid id = store.notes().at(0).id();

    EditorPane pane;
    pane.setStore(&store);
    pane.resize(700, 500);
    pane.show();
    pane.showNote(id, start);
    pane.focusEditor();
    MarkdownTextView *tv = pane.editor()->textView();
    QRandomGenerator rng(9);
    auto caretAnywhere = [&] {
        tv->setSelection({rng.bounded(qint64(pane.editor()->text().size()) - 2000), 0});
    };
    QList<std::pair<QString, QString>> kept; // texts read earlier, and a copy of what each held
    for (int round = 0; round < 12; ++round) {
        const std::string where = "round " + std::to_string(round);
        caretAnywhere();
        QTest::keyClicks(tv, "typed");
        if (round % 2 == 0) {
            caretAnywhere();
            QTest::keyClick(tv, Qt::Key_Backspace);
            QTest::keyClicks(tv, "x");
        }
        store.flushTyping();
        const QString held = store.note(id)->text();
        ASSERT_EQ(held, pane.editor()->text()) << where;
        for (const auto &[text, wanted] : std::as_const(kept))
            ASSERT_EQ(text, wanted) << where;
        if (round % 3 == 0)
            kept.append({held, QString(held.constData(), held.size())});
        if (round % 4 == 1) {
            store.saveNow();
            ASSERT_EQ(fileText(path), pane.editor()->text()) << where;
        }
        if (round == 6) {
            // Another program adds a line after our last save; the next save merges it in and the
            // window shows the merge.
            VellTest::writeFile(path, (fileText(path) + "outside line\n").toUtf8());
            store.saveNow();
            pane.showNote(id, store.note(id)->text());
            ASSERT_TRUE(pane.editor()->text().endsWith("outside line\n")) << where;
            ASSERT_EQ(store.note(id)->text(), pane.editor()->text()) << where;
            ASSERT_EQ(fileText(path), pane.editor()->text()) << where;
        }
    }
    // With no save between, the next read writes the keys into the text the store let go of:
    // a pause costs no new copy of the note.
    QTest::keyClicks(tv, "a");
    store.flushTyping();
    const QChar *before = store.note(id)->text().constData();
    QTest::keyClicks(tv, "b");
    store.flushTyping();
    EXPECT_EQ(store.note(id)->text().constData(), before);
    EXPECT_EQ(store.note(id)->text(), pane.editor()->text());
    store.saveNow();
    EXPECT_EQ(fileText(path), pane.editor()->text());
    EXPECT_TRUE(pane.editor()->text().contains("outside line\n"));
}

TEST(Editor, ReturnAndTabFollowTheListRules)
{
    struct Case
    {
        const char *text;
        int caret; // -1: the end
        Qt::Key key;
        const char *after;
        int caretAfter;
    };
    const Case cases[] = {
        {"- item", -1, Qt::Key_Return, "- item\n- ", 9},
        {"- [x] done", -1, Qt::Key_Return, "- [x] done\n- [ ] ", 17},
        {"\t- [ ] open", -1, Qt::Key_Return, "\t- [ ] open\n\t- [ ] ", 19},
        {"9. nine", -1, Qt::Key_Return, "9. nine\n10. ", 12},
        {"> said", -1, Qt::Key_Return, "> said\n> ", 9},
        {"- ab", 3, Qt::Key_Return, "- a\n- b", 6}, // splits the item
        {"a\n- ", -1, Qt::Key_Return, "a\n", 2}, // an empty item ends the list
        {"plain", -1, Qt::Key_Return, "plain\n", 6},
        {"-x", 1, Qt::Key_Return, "-\nx", 2}, // inside a prefix: a plain break
        {"1. one", 4, Qt::Key_Tab, "\t1. one", 5}, // a list line moves in
        {"> q", 3, Qt::Key_Tab, "> q\t", 4}, // a quote takes a tab at the caret
        {"\t- item", 7, Qt::Key_Backtab, "- item", 6},
        {"- ", 2, Qt::Key_Backspace, "", 0}, // the prefix goes in one keystroke
    };
    for (const Case &c : cases) {
        EditorFixture f(QString::fromUtf8(c.text));
        c.caret < 0 ? f.caretAtEnd() : f.caretAt(c.caret);
        QTest::keyClick(f.tv(), c.key);
        EXPECT_EQ(f.view.text(), QString::fromUtf8(c.after)) << c.text;
        EXPECT_EQ(f.tv()->textCursor().position(), c.caretAfter) << c.text;
        ASSERT_FALSE(f.edits.isEmpty()) << c.text;
        EXPECT_EQ(f.edits.last(), f.view.text());
    }
}

TEST(Editor, UndoStepsBackThroughTypingAndCommandsAcrossRestyles)
{
    EditorFixture f("body");
    f.caretAt(0);
    QTest::keyClicks(f.tv(), "# ");
    ASSERT_EQ(f.view.text(), "# body");
    // The heading was restyled: the line's font is larger than the body's.
    const QFont heading = f.tv()->document()->firstBlock().begin().fragment().charFormat().font();
    EXPECT_GT(heading.pointSizeF(), f.view.style().size - 0.01);

    f.tv()->setSelection({2, 4});
    f.tv()->pendingActionName = "Bold";
    ASSERT_TRUE(f.tv()->perform("qBold:"));
    EXPECT_EQ(f.view.text(), "# **body**");
    QUndoStack *undo = f.tv()->undoStack();
    EXPECT_EQ(undo->undoText(), "Bold");

    QTest::keyClick(f.tv(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.view.text(), "# body");
    EXPECT_EQ(undo->undoText(), "Typing");
    QTest::keyClick(f.tv(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.view.text(), "body");
    EXPECT_EQ(f.edits.last(), "body") << "undo reaches the store like any edit";
    QTest::keyClick(f.tv(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(f.tv(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.view.text(), "# **body**");

    // Another note starts with nothing to undo.
    f.view.update(QUuid::createUuid(), "other");
    EXPECT_FALSE(undo->canUndo());
}

TEST(Editor, ClickingATaskBoxTicksIt)
{
    EditorFixture f("# List\n- [ ] milk\n- [x] eggs");
    QApplication::processEvents();
    QList<Decoration> boxes;
    for (const Decoration &d : f.tv()->decorations)
        if (d.kind == Decoration::Kind::checkbox)
            boxes.append(d);
    ASSERT_EQ(boxes.size(), 2);
    QTest::mouseClick(f.tv()->viewport(), Qt::LeftButton, {}, f.tv()->boxRect(boxes[0]).center().toPoint());
    EXPECT_EQ(f.view.text(), "# List\n- [x] milk\n- [x] eggs");
    QTest::mouseClick(f.tv()->viewport(), Qt::LeftButton, {}, f.tv()->boxRect(boxes[1]).center().toPoint());
    EXPECT_EQ(f.view.text(), "# List\n- [x] milk\n- [ ] eggs");
    EXPECT_EQ(f.edits.size(), 2);
}

TEST(Editor, RepublishedTypingNeverReplacesTheScreenButOutsideChangesDo)
{
    EditorFixture f("abc");
    f.caretAtEnd();
    QTest::keyClicks(f.tv(), "de");
    ASSERT_EQ(f.edits, QStringList({"abcd", "abcde"}));
    // The store echoes the earlier typed text late: the screen keeps what was typed since.
    f.view.update(f.id, "abcd");
    EXPECT_EQ(f.view.text(), "abcde");

    // A change from elsewhere replaces the text and keeps the caret, clipped. It is the store's
    // text already, so it doesn't come back as an edit.
    f.view.update(f.id, "abc");
    EXPECT_EQ(f.view.text(), "abc");
    EXPECT_EQ(f.tv()->textCursor().position(), 3);
    EXPECT_EQ(f.edits.size(), 2);
    // ... and it stays: the next keystroke builds on it.
    QTest::keyClicks(f.tv(), "X");
    EXPECT_EQ(f.view.text(), "abcX");

    f.view.update(f.id, "agent wrote this");
    EXPECT_EQ(f.view.text(), "agent wrote this");
    f.view.update(f.id, "abcX");
    EXPECT_EQ(f.view.text(), "abcX") << "undoing the agent's edit elsewhere shows the earlier typing";
}

TEST(Editor, CaretMovesRestyleAtOnceButAHeldKeyOnlyWhenItStops)
{
    EditorFixture f("one\ntwo\nthree\nfour");
    if (!f.view.style().hideMarkup)
        GTEST_SKIP() << "markup hiding is off by default";
    f.caretAt(0);
    f.view.rehighlight();
    ASSERT_EQ(f.view.lastActive().location, 0);
    QTest::keyClick(f.tv(), Qt::Key_Down);
    EXPECT_EQ(f.view.lastActive().location, 4) << "a single press restyles at once";

    auto held = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(f.tv(), &press);
    };
    held();
    held();
    EXPECT_EQ(f.view.lastActive().location, 4);
    EXPECT_TRUE(VellTest::waitFor([&] { return f.view.lastActive().location == 14; }));
}

TEST(Editor, PositionsRevealAndFocusRequests)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    EditorFixture f(text);
    f.caretAt(50);
    const QUuid a = f.id, b = QUuid::createUuid();
    f.view.update(b, "short");
    EXPECT_EQ(f.tv()->selection(), TextRange({0, 0})) << "a note shown the first time starts at the top";
    f.view.update(a, "tiny");
    EXPECT_EQ(f.tv()->selection(), TextRange({4, 0})) << "the saved caret, clipped to the shorter text";

    f.view.update(a, text);
    // Asked for right after the note is shown: the line wins over the restored scroll position.
    f.view.revealLine(150);
    EXPECT_TRUE(VellTest::waitFor([&] { return f.tv()->verticalScrollBar()->value() > 0; }));
    const qsizetype line150 = text.indexOf("line 150\n");
    EXPECT_EQ(f.tv()->selection(), TextRange({line150 + 8, 0}));
    f.view.revealLine(100000);
    EXPECT_TRUE(VellTest::waitFor([&] { return f.tv()->selection().location == text.size(); }));

    f.tv()->clearFocus();
    f.view.focusEditor(true);
    EXPECT_TRUE(VellTest::waitFor([&] { return f.tv()->hasFocus(); }));
    EXPECT_EQ(f.tv()->selection(), TextRange({6, 0})) << "after the title";
}

TEST(Editor, TypedTextsAreBounded)
{
    EditorFixture f("");
    for (int i = 0; i < 401; ++i)
        f.tv()->textCursor().insertText("x");
    EXPECT_EQ(f.view.typedCount(), 301);
}

TEST(Editor, LockedNoteShowsTheLockedViewAndNoNoteTheEmptyEditor)
{
    EditorPane pane;
    pane.resize(600, 400);
    pane.show();
    EXPECT_EQ(pane.currentView(), pane.emptyEditor());
    const QString sealed = QString::fromUcs4(U"\U0001F512") + " Secret plans\n" + LockManager::marker() + "AAAA";
    ASSERT_TRUE(LockManager::isLocked(sealed));
    pane.showNote(QUuid::createUuid(), sealed);
    EXPECT_EQ(pane.currentView(), pane.lockedView());
    EXPECT_EQ(pane.lockedView()->findChildren<QLabel *>().at(1)->text(), "Secret plans");
    EXPECT_EQ(pane.shownText(), QString()) << "nothing of the sealed form is editable";
    bool asked = false;
    QObject::connect(pane.lockedView(), &LockedNoteView::unlockRequested, [&](const QUuid &) { asked = true; });
    pane.lockedView()->setFocus();
    QTest::keyClick(pane.lockedView(), Qt::Key_Return);
    EXPECT_TRUE(asked);
    pane.showEmpty();
    EXPECT_EQ(pane.currentView(), pane.emptyEditor());
}

// Right after a note is shown nothing may be laid out yet; geometry asked for then is still right.
TEST(Editor, GeometryIsThereBeforeTheFirstPaint)
{
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(700, 500);
    view.show();
    QApplication::processEvents();
    view.update(QUuid::createUuid(), "# Title\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n");
    MarkdownTextView *tv = view.textView();
    ASSERT_EQ(tv->tables.size(), 1);
    const QList<QRectF> rows = tv->rowRects(tv->tables.first());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_GT(rows[1].top(), rows[0].top());
    const qsizetype code = view.text().indexOf("code\n");
    EXPECT_GT(tv->baselineAt(code), rows[1].bottom());
}

// The fonts a note is drawn in stay loaded after the note is left: Qt frees unused font engines,
// and the size that hides markup loads in no face at all, so each reopening searched every
// installed font again.
TEST(Editor, AShownNotesFontsStayLoadedAfterItGoes)
{
    std::vector<QFont> fonts;
    {
        EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
        view.resize(700, 500);
        view.show();
        view.update(QUuid::createUuid(), "# Title\n\nSome **bold**, `code` and a [link](https://example.com).\n");
        for (const QTextFormat &f : view.textView()->document()->allFormats())
            if (f.isCharFormat())
                fonts.push_back(f.toCharFormat().font());
    }
    ASSERT_TRUE(std::any_of(fonts.cbegin(), fonts.cend(), [](const QFont &f) { return f.pointSizeF() < 1; }))
        << "no hidden markup in the note";
    for (const QFont &f : fonts)
        EXPECT_TRUE(EditorFonts::holds(f)) << qPrintable(f.toString());
}

namespace {
QStringList &heardTexts()
{
    static QStringList heard;
    return heard;
}
void hear(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextInserted:
        heardTexts() << "insert " + static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        heardTexts() << "remove "
                + QString::number(static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved().size());
        break;
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        heardTexts() << "update " + QString::number(update->textRemoved().size()) + " " + update->textInserted();
        break;
    }
    default: break;
    }
}
} // namespace

// A screen reader hears the user's edits and one change for a note opened, never the editor's
// own styling (which the text edit reported as the styled text deleted and typed again).
TEST(Editor, ScreenReadersHearEditsAndOpeningsButNotStyling)
{
    EditorAccessibility::listener = hear;
    EditorFixture e("first\n");
    heardTexts().clear();

    e.view.update(QUuid::createUuid(), "Some **bold** text\n\n## Heading\n");
    EXPECT_EQ(heardTexts(), QStringList{"update 6 Some **bold** text\n\n## Heading\n"});
    heardTexts().clear();
    // The caret moving to the heading hides the bold word's markup and shows the heading's:
    // styles change, the text doesn't.
    e.caretAt(e.view.text().indexOf("Heading"));
    QApplication::processEvents();
    EXPECT_EQ(heardTexts(), QStringList{});
    QTest::keyClick(e.tv(), Qt::Key_X);
    QTest::keyClick(e.tv(), Qt::Key_Backspace);
    QApplication::processEvents();
    EXPECT_EQ(heardTexts(), (QStringList{"insert x", "remove 1"}));

    EditorAccessibility::listener = nullptr;
}

// Blocks above the view laid out while idle change height; the text on screen holds still.
TEST(Editor, IdleLayoutKeepsTheTextOnScreenInPlace)
{
    QString text;
    for (int i = 0; i < 600; ++i)
        text += QString("## Part %1\n\nA line of prose with **bold** text that wraps across the column when it is long "
                        "enough to, which this one is.\n- [ ] task %1\n\n")
                    .arg(i);
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(700, 500);
    view.show();
    QApplication::processEvents();
    view.update(QUuid::createUuid(), text);
    MarkdownTextView *tv = view.textView();
    QScrollBar *bar = tv->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    ASSERT_TRUE(tv->textLayout()->hasPendingLayout());
    const auto topBlock = [&] {
        return tv->cursorForPosition(QPoint(10, 0)).block().blockNumber();
    };
    const int shown = topBlock();
    ASSERT_TRUE(VellTest::waitFor([&] { return !tv->textLayout()->hasPendingLayout(); }, std::chrono::seconds(20)));
    EXPECT_NEAR(topBlock(), shown, 1);
}

TEST(Editor, AnOutsideChangeMovesTheCaretWithTheTextAndKeepsUndo)
{
    EditorFixture f("hello world\nlast line");
    f.caretAt(5);
    QTest::keyClicks(f.tv(), "!");
    ASSERT_EQ(f.view.text(), "hello! world\nlast line");
    f.tv()->setSelection({7, 5}); // "world"

    // Another program adds a heading above and edits the last line.
    f.view.update(f.id, "# Title\nhello! world\nthe last line");
    EXPECT_EQ(f.tv()->selection().location, 15);
    EXPECT_EQ(f.tv()->selection().length, 5);
    f.caretAt(f.tv()->selection().location);
    QTest::keyClicks(f.tv(), "big ");
    EXPECT_EQ(f.view.text(), "# Title\nhello! big world\nthe last line");

    f.tv()->undoStack()->undo();
    EXPECT_EQ(f.view.text(), "# Title\nhello! world\nthe last line");
    f.tv()->undoStack()->undo();
    EXPECT_EQ(f.view.text(), "hello! world\nlast line");
    f.tv()->undoStack()->undo();
    EXPECT_EQ(f.view.text(), "hello world\nlast line");
}

// A relock while an unlocked note is shown: the locked view comes back at once, and nothing typed
// afterwards reaches the file as plain text.
TEST(Editor, ARelockShowsTheLockedViewAndNeverWritesPlainText)
{
    KeyStore::setShared(std::make_shared<MemoryKeyStore>());
    DeviceAuth::setAuthenticator(
        [](const QString &, DeviceAuth::Completion done) { done(DeviceAuth::Outcome::Succeeded); });
    const QString root = VellTest::homeRoot() + "/Library";
    VellTest::writeFile(root + "/Plans.md", "# Plans\nsecret");
    NoteStore &store = NoteStore::shared(); // the one the lock manager writes to
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    const QUuid id = store.notes().at(0).id();
    LockManager::shared().lock(*store.note(id));
    ASSERT_TRUE(VellTest::waitFor([&] { return store.note(id)->isLocked(); }));
    LockManager::shared().unlock(*store.note(id));
    ASSERT_TRUE(VellTest::waitFor([&] { return LockManager::shared().isUnlocked(id); }));

    EditorPane pane;
    pane.setStore(&store);
    pane.resize(700, 500);
    pane.show();
    pane.showNote(id, *store.note(id)->loadText(false));
    ASSERT_EQ(pane.currentView(), pane.editor());
    EXPECT_EQ(pane.shownText(), "# Plans\nsecret");

    LockManager::shared().lockAll();
    EXPECT_EQ(pane.currentView(), pane.lockedView());
    emit pane.editor()->edited(id);
    store.saveNow();
    EXPECT_TRUE(store.note(id)->isLocked());
    EXPECT_TRUE(LockManager::isLocked(QString::fromUtf8(VellTest::readFile(root + "/Plans.md"))));
    DeviceAuth::reset();
}

// A drawn row stands where its line does and is as tall as the highlighter made it, the last one
// too: the space after the table is outside the grid.
TEST(Editor, TableRowsAreDrawnOnTheirOwnLines)
{
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(700, 500);
    view.show();
    const QString text
        = "intro\n\n| Item | Count |\n| --- | --- |\n| Socks | 4 |\n| Shirts | 3 |\n| Books | 2 |\n\nend";
    view.update(QUuid::createUuid(), text);
    QApplication::processEvents();
    MarkdownTextView *tv = view.textView();
    ASSERT_EQ(tv->tables.size(), 1);
    const MarkdownTable &table = tv->tables.first();
    ASSERT_TRUE(table.rendered);
    const QList<QRectF> rows = tv->rowRects(table);
    ASSERT_EQ(rows.size(), 4);
    QAbstractTextDocumentLayout *layout = tv->document()->documentLayout();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(rows[i].height(), table.rows[i].height);
        const QRectF line = layout->blockBoundingRect(tv->document()->findBlock(int(table.rows[i].range.location)));
        EXPECT_DOUBLE_EQ(rows[i].top(), line.top() - tv->verticalScrollBar()->value());
        if (i > 0) {
            EXPECT_NEAR(rows[i].top(), rows[i - 1].bottom(), 0.05) << "no gap and no overlap between rows";
        }
    }
    // Body rows of one line each are drawn alike: the grid's lines are evenly spaced.
    EXPECT_DOUBLE_EQ(rows[2].top() - rows[1].top(), rows[3].top() - rows[2].top());
    EXPECT_DOUBLE_EQ(rows[3].height(), rows[2].height());
    EXPECT_GT(tv->baselineAt(text.indexOf("end")), rows.last().bottom() + 0.5 * view.style().size)
        << "the space after the table stays below the grid";
}

namespace {

// Every block's character formats and paragraph format, as the document carries them.
QList<std::pair<QTextBlockFormat, QList<QTextLayout::FormatRange>>> formatsOf(QTextDocument *doc)
{
    QList<std::pair<QTextBlockFormat, QList<QTextLayout::FormatRange>>> all;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        all.append({b.blockFormat(), b.textFormats()});
    return all;
}

QString longNote()
{
    QString text = "# Long\n\n";
    for (int i = 0; i < 600; ++i)
        text += QString("## Part %1\n\nSome **bold** prose with `code` and a #tag.\n\n- [ ] task %1\n\n").arg(i);
    text += "| a | b |\n|---|---|\n| 1 | 2 |\n";
    return text;
}

} // namespace

// A long note is styled around what shows first and the rest in idle slices. Its scroll bar, which
// appears with it, leaves the text column as wide as it was, and typing far down before the
// slices got there, undoing it and typing again ends styled as a fresh load of the same text.
TEST(Editor, ALongNoteOpenedAfterAShortOneEndsStyledAsAFreshLoadWhateverIsTypedMeanwhile)
{
    EditorFixture f("short");
    const qreal width = f.tv()->contentWidth();
    f.view.update(QUuid::createUuid(), longNote());
    QApplication::processEvents();
    ASSERT_TRUE(f.tv()->verticalScrollBar()->isVisible());
    EXPECT_DOUBLE_EQ(f.tv()->contentWidth(), width) << "the bar stands in the margin";

    const qsizetype far = f.view.text().lastIndexOf("prose");
    f.caretAt(far);
    QTest::keyClicks(f.tv(), "new *words* ");
    QTest::keyClick(f.tv(), Qt::Key_Backspace);
    QTest::keyClick(f.tv(), Qt::Key_Return);
    QTest::keyClicks(f.tv(), "# ");
    QString expected = longNote();
    expected.insert(far, "new *words*\n# ");
    ASSERT_EQ(f.view.text(), expected);
    ASSERT_EQ(f.edits.last(), expected);
    QTest::keyClick(f.tv(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(f.tv(), Qt::Key_Z, Qt::ControlModifier);
    const QString undone = f.view.text();
    EXPECT_LT(undone.size(), expected.size());
    EXPECT_TRUE(expected.startsWith(undone.left(far))) << "undo takes back what was typed, nothing before it";
    QTest::keyClicks(f.tv(), "x");

    // Neither shows the caret's paragraph with its markup: the focus goes.
    f.tv()->clearFocus();
    EditorView fresh(EditorStyle::fromPreferences(ColorScheme::light));
    fresh.resize(700, 500);
    // A window shown takes the focus into its text, which would show the first line's markup.
    fresh.textView()->setFocusPolicy(Qt::NoFocus);
    fresh.show();
    fresh.update(QUuid::createUuid(), f.view.text());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return formatsOf(f.tv()->document()) == formatsOf(fresh.textView()->document()); }, 10000));
}

// A note of megabytes is styled where the view goes, not whole: the lines scrolled to show their
// look at once, lines never shown stay plain, and no idle work is left running.
TEST(Editor, AVeryLongNoteIsStyledWhereTheViewGoes)
{
    QString text;
    for (int i = 0; text.size() <= MarkdownDocument::rangedFrom; ++i)
        text += QString("## Part %1\n\nSome **bold** prose with `code` and a #tag.\n\n- [ ] task %1\n\n").arg(i);
    EditorFixture f("short");
    f.view.update(QUuid::createUuid(), text);
    QApplication::processEvents();
    QScrollBar *bar = f.tv()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const TextRange shown = f.tv()->shownRange();
    ASSERT_GT(shown.location, text.size() / 4);
    const qsizetype heading = text.indexOf("## Part", shown.location);
    ASSERT_LT(heading, shown.end());
    QTextCursor c(f.tv()->document());
    c.setPosition(int(heading + 1));
    EXPECT_LT(c.charFormat().fontPointSize(), 1) << "the hashes hidden";
    c.setPosition(int(heading + 5));
    EXPECT_GE(c.charFormat().fontWeight(), QFont::DemiBold);
    const qsizetype last = text.lastIndexOf("## Part");
    c.setPosition(int(last + 5));
    EXPECT_LT(c.charFormat().fontWeight(), QFont::DemiBold) << "never shown, never styled";
    QTest::qWait(100);
    EXPECT_FALSE(f.tv()->textLayout()->hasPendingLayout());
}
