// Agents' changes in the real main window, with the agent talking over the real socket: the
// Changes panel's accept, reject and undo change the note, a folder's access level set from its
// menu holds for agents at once, and the editor marks the lines agents wrote until they are seen.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>

#include "SocketClient.h"
#include "StoreWindow.h"
#include "agents/api/AgentBridge.h"
#include "agents/base/AgentAccess.h"
#include "agents/base/AgentStore.h"
#include "agents/log/AgentLog.h"
#include "agents/log/AgentLogDatabase.h"
#include "changes/AgentChangeRow.h"
#include "changes/NoteChangesView.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "list/FolderActions.h"
#include "notetoolbar/EditorToolbar.h"
#include "platform/Defaults.h"

namespace {

// The window over a folder library, an agent socket, and a change log of the test's own.
struct AgentWindow
{
    QString root = testFolder();
    std::unique_ptr<StoreWindow> w;
    // Qt replaces the trailing XXXXXX with a unique name, so each AgentWindow gets a socket
    // directory of its own. Declared before the server, it is removed only after the server is
    // gone.
    QTemporaryDir socketDir{VellTest::homeRoot() + "/sock-XXXXXX"};
    std::unique_ptr<AgentBridge::Server> server;
    std::unique_ptr<SocketClient> agent;

    // Keys are paths relative to the root and may name subfolders, as in "Drafts/Draft.md"; values
    // are the note texts. The files are written before openFolder, so the library finds them when
    // it opens.
    explicit AgentWindow(const QMap<QString, QString> &files)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            VellTest::writeFile(root + "/" + it.key(), it.value().toUtf8());
        // The log is put in place before the window exists, and its database lies beside the
        // library folder, not in it.
        AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(root + "/../changes.sqlite"));
        Defaults::standard().remove("activitySeen");
        w = std::make_unique<StoreWindow>();
        AgentStore::set(&w->store);
        w->openFolder(root);
        w->show();
        server = std::make_unique<AgentBridge::Server>(socketDir.path() + "/agent.sock");
        // EXPECT, not ASSERT: a fatal gtest assertion returns from its function, which a
        // constructor doesn't allow.
        EXPECT_TRUE(server->start());
        agent = std::make_unique<SocketClient>(server->path());
    }
    // The order matters: the client goes before the server it talks to, and the server before the
    // window whose store was handed to AgentStore.
    ~AgentWindow()
    {
        agent.reset();
        server.reset();
        w.reset();
        AgentStore::set(nullptr);
    }

    // Sends one request and lets the window settle before returning, so a caller can check the
    // note or the panel right away. A reply that isn't a JSON object comes back as an empty
    // object, and a check on its "result" then fails instead of crashing.
    QJsonObject ask(const QString &method, const QJsonObject &params, const QString &who = "claude")
    {
        const QJsonObject request{{"id", 1}, {"method", method}, {"agent", who}, {"params", params}};
        const QByteArray reply = agent->ask(QJsonDocument(request).toJson(QJsonDocument::Compact));
        StoreWindow::settle();
        return QJsonDocument::fromJson(reply).object();
    }
    QUuid open(const QString &title)
    {
        const auto note = w->store.noteTitled(title);
        EXPECT_TRUE(note) << title.toStdString();
        // EXPECT_TRUE above only records the failure, so this guard keeps the empty optional from
        // being dereferenced. The caller gets a null id.
        if (!note)
            return {};
        const QUuid id = note->id();
        w->view->setSelection(id);
        w->settle();
        return id;
    }
    EditorToolbar *toolbar() const { return w->view->panes().editorToolbar; }
    // The "changes" command toggles the panel, so it is sent only while the panel is hidden;
    // sending it regardless would close an open one.
    NoteChangesView *changes()
    {
        if (!toolbar()->changesShown())
            w->send("changes");
        return toolbar()->changesView();
    }
    // Opens the panel if need be and gives null when there is no such row. The tests ask for the
    // row again after each action instead of keeping the old pointer.
    ChangeRow *row(int i)
    {
        NoteChangesView *view = changes();
        const QList<ChangeRow *> rows = view ? view->rows() : QList<ChangeRow *>();
        return i < rows.size() ? rows[i] : nullptr;
    }
    // The button is found by its object name, and a row that doesn't offer the action has none. A
    // failed ASSERT here leaves only this helper; the calling test runs on.
    void click(ChangeRow *row, const char *button)
    {
        ASSERT_TRUE(row);
        auto *b = row->findChild<QPushButton *>(button);
        ASSERT_TRUE(b) << button;
        b->click();
        StoreWindow::settle();
    }
    MarkdownTextView *editor() const
    {
        EditorView *view = w->view->panes().editorColumn->pane()->editor();
        return view ? view->textView() : nullptr;
    }
    // Gives the text under each mark, so tests compare words rather than offsets. A missing editor
    // yields "no editor", so that a check for an empty list can't pass by mistake.
    QStringList markedLines()
    {
        QStringList out;
        if (!editor())
            return {"no editor"};
        const QString text = editor()->toPlainText();
        for (const ActivityMark &m : editor()->activityMarks())
            out << text.mid(m.location, m.length);
        return out;
    }
    // Goes through the folder's real menu instead of calling AgentAccess directly. findChild
    // searches all levels, so an action inside a submenu is found too, for example
    // "agentAccess:suggest".
    void setAccess(const QString &folder, const QString &level)
    {
        QMenu menu;
        FolderActions::fill(&menu, NoteMenuContext{&w->store, {}, nullptr}, folder);
        auto *action = menu.findChild<QAction *>("agentAccess:" + level);
        ASSERT_TRUE(action) << level.toStdString();
        action->trigger();
    }
};

} // namespace

