// The agents' view and post-it methods, as the agent API answers them.
#include <QDir>

#include "AgentSupport.h"
#include "agents/boards/AgentViews.h"
#include "platform/AppSupport.h"
#include "postits/PostItBoard.h"

namespace {

// Text that doesn't parse gives an empty object, not a failure here, so a typo in a literal shows
// up later as an answer about missing or wrong keys.
QJsonObject viewJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Each test sends requests by method name and compares the answer, or the error sentence, word for
// word. What the answer can't prove is then checked on disk, through AgentViews or on the shared
// post-it board.
class AgentViewMethodsTest : public AgentLibraryTest
{
protected:
    // Adds to the base library instead of replacing it. The Work/Launch folder has to exist
    // because boardView queries it, and a view whose folder is missing is refused.
    void writeLibrary() override
    {
        AgentLibraryTest::writeLibrary();
        write("Work/Launch/Launch plan.md", "# Launch plan\n## Risks\n- [ ] rain\n## Next\n");
    }
    void SetUp() override
    {
        AgentLibraryTest::SetUp();
        // The board is one object shared by the whole process, so spots left by an earlier test
        // would be counted by upKeys().
        PostItBoard::shared().setSpots({});
    }
    void TearDown() override
    {
        // Emptied while the base fixture is still up, so that no later test in this process starts
        // with these post-its.
        PostItBoard::shared().setSpots({});
        AgentLibraryTest::TearDown();
    }
    // A view is stored here as its id plus .json, and an update leaves a .json.previous beside it.
    // The built-in library keeps its views elsewhere.
    QString views() const { return root + "/.vell/views"; }
    // An answer that isn't an object becomes an empty one, so a refused view fails the test's
    // comparison of "id".
    QJsonObject created(const QJsonObject &params) { return result("create_view", params).toObject(); }
    // Keeps the board's order and any duplicates, so a size check would notice a second post-it
    // for the same note.
    QStringList upKeys()
    {
        QStringList out;
        for (const PostItBoard::Spot &s : PostItBoard::shared().spots())
            out.append(s.key);
        return out;
    }
};

// Has neither an id nor a kind. The tests count on the id "launch" being made from the title, so
// changing the title here breaks them.
const char *const boardView = R"({"title":"Launch","groupBy":"note","description":"what ships",
    "source":{"todos":{"folder":"Work/Launch"}}})";

} // namespace

TEST_F(AgentViewMethodsTest, CreatesViewsUnderIdsOfTheirOwn)
{
    EXPECT_EQ(result("list_views"), QJsonArray());
    EXPECT_EQ(result("ui_catalog").toObject(), AgentViews::catalog());

    QJsonObject params = viewJson(boardView);
    // The id a caller asks for isn't used, even when it is a path: the view still becomes
    // "launch". The extra "version" is let through, while "colour" further down is refused.
    params.insert("id", "../../chosen");
    params.insert("version", "abc");
    const QJsonObject first = created(params);
    EXPECT_EQ(first.value("id"), "launch");
    EXPECT_EQ(first.value("message"), "Saved. It's in Tobu's sidebar under Views.");
    // A request that names no agent is put down to "Terminal".
    EXPECT_EQ(first.value("createdBy"), "Terminal");
    EXPECT_EQ(first.value("groupBy"), "note");
    EXPECT_TRUE(QFileInfo(views() + "/launch.json").isFile());
    // The same view again, once wrapped in "view": new ids, never a replaced view.
    EXPECT_EQ(created({{"view", viewJson(boardView)}}).value("id"), "launch-2");
    // With "launch" and "launch-2" both taken, the third view gets "launch-2-2": the suffix isn't
    // counted up to "launch-3".
    EXPECT_EQ(created(viewJson(boardView)).value("id"), "launch-2-2");
    const QJsonArray listed = result("list_views").toArray();
    ASSERT_EQ(listed.size(), 3);
    // The message belongs to the answer of create_view and is no part of the view that list_views
    // gives back.
    EXPECT_FALSE(listed.first().toObject().contains("message"));

    // The maker is the requesting agent and its session.
    const QJsonObject made = call("create_view", viewJson(R"({"title":"Mine","source":{"todos":{}}})"),
                                  {{"agent", "codex"}, {"session", "Fix Login"}})
                                 .value("result")
                                 .toObject();
    EXPECT_EQ(made.value("createdBy"), "codex (fix-login)");

    // This view has no source either, but the unknown key is what gets answered, together with the
    // full list of keys a view may have.
    EXPECT_EQ(error("create_view", viewJson(R"({"title":"T","colour":1})")),
              "unknown key \"colour\"; a view has apiVersion, blocks, description, groupBy, id, kind, schema, source, "
              "title (see ui_catalog)");
    // Three boards named Launch and the one made by codex; the refused view would have been the
    // fifth.
    EXPECT_EQ(result("list_views").toArray().size(), 4) << "a refused view stores nothing";
}

