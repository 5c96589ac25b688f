/*
 * Exercises floating note panels, their views and global key grabs against a real store and board.
 * Most of the panel tests go through a fixture that writes notes, waits for the store to load them
 * and starts the windows. A test then changes the board, the store or a panel, lets
 * StoreWindow::settle() run, and only afterwards checks the outcome, because panels follow the
 * board through the event loop. The last tests cover key registration alone, then a key press on a
 * separate X server.
 */
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <xcb/xcb.h>

#include "StoreWindow.h"
#include "agents/api/AgentAPI.h"
#include "agents/base/AgentStore.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "platform/StallWatch.h"
#include "platform/VolatileDefaults.h"
#include "postits/PostItBoard.h"
#include "postitwindows/GlobalHotKey.h"
#include "postitwindows/PostItPanel.h"
#include "postitwindows/PostItView.h"
#include "postitwindows/PostItWindows.h"
#include "postitwindows/XcbKeyGrab.h"

namespace {

// Member order matters: the board refers to the defaults, and the windows to the board and store,
// so each is built after what it uses and destroyed before it.
struct PostIts
{
    QString root = testFolder();
    NoteStore store{testFolder(QStringLiteral("store"))};
    VolatileDefaults defaults;
    PostItBoard board{defaults};
    PostItWindows windows{board, store};

    PostIts()
    {
        VellTest::writeFile(root + "/Plan.md", "# Plan\nfirst");
        VellTest::writeFile(root + "/Shopping.md", "# Shopping list today\n- [ ] milk @due(2026-12-20)");
        VellTest::writeFile(root + "/Post-its/Empty.md", "");
        store.openFolder(root);
        // Opening a folder finishes later, in the event loop. Until both flags clear, a lookup by
        // key could miss a note that is already on disk.
        VellTest::waitFor([this] { return !store.isLoading() && !store.isScanning(); });
        windows.start();
    }
    // The body runs before any member is destroyed, so the spots are emptied while the windows,
    // board and store are all still alive.
    ~PostIts() { board.setSpots({}); }

    // Builds the form in which the board stores a file's key: with root "/tmp/a", "Plan.md" gives
    // "file:/tmp/a/Plan.md". cleanPath folds doubled slashes and dots, since keys are compared as
    // plain text.
    QString key(const QString &rel) const { return "file:" + QDir::cleanPath(root + "/" + rel); }
    // Finds the note by key, shows it by id, and returns the panel now open under that key. A
    // missing note records a failure and returns null without ending the test, so callers assert
    // the result before using it.
    PostItPanel *up(const QString &rel)
    {
        const auto note = board.note(key(rel), store);
        EXPECT_TRUE(note);
        if (!note)
            return nullptr;
        windows.show(note->id());
        StoreWindow::settle();
        return windows.panel(key(rel));
    }
};

} // namespace

TEST(PostItWindows, PanelsFollowTheBoard)
{
    PostIts p;
    PostItPanel *plan = p.up("Plan.md");
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->isVisible());
    EXPECT_EQ(plan->minimumSize(), QSize(200, 140));
    EXPECT_TRUE(plan->windowFlags() & Qt::WindowStaysOnTopHint);
    PostItPanel *empty = p.up("Post-its/Empty.md");
    ASSERT_TRUE(empty);

    p.board.setHidden(true);
    StoreWindow::settle();
    EXPECT_FALSE(plan->isVisible());
    // Hiding the board keeps both panels in the list, which is why the same pointer is expected
    // once it is shown again.
    EXPECT_EQ(p.windows.panels().size(), 2);
    p.board.setHidden(false);
    StoreWindow::settle();
    EXPECT_EQ(p.windows.panel(p.key("Plan.md")), plan);
    EXPECT_TRUE(plan->isVisible());
    EXPECT_TRUE(empty->isVisible());

    // The user moving a panel is stored in the board; the board never moves an open panel.
    plan->move(plan->pos() + QPoint(-40, 30));
    StoreWindow::settle();
    // Spot 0 is the plan, as it was put up first.
    EXPECT_EQ(p.board.spots()[0].frame, QRectF(plan->geometry()));

    // Closing one post-it closes its panel only; its blank note in the post-it folder goes too.
    p.board.close(p.key("Post-its/Empty.md"), p.store);
    StoreWindow::settle();
    EXPECT_FALSE(p.windows.panel(p.key("Post-its/Empty.md")));
    EXPECT_EQ(p.windows.panel(p.key("Plan.md")), plan);
    // This note was written with no text; a note with text keeps its file when its post-it closes,
    // as the view test below checks.
    EXPECT_FALSE(QFileInfo::exists(p.root + "/Post-its/Empty.md"));
}