TEST(ChangesView, ASuggestionWaitsUntilTheUserAcceptsOrRejectsIt)
{
    AgentWindow a({{"Drafts/Draft.md", "# Draft\nfirst line\n- [ ] keep\n"}});
    // At this level an agent's replace becomes a suggestion: the reply says so, and the note's
    // text stays as it was.
    a.setAccess("Drafts", "suggest");
    EXPECT_EQ(AgentAccess::own("Drafts"), AgentAccess::Level::suggest);

    const QJsonObject suggested
        = a.ask("replace", {{"note", "Drafts/Draft"}, {"old", "first line"}, {"new", "- [ ] agent's line"}});
    EXPECT_EQ(suggested.value("result").toObject().value("suggested"), true);
    const QUuid id = a.open("Draft");
    EXPECT_EQ(textOf(a.w->store, id), "# Draft\nfirst line\n- [ ] keep\n");
    ASSERT_TRUE(a.toolbar()->changesButton()->isVisible());
    EXPECT_EQ(a.toolbar()->changesButton()->toolTip(), "1 suggested change waiting for your OK");
    EXPECT_TRUE(a.markedLines().isEmpty()); // a suggestion is not in the note

    // The user writes elsewhere in the note meanwhile; accepting keeps both.
    a.w->store.updateText(id, "# Draft\nfirst line\n- [ ] keep\n- [ ] mine\n", true);
    ChangeRow *row = a.row(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state(), ChangeRow::State::suggested);
    EXPECT_TRUE(row->accessibleName().startsWith("claude suggests, "));
    a.click(row, "acceptButton");
    EXPECT_EQ(textOf(a.w->store, id), "# Draft\n- [ ] agent's line\n- [ ] keep\n- [ ] mine\n");
    EXPECT_EQ(a.row(0)->state(), ChangeRow::State::applied);
    EXPECT_FALSE(a.changes()->problem());
    // The agent reads what was accepted.
    EXPECT_EQ(a.ask("read", {{"note", "Drafts/Draft"}}).value("result").toObject().value("text"),
              "# Draft\n- [ ] agent's line\n- [ ] keep\n- [ ] mine\n");

    // A second suggestion, rejected: the note stays as it was; the newest waiting one is on top.
    a.ask("replace", {{"note", "Drafts/Draft"}, {"old", "keep"}, {"new", "dropped"}}, "codex");
    // The accepted change stays listed beside the new one. The tooltip counts only what waits: two
    // changes here, but "1 suggested change".
    ASSERT_EQ(a.changes()->changes().size(), 2);
    EXPECT_EQ(a.row(0)->state(), ChangeRow::State::suggested);
    EXPECT_EQ(a.row(0)->change().author, "codex");
    EXPECT_EQ(a.toolbar()->changesButton()->toolTip(), "1 suggested change waiting for your OK");
    a.click(a.row(0), "rejectButton");
    EXPECT_EQ(textOf(a.w->store, id), "# Draft\n- [ ] agent's line\n- [ ] keep\n- [ ] mine\n");
    // Gathered from all rows, so the check doesn't depend on where the rejected change is placed.
    QStringList states;
    for (ChangeRow *r : a.changes()->rows())
        states << r->change().author + (r->state() == ChangeRow::State::rejected ? ":rejected" : ":other");
    EXPECT_TRUE(states.contains("codex:rejected"));
    EXPECT_EQ(a.toolbar()->changesButton()->toolTip(), "Changes by people you share this folder with, and by agents");

    // A suggestion whose lines the user changed since can't be put in: the panel says why.
    a.ask("replace", {{"note", "Drafts/Draft"}, {"old", "mine"}, {"new", "theirs"}});
    a.w->store.updateText(id, "# Draft\n- [ ] agent's line\n- [ ] keep\n- [ ] all mine now\n", true);
    // The new line "- [ ] all mine now" still contains the word "mine", but it is no longer the
    // line the suggestion was made on. The accept has to fail rather than replace the word
    // wherever it now stands.
    a.click(a.row(0), "acceptButton");
    EXPECT_EQ(a.changes()->problem(), "Couldn’t accept claude’s change: those lines have changed since.");
    EXPECT_EQ(a.row(0)->state(), ChangeRow::State::suggested);
    EXPECT_EQ(textOf(a.w->store, id), "# Draft\n- [ ] agent's line\n- [ ] keep\n- [ ] all mine now\n");
}