// Every row holds one reference that can't be resolved, each in a different place where a view can
// name a folder or note.
TEST_F(AgentViewMethodsTest, TheLiveCheckRunsEveryQueryAndNoteFirst)
{
    struct Row
    {
        const char *name;
        const char *view;
        const char *answer;
    };
    const Row rows[] = {
        {"a board's folder", R"({"title":"B","source":{"todos":{"folder":"../up"}}})",
         "the view doesn't work: no folder \"../up\""},
        {"a board's note", R"({"title":"B","source":{"todos":{"note":"Nope"}}})",
         "the view doesn't work: no note \"Nope\""},
        {"a todos block",
         R"({"title":"P","blocks":[{"type":"markdown","text":"x"},{"type":"todos","source":{"note":"Diary"}}]})",
         "the view doesn't work: blocks[1]: no note \"Diary\""},
        {"a live metric",
         R"({"title":"P","blocks":[{"type":"metrics","items":[{"label":"Open","count":{"note":"Nope"}}]}]})",
         "the view doesn't work: blocks[0] Open: no note \"Nope\""},
        {"a button's note",
         R"({"title":"P","blocks":[{"type":"actions","items":[{"label":"Go","action":"note.open","note":"Nope"}]}]})",
         "the view doesn't work: blocks[0] Go: no note \"Nope\""},
        {"a note block", R"({"title":"P","blocks":[{"type":"note","note":"Diary"}]})",
         "the view doesn't work: blocks[0]: no note \"Diary\""},
        {"an add block", R"({"title":"P","blocks":[{"type":"add","note":"Nope","under":"Next"}]})",
         "the view doesn't work: blocks[0]: no note \"Nope\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(error("create_view", viewJson(row.view)), QString::fromUtf8(row.answer));
    }
    // Looks for the folder itself, so it also shows that seven refusals in a row didn't even
    // create it.
    EXPECT_FALSE(QFileInfo::exists(views())) << "nothing was saved";
    // The catalogue's page works once its folder and note exist.
    const QJsonObject saved = created(AgentViews::catalog().value("pageExample").toObject());
    EXPECT_EQ(saved.value("id"), "launch-status");
}

// An update changes just the keys it is given. They can stand beside "id" or be wrapped in "view",
// and both forms are used below.
TEST_F(AgentViewMethodsTest, UpdatesKeepWhatTheyLeaveOutAndThePins)
{
    created(viewJson(boardView));
    // Pinned before the first update, so that the stored view can show the pin surviving a change
    // of title.
    ASSERT_TRUE(result("pin_view", {{"id", "launch"}, {"note", "today"}}).isObject());
    EXPECT_EQ(error("update_view", {{"title", "x"}}), "missing \"id\"");
    EXPECT_EQ(error("update_view", {{"id", "nope"}, {"title", "x"}}), "no view \"nope\" (list_views)");
    // The id is compared as it stands and not resolved as a path, so this doesn't reach the
    // existing "launch".
    EXPECT_EQ(error("update_view", {{"id", "../launch"}, {"title", "x"}}), "no view \"../launch\" (list_views)");

    const QJsonObject renamed = result("update_view", {{"id", "launch"}, {"title", "Launch board"}}).toObject();
    EXPECT_EQ(renamed.value("id"), "launch");
    // Looked up by id again, so the checks below are on the stored view and not on what the answer
    // claims.
    const ViewSpec stored = *AgentViews::view("launch");
    EXPECT_EQ(stored.title, "Launch board");
    EXPECT_EQ(stored.groupBy, "note");
    EXPECT_EQ(stored.description, "what ships");
    EXPECT_EQ(stored.source->todos.folder, "Work/Launch");
    EXPECT_EQ(stored.pinnedTo, QStringList{"today"});
    EXPECT_TRUE(QFileInfo(views() + "/launch.json.previous").isFile());

    // Blocks without a kind make it a page; a page without blocks has none to take from a board.
    EXPECT_EQ(error("update_view", {{"id", "launch"}, {"view", viewJson(R"({"kind":"page"})")}}),
              "a page needs blocks: [ { \"type\": \u2026 } ] with types actions, add, diagram, markdown, metrics, "
              "note, todos (see ui_catalog)");
    // The title isn't sent, so it has to come from the stored board even though the view changes
    // its kind.
    result("update_view", {{"id", "launch"}, {"view", viewJson(R"({"blocks":[{"type":"markdown","text":"hi"}]})")}});
    EXPECT_EQ(AgentViews::view("launch")->kind, "page");
    EXPECT_EQ(AgentViews::view("launch")->title, "Launch board");
    // The same "kind" without blocks was refused above, when the view was still a board. Now the
    // stored page has a block to keep, so it is accepted.
    result("update_view", {{"id", "launch"}, {"kind", "page"}, {"description", "now a page"}});
    EXPECT_EQ(AgentViews::view("launch")->blocks->size(), 1) << "a page keeps its blocks";

    // A save that can't be written is an error, never a success.
    QDir(views()).removeRecursively();
    // A plain file where the views folder belongs means no folder can be made there, so the save
    // has to fail.
    VellTest::writeFile(root + "/.vell/views", "in the way");
    const QString failed = error("create_view", viewJson(boardView));
    EXPECT_TRUE(failed.startsWith("Couldn't")) << failed.toStdString();
}

TEST_F(AgentViewMethodsTest, PinsDeletesAndIdsThatNameNoView)
{
    created(viewJson(boardView));
    EXPECT_EQ(error("pin_view", {}), "missing \"id\"");
    EXPECT_EQ(error("pin_view", {{"id", "launch"}}), "missing \"note\"");
    // "today" is matched in any case and answered as "Today" under "pinnedTo", while a pin to a
    // real note is answered under "note".
    EXPECT_EQ(result("pin_view", {{"id", "launch"}, {"note", "ToDay"}}),
              QJsonObject({{"view", "launch"}, {"pinnedTo", "Today"}, {"pinned", true}}));
    EXPECT_EQ(result("pin_view", {{"id", "launch"}, {"note", "Work/Plan"}}),
              QJsonObject({{"view", "launch"}, {"note", "Work/Plan"}, {"pinned", true}}));
    // The pin was asked for by path but is found by the note's id.
    EXPECT_EQ(AgentViews::pinned(byPath("Work/Plan").id()).size(), 1);
    EXPECT_EQ(result("unpin_view", {{"id", "launch"}, {"note", "today"}}),
              QJsonObject({{"view", "launch"}, {"pinnedTo", "Today"}, {"pinned", false}}));
    EXPECT_EQ(error("pin_view", {{"id", "launch"}, {"note", "Nope"}}), "no note \"Nope\"");
    EXPECT_EQ(error("pin_view", {{"id", "nope"}, {"note", "Work/Plan"}}), "no view \"nope\"");
    EXPECT_EQ(error("pin_view", {{"id", "../.vell/views/launch"}, {"note", "today"}}),
              "no view \"../.vell/views/launch\"");

    // A lone brace isn't valid JSON, so no view can be read from this file and its name counts as
    // no view's id.
    VellTest::writeFile(views() + "/broken.json", "{");
    EXPECT_EQ(error("delete_view", {{"id", "broken"}}), "no view \"broken\"");
    EXPECT_TRUE(QFileInfo::exists(views() + "/broken.json")) << "an unreadable view is left in place";
    // Seen from the views folder this path leads to the real launch.json, yet it is refused. The
    // update after it only works because the view is still there.
    EXPECT_EQ(error("delete_view", {{"id", "../views/launch"}}), "no view \"../views/launch\"");
    EXPECT_EQ(error("delete_view", {}), "missing \"id\"");
    // Makes sure a .previous file exists, so the delete below can be seen to remove both files.
    result("update_view", {{"id", "launch"}, {"title", "Again"}});
    EXPECT_EQ(result("delete_view", {{"id", "launch"}}), QJsonObject({{"deleted", "launch"}}));
    EXPECT_FALSE(QFileInfo::exists(views() + "/launch.json"));
    EXPECT_FALSE(QFileInfo::exists(views() + "/launch.json.previous"));
}

TEST_F(AgentViewMethodsTest, TheBuiltInLibraryKeepsItsViewsInTheAppsFolder)
{
    QDir().mkpath(VellTest::homeRoot() + "/iso");
    store->switchToBuiltIn();
    // The new library loads in the background, so the note is created only once loading is over.
    ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
    // The page's add block names this note, and the check before saving would refuse the page
    // without it.
    store->create("# Launch plan\n## Next\n", "");
    const QJsonObject view = viewJson(R"({"title":"Plan page","blocks":[{"type":"add","note":"Launch plan"}]})");
    created(view);
    result("update_view", {{"id", "plan-page"}, {"title", "Plan page 2"}});
    const QString own = AppSupport::directory() + "/Views";
    EXPECT_TRUE(QFileInfo(own + "/plan-page.json").isFile());
    EXPECT_TRUE(QFileInfo(own + "/plan-page.json.previous").isFile());
    // The views folder of the library that was open before the switch stays untouched.
    EXPECT_FALSE(QFileInfo::exists(views()));
}

TEST_F(AgentViewMethodsTest, PostItsShowAndHideNotes)
{
    PostItBoard &board = PostItBoard::shared();
    const Note plan = byPath("Work/Plan");
    const QString key = board.key(plan, *store);
    // With a note named, that note itself goes up and the text makes no new one, as the single key
    // below shows. The colour's name is accepted in capitals.
    EXPECT_EQ(result("show_postit", {{"note", "Work/Plan"}, {"text", "ignored"}, {"color", "BLUE"}}),
              QJsonObject({{"note", "Work/Plan"}, {"shown", true}}));
    EXPECT_EQ(upKeys(), QStringList{key});
    // Kept to show that purple really was a change and not the colour the post-it had from the
    // start.
    const PostItColor first = board.spots().first().color;
    result("show_postit", {{"note", "Work/Plan"}, {"color", "purple"}});
    EXPECT_EQ(board.spots().first().color, PostItColor::purple);
    EXPECT_NE(first, PostItColor::purple);
    EXPECT_EQ(upKeys().size(), 1) << "a note shown again stays one post-it";

    // An empty note counts as none given, so the text becomes a new note in Post-its and the
    // answer carries its path.
    const QJsonObject made = result("show_postit", {{"note", ""}, {"text", "call the plumber"}}).toObject();
    EXPECT_TRUE(made.value("note").toString().startsWith("Post-its/")) << made.value("note").toString().toStdString();
    EXPECT_EQ(upKeys().size(), 2);
    const Note note = byPath(made.value("note").toString());
    ASSERT_TRUE(note.fileURL().has_value());
    EXPECT_EQ(note.loadText(false), "call the plumber");
    EXPECT_TRUE(QFileInfo(*note.fileURL()).isFile()) << "its note is on disk when the answer comes";

    // With both empty there is nothing to show and nothing to make a note from.
    EXPECT_EQ(error("show_postit", {{"note", ""}, {"text", ""}}), "give a note, or text for a new post-it");
    EXPECT_EQ(error("show_postit", {{"note", "Diary"}}), "no note \"Diary\"");
    EXPECT_EQ(error("hide_postit", {}), "missing \"note\"");
    EXPECT_EQ(result("hide_postit", {{"note", "Work/Plan"}}), QJsonObject({{"note", "Work/Plan"}, {"shown", false}}));
    EXPECT_FALSE(upKeys().contains(key));
    EXPECT_EQ(result("hide_postit", {{"note", "Work/Plan"}}), QJsonObject({{"note", "Work/Plan"}, {"shown", false}}))
        << "a post-it that isn't up is no error";
}

// The access level is set on a folder that doesn't exist yet and still decides. Both levels
// refuse, each with its own sentence.
TEST_F(AgentViewMethodsTest, ANewPostItKeepsToTheFoldersAccess)
{
    AgentAccess::set(AgentAccess::Level::read, "Post-its");
    EXPECT_EQ(error("show_postit", {{"text", "hello"}}), "agents can't create notes in \"Post-its\"");
    AgentAccess::set(AgentAccess::Level::suggest, "Post-its");
    EXPECT_EQ(error("show_postit", {{"text", "hello"}}),
              "agents can only suggest changes in \"Post-its\", not create notes there");
    EXPECT_TRUE(upKeys().isEmpty());
    // The refusal comes before anything is made: no post-it is up and not even the folder was
    // created.
    EXPECT_FALSE(QFileInfo::exists(root + "/Post-its"));
}