TEST(PostItWindows, FollowsARenamedFile)
{
    PostIts p;
    PostItPanel *panel = p.up("Plan.md");
    ASSERT_TRUE(panel);
    // The frame and the id are read before the rename, while the old key still finds the note.
    const QRectF frame = p.board.spots()[0].frame;
    const QUuid id = p.board.note(p.key("Plan.md"), p.store)->id();
    p.store.renameFile(id, QStringLiteral("Renamed"));
    // The id survives the rename, so it is used to wait for the new path. The note is tested first
    // because the lookup may return nothing.
    VellTest::waitFor([&] { return p.store.note(id) && p.store.note(id)->fileURL()->endsWith("Renamed.md"); });
    p.windows.followMovedFiles();
    StoreWindow::settle();
    const QString newKey = p.key("Renamed.md");
    ASSERT_EQ(p.board.spots().size(), 1);
    EXPECT_EQ(p.board.spots()[0].key, newKey);
    EXPECT_EQ(p.board.spots()[0].frame, frame);
    // The same pointer under the new key shows that the open panel was carried over and not closed
    // and rebuilt.
    EXPECT_EQ(p.windows.panel(newKey), panel);
    // The title still follows the heading "# Plan", which the rename left alone, although the file
    // is now Renamed.md.
    EXPECT_EQ(panel->view()->title(), "Plan");
    EXPECT_EQ(panel->view()->message(), QString());

    // A post-it whose editor never showed its note in this process is not followed.
    const QString stray = "file:" + p.root + "/Gone.md";
    // setSpots replaces the whole list, so the existing spot is passed again beside the stray one.
    p.board.setSpots({p.board.spots()[0], {stray, QRectF(0, 0, 300, 260), PostItColor::blue}});
    p.windows.followMovedFiles();
    EXPECT_EQ(p.board.spots()[1].key, stray);
}

// Agents put notes on the screen and take them off through the shared board the windows follow.
TEST(PostItWindows, AgentsShowAndHideANotesPostIt)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/Plan.md", "# Plan\nfirst");
    NoteStore store{testFolder(QStringLiteral("store"))};
    store.openFolder(root);
    VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); });
    AgentStore::set(&store);
    // Agent requests act on the shared board, so this test can't use the fixture, which has a
    // board of its own.
    PostItBoard &board = PostItBoard::shared();
    PostItWindows windows{board, store};
    windows.start();
    // Sends one request in the agents' format and unwraps the "result" value, so the checks
    // compare just the answer.
    const auto ask = [](const char *method, const QJsonObject &params) {
        return AgentAPI::handle({{"method", method}, {"params", params}, {"agent", "Claude Code"}}, std::nullopt)
            .value("result");
    };
    const QString key = "file:" + QDir::cleanPath(root + "/Plan.md");

    EXPECT_EQ(ask("show_postit", {{"note", "Plan"}, {"color", "green"}}),
              QJsonObject({{"note", "Plan"}, {"shown", true}}));
    StoreWindow::settle();
    PostItPanel *panel = windows.panel(key);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(board.spots().first().color, PostItColor::green);

    EXPECT_EQ(ask("hide_postit", {{"note", "Plan"}}), QJsonObject({{"note", "Plan"}, {"shown", false}}));
    StoreWindow::settle();
    EXPECT_FALSE(windows.panel(key));

    // The shared board and the agent store pointer outlive this test, while the store is a local.
    // Both are reset so that later tests don't meet its spots or a dangling pointer.
    board.setSpots({});
    AgentStore::set(nullptr);
}