TEST(ChangesView, UndoingAnAgentsEditIsItselfUndoableAndMarksGoOnceSeen)
{
    AgentWindow a({{"Plan.md", "# Plan\n- [ ] one\n"}, {"Other.md", "# Other\n"}});
    const QUuid id = a.open("Plan");
    // No access level is set in this test, so the append goes straight into the note and its row
    // starts out as applied, not suggested.
    a.ask("append", {{"note", "Plan"}, {"text", "- [ ] from the agent"}});
    // Written while the note is open: marked, and the toolbar offers the Changes.
    EXPECT_EQ(a.markedLines(), QStringList({"- [ ] from the agent"}));
    ASSERT_TRUE(a.toolbar()->changesButton()->isVisible());

    // Seen now: shown again later, nothing is marked.
    a.open("Other");
    EXPECT_TRUE(a.markedLines().isEmpty());
    a.open("Plan");
    EXPECT_TRUE(a.markedLines().isEmpty());

    ChangeRow *row = a.row(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state(), ChangeRow::State::applied);
    a.click(row, "undoButton");
    EXPECT_EQ(textOf(a.w->store, id), "# Plan\n- [ ] one\n");
    ASSERT_TRUE(a.editor());
    EXPECT_EQ(a.editor()->toPlainText(), "# Plan\n- [ ] one\n");
    EXPECT_EQ(a.row(0)->state(), ChangeRow::State::undone);
    EXPECT_TRUE(a.row(0)->accessibleName().endsWith(", not in the note"));

    // Ctrl+Z in the editor brings the agent's line back.
    a.w->send("changes");
    EXPECT_FALSE(a.toolbar()->changesShown());
    a.w->send("focusEditor");
    a.w->press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(a.editor()->toPlainText(), "# Plan\n- [ ] one\n- [ ] from the agent\n");
    // The editor's text changes with the key press, but the store may get it a little later, hence
    // the wait.
    EXPECT_TRUE(
        VellTest::waitFor([&] { return textOf(a.w->store, id) == "# Plan\n- [ ] one\n- [ ] from the agent\n"; }));

    // An undo of a change that is already undone is refused in the panel's words.
    NoteChangesView *view = a.changes();
    ASSERT_TRUE(view);
    // Called on the view directly rather than through a button. Ctrl+Z brought the line back into
    // the text, yet the change still counts as undone, so it can't be undone a second time.
    view->undo(view->changes().first());
    EXPECT_EQ(view->problem(), "That change can’t be changed any more.");
}

TEST(ChangesView, AFolderSetHiddenFromItsMenuVanishesForAgentsAtOnce)
{
    AgentWindow a({{"Plan.md", "# Plan\n"}, {"Private/Diary.md", "# Diary\n"}});
    // Asks over the socket on each call, so it shows what an agent sees at that moment. Paths come
    // without ".md", and sorting keeps the reply's order out of the comparison.
    auto listed = [&] {
        QStringList out;
        for (const QJsonValue &n : a.ask("notes", {}).value("result").toArray())
            out << n.toObject().value("path").toString();
        out.sort();
        return out;
    };
    EXPECT_EQ(listed(), QStringList({"Plan", "Private/Diary"}));
    a.setAccess("Private", "hidden");
    EXPECT_EQ(listed(), QStringList({"Plan"}));
    // "read" brings the note back for agents but refuses writing; the error names the note by its
    // title, not its path.
    a.setAccess("Private", "read");
    EXPECT_EQ(a.ask("append", {{"note", "Private/Diary"}, {"text", "x"}}).value("error").toString(),
              "\"Diary\" is read only for agents");
    // "inherit" takes the folder's own level away instead of storing another one, so own() has no
    // value afterwards.
    a.setAccess("Private", "inherit");
    EXPECT_EQ(AgentAccess::own("Private"), std::nullopt);
    EXPECT_EQ(listed(), QStringList({"Plan", "Private/Diary"}));
    // The level isn't part of the AgentWindow, so it is cleared here in case a step above failed
    // and left it set.
    AgentAccess::set(std::nullopt, "Private");
}