TEST(PostItView, ShowsEditsAndCloses)
{
    PostIts p;
    PostItPanel *panel = p.up("Plan.md");
    ASSERT_TRUE(panel);
    PostItView *view = panel->view();
    EXPECT_EQ(view->title(), "Plan");
    EXPECT_EQ(view->color(), PostItColor::yellow);
    // The theme id joins the colour and the appearance: yellow gives "postit-yellow-light", and
    // the change to green below gives "postit-green-light".
    EXPECT_EQ(view->theme().id(), "postit-yellow-light");
    EXPECT_TRUE(view->controls().isEmpty());
    view->setHover(true);
    EXPECT_EQ(view->controls(), (QStringList{"colour", "open", "close"}));

    // Typing goes to the store as the main window's editor does.
    panel->activateWindow();
    view->focusEditor();
    StoreWindow::settle();
    MarkdownTextView *text = view->editor()->textView();
    // textCursor() returns a copy, so moving it has no effect on the editor until it is set back.
    QTextCursor end = text->textCursor();
    end.movePosition(QTextCursor::End);
    text->setTextCursor(end);
    QTest::keyClicks(text, " more");
    // Typed text reaches the note with a delay; flushing makes it readable at once, so "first"
    // plus " more" reads "first more".
    p.store.flushTyping();
    const auto note = p.board.note(p.key("Plan.md"), p.store);
    EXPECT_EQ(note->loadText(false), "# Plan\nfirst more");

    p.board.setColor(p.key("Plan.md"), PostItColor::green);
    StoreWindow::settle();
    EXPECT_EQ(view->theme().id(), "postit-green-light");

    // A key that finds no note says so and offers no open button; it draws in yellow.
    PostItView gone("file:/nowhere.md", p.store, p.board);
    EXPECT_EQ(gone.title(), "Post-it");
    EXPECT_EQ(gone.message(), "This note is gone.");
    EXPECT_EQ(gone.color(), PostItColor::yellow);
    gone.setHover(true);
    EXPECT_EQ(gone.controls(), (QStringList{"colour", "close"}));

    view->closeButton()->click();
    StoreWindow::settle();
    EXPECT_TRUE(p.board.spots().isEmpty());
    EXPECT_TRUE(p.windows.panels().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(p.root + "/Plan.md"));
}

// A post-it's text takes all but a small inset: a short heading and a to-do with its date each
// stay on one line in a post-it of the usual size.
TEST(PostItView, TheTextTakesAllButASmallInset)
{
    PostIts p;
    PostItPanel *panel = p.up("Shopping.md");
    ASSERT_TRUE(panel);
    panel->resize(300, 260);
    StoreWindow::settle();
    EditorView *editor = panel->view()->editor();
    MarkdownTextView *text = editor->textView();
    text->clearFocus();
    editor->rehighlight();
    StoreWindow::settle();
    const QTextBlock heading = text->document()->firstBlock();
    const QRectF block = text->document()->documentLayout()->blockBoundingRect(heading);
    // The block's rectangle is in document coordinates, so the viewport's origin within the editor
    // is added to get the inset as seen on screen.
    const QPoint topLeft = text->viewport()->mapTo(editor, QPoint(0, 0));
    EXPECT_NEAR(topLeft.x() + block.left(), 14, 1);
    // The heading's own top margin is taken off, leaving the view's inset: with a margin of 10 the
    // block would start at 16, and 16 - 10 = 6.
    EXPECT_NEAR(topLeft.y() + block.top() - heading.blockFormat().topMargin(), 6, 1);
    for (QTextBlock b = heading; b.isValid(); b = b.next()) {
        SCOPED_TRACE(b.text().toStdString());
        // Asserted, not merely expected, because the next line dereferences the result.
        ASSERT_TRUE(text->linesOf(b));
        EXPECT_EQ(text->linesOf(b)->lineCount(), 1);
    }
}