// One agent's change by itself: its row acts on the change log and hands the outcome on, a reject
// always as done; a change the log doesn't know (no id) is gone. The Changes view draws agents'
// changes with it.
TEST(ChangesView, AnAgentsChangeRowActsOnTheLogAndHandsOnTheOutcome)
{
    AgentWindow a({{"Drafts/Draft.md", "# Draft\nfirst line\n- [ ] keep\n"}});
    a.setAccess("Drafts", "suggest");
    a.ask("hello", {});
    a.ask("replace", {{"note", "Drafts/Draft"}, {"old", "first line"}, {"new", "- [ ] agent's line"}});
    const QUuid id = a.open("Draft");
    ASSERT_TRUE(qobject_cast<AgentChangeRow *>(a.row(0))) << "the view's agent rows are agent change rows";
    // Reads the log afresh on each call, newest change first. An empty log gives a default
    // AgentChange, since first() must not be called on an empty list.
    const auto latest = [&] {
        const QList<AgentChange> log = AgentLog::changes(*a.w->store.note(id));
        return log.isEmpty() ? AgentChange() : log.first();
    };
    QList<AgentLog::Outcome> outcomes;
    // Appends instead of overwriting, so comparing with a list of one also proves that the row
    // reported exactly once.
    const auto done = [&outcomes](AgentLog::Outcome o) {
        outcomes << o;
    };
    const WindowTheme theme = WindowTheme::current();

    struct Step
    {
        const char *name;
        const char *button;
        ChangeRow::State before;
        AgentLog::Outcome outcome;
        const char *text;
    };
    // The order counts: the second step undoes the very change that the first one accepted, which
    // brings "first line" back.
    const Step steps[] = {
        {"accept a suggestion", "acceptButton", ChangeRow::State::suggested, AgentLog::Outcome::done,
         "# Draft\n- [ ] agent's line\n- [ ] keep\n"},
        {"undo it", "undoButton", ChangeRow::State::applied, AgentLog::Outcome::done,
         "# Draft\nfirst line\n- [ ] keep\n"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        outcomes.clear();
        // Each step builds its own row from the log, without the panel, so the state checked
        // before the click is the one the previous step left in the log.
        AgentChangeRow row(latest(), theme, done);
        EXPECT_EQ(row.state(), step.before);
        EXPECT_EQ(row.change().author, "claude");
        a.click(&row, step.button);
        EXPECT_EQ(outcomes, QList<AgentLog::Outcome>{step.outcome});
        EXPECT_EQ(textOf(a.w->store, id), step.text);
    }
    AgentChangeRow undone(latest(), theme, done);
    EXPECT_EQ(undone.state(), ChangeRow::State::undone);
    EXPECT_FALSE(undone.findChild<QPushButton *>("undoButton")) << "nothing more to offer";

    // A new suggestion, rejected: done, and the log has it rejected.
    a.ask("replace", {{"note", "Drafts/Draft"}, {"old", "keep"}, {"new", "dropped"}});
    outcomes.clear();
    {
        AgentChangeRow row(latest(), theme, done);
        a.click(&row, "rejectButton");
        EXPECT_EQ(row.lastAction(), AgentChangeRow::Action::reject);
    }
    EXPECT_EQ(outcomes, QList<AgentLog::Outcome>{AgentLog::Outcome::done});
    EXPECT_TRUE(latest().rejected);
    EXPECT_EQ(AgentChangeRow(latest(), theme, done).state(), ChangeRow::State::rejected);

    // Without an id the log finds no change.
    a.ask("replace", {{"note", "Drafts/Draft"}, {"old", "keep"}, {"new", "kept"}});
    AgentChange stray = latest();
    // The copy still holds the lines of a waiting change that would fit the note. Only the missing
    // id makes the accept end as gone, and "keep" stays in the text.
    stray.id.reset();
    outcomes.clear();
    AgentChangeRow row(stray, theme, done);
    a.click(&row, "acceptButton");
    EXPECT_EQ(outcomes, QList<AgentLog::Outcome>{AgentLog::Outcome::gone});
    EXPECT_EQ(textOf(a.w->store, id), "# Draft\nfirst line\n- [ ] keep\n");
}