TEST(GlobalHotKey, IdsAreSpentAndUnknownIdsDoNothing)
{
    GlobalHotKey &hotKey = GlobalHotKey::shared();
    // The shared object may already have given out ids, so the check is relative to the current
    // one.
    const quint32 before = hotKey.nextID();
    int fired = 0;
    const quint32 id = hotKey.registerKey(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_N, "test", [&] { ++fired; });
    // An id is used up even when registration fails and returns 0.
    EXPECT_EQ(hotKey.nextID(), before + 1);
    hotKey.fire(9999);
    EXPECT_EQ(fired, 0);
    // Registration may fail where the desktop offers no way to take the key; there is then no id
    // to fire.
    if (id != 0) {
        hotKey.fire(id);
        EXPECT_EQ(fired, 1);
    }
    EXPECT_EQ(GlobalHotKey::portalTrigger(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_N), "CTRL+ALT+SHIFT+n");
}

// A real key grab on a private X server: the press that xdotool sends reaches the grab, whatever
// window has the keyboard, and a second client can't take the same key.
TEST(XcbKeyGrab, ARealPressReachesTheGrab)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfb.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    QProcess server;
    QString display;
    // The process id spreads parallel runs over different displays: 1234 % 400 is 34, so the
    // search starts at 124 and goes on to 131 and 138, staying below 600.
    for (int n = 90 + int(QCoreApplication::applicationPid() % 400); display.isEmpty() && n < 600; n += 7) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        server.start(xvfb, {QStringLiteral(":%1").arg(n), "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        // The server's socket file appearing is the sign that it is up; its absence beforehand
        // showed the number was free.
        if (VellTest::waitFor([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); },
                              std::chrono::seconds(5)))
            display = QStringLiteral(":%1").arg(n);
        else
            server.kill();
    }
    ASSERT_FALSE(display.isEmpty());
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), &screenNumber);
    // xcb_connect returns a connection object even on failure, so the error has to be asked for
    // separately.
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    {
        // The enclosing block ends the grab's life before its connection is closed.
        XcbKeyGrab grab(c, root);
        ASSERT_TRUE(grab.grab(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_N, 7));

        // The X server refuses a key already grabbed by another client, so the rival needs its own
        // connection.
        xcb_connection_t *other = xcb_connect(display.toLatin1().constData(), nullptr);
        XcbKeyGrab taken(other, root);
        EXPECT_FALSE(taken.grab(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_N, 1));

        QProcess press;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points xdotool at the private server; the inherited DISPLAY would send the press to the
        // user's own session.
        env.insert("DISPLAY", display);
        press.setProcessEnvironment(env);
        const auto send = [&](const QString &keys) {
            // The test's own key press from outside: only its arrival is the grab's.
            const StallWatch::Excused pressing;
            press.start(xdotool, {"key", keys});
            press.waitForFinished(5000);
        };
        // Returns the id of the first matching event, or nothing after three seconds.
        const auto nextMatch = [&]() -> std::optional<uint32_t> {
            std::optional<uint32_t> hit;
            VellTest::waitFor(
                [&] {
                    // The queue is drained even after a hit, so that leftover events don't count
                    // towards the next call. xcb hands over each event's memory, hence the free.
                    while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
                        if (!hit)
                            hit = grab.match(e);
                        free(e);
                    }
                    return hit.has_value();
                },
                std::chrono::seconds(3));
            return hit;
        };
        send("ctrl+alt+shift+n");
        EXPECT_EQ(nextMatch(), 7u);
        // Another combination of the same letter isn't ours.
        send("ctrl+alt+n");
        // Shift is missing from this press, so nothing matches and the full three seconds pass.
        EXPECT_FALSE(nextMatch());
        xcb_disconnect(other);
    }
    xcb_disconnect(c);
    const StallWatch::Excused stopping;
    server.terminate();
    // Waits for the server to exit before its QProcess is destroyed.
    server.waitForFinished(3000);
}
