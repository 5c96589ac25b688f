// The view files of the open library: where they live, listing, saving with the previous
// version, reverting, pins, deleting, the sync entry points and ids that name no view; the gate
// every view file and every view from another device passes, and the list read in the background.
#include <QDir>
#include <QJsonArray>
#include <QMutex>
#include <QSignalSpy>

#include "AgentSupport.h"
#include "agents/boards/AgentViews.h"
#include "platform/AppSupport.h"

namespace {

// Exercises the view store against real files: tests write views through AgentViews or straight
// into the folder, then compare the listing, the bytes on disk and the count of signals posted.
// The helpers build a small board, a page with a diagram of a chosen length and a text past the
// size bound, so a case can aim at passing, failing the validator or going unread. Files written
// straight into the folder are picked up by a background read, so tests settle or wait before
// listing them, while the store's own writes can be listed at once.
ViewSpec makeView(const QString &id, const QString &title)
{
    ViewSpec v;
    v.schema = ViewSpec::schemaName;
    v.id = id;
    v.title = title;
    v.kind = QStringLiteral("board");
    v.groupBy = QStringLiteral("state");
    v.source = ViewSpec::Source();
    return v;
}

// A page pinned to Today with a metric and a diagram of `nodes` in a chain.
QByteArray diagramPage(const QString &id, int nodes, const QString &title = QStringLiteral("Diagram"))
{
    // The chain has one edge fewer than nodes: 3 nodes n0, n1, n2 give n0 to n1 and n1 to n2. With
    // 3000 nodes the page breaks the limit of 40 while its JSON stays well formed and below the
    // size bound.
    QJsonArray ns, es;
    for (int i = 0; i < nodes; ++i) {
        ns.append(QJsonObject{{"id", QString("n%1").arg(i)}, {"label", QString("N%1").arg(i)}});
        if (i > 0)
            es.append(QJsonObject{{"from", QString("n%1").arg(i - 1)}, {"to", QString("n%1").arg(i)}});
    }
    const QJsonObject metrics{{"type", "metrics"},
                              {"items", QJsonArray{QJsonObject{{"label", "Open"}, {"value", "3"}}}}};
    // The diagram goes second, so the validator's sentences about it begin with blocks[1];
    // swapping the blocks would break the expected texts.
    const QJsonObject diagram{{"type", "diagram"}, {"nodes", ns}, {"edges", es}, {"direction", "down"}};
    return QJsonDocument(QJsonObject{{"schema", "vell.page/1"},
                                     {"id", id},
                                     {"title", title},
                                     {"kind", "page"},
                                     {"groupBy", "state"},
                                     {"pinnedTo", QJsonArray{"today"}},
                                     {"blocks", QJsonArray{metrics, diagram}}})
        .toJson(QJsonDocument::Compact);
}

// A view file of more than the most a view may take.
QByteArray oversized()
{
    // The description alone is maxBytes long, so the JSON around it takes the whole past the
    // bound. The text is otherwise complete JSON, so it's the size that decides.
    return R"({"schema":"vell.page/1","id":"huge","title":"Huge","kind":"page","groupBy":"state","description":")"
        + QByteArray(AgentViews::maxBytes, 'x') + R"("})";
}

// Console lines written while it lives, from any thread.
class ConsoleLines
{
public:
    // Qt keeps one handler for the whole process and takes a plain function pointer, hence the
    // static members behind it. Lines kept here aren't passed on to the earlier handler, and two
    // instances at a time would share one list.
    ConsoleLines() { m_previous = qInstallMessageHandler(&ConsoleLines::keep); }
    ~ConsoleLines()
    {
        // The earlier handler goes back first, so lines logged from then on no longer land in the
        // list being cleared. Clearing keeps one test's lines out of the next one's counts.
        qInstallMessageHandler(m_previous);
        const QMutexLocker locked(&lock());
        kept().clear();
    }
    QStringList lines() const
    {
        const QMutexLocker locked(&lock());
        return kept();
    }

private:
    static QMutex &lock()
    {
        static QMutex m;
        return m;
    }
    static QStringList &kept()
    {
        static QStringList l;
        return l;
    }
    static void keep(QtMsgType, const QMessageLogContext &, const QString &line)
    {
        // Runs on the thread that logs, which may be a background read, so the append takes the
        // same lock as lines() does for its copy.
        const QMutexLocker locked(&lock());
        kept().append(line);
    }
    QtMessageHandler m_previous = nullptr;
};

class AgentViewStoreTest : public AgentLibraryTest
{
protected:
    QString views() const { return root + "/.vell/views"; }
    // Goes through all(), so views the validator refuses are missing here; tests that want those
    // use listed() instead.
    QStringList titles()
    {
        QStringList out;
        for (const ViewSpec &v : AgentViews::all())
            out.append(v.title);
        return out;
    }
};

} // namespace

TEST_F(AgentViewStoreTest, TheViewsFolderFollowsTheLibrary)
{
    EXPECT_EQ(AgentViews::folderURL(), views());
    // Listing a library that has no views makes nothing.
    EXPECT_TRUE(AgentViews::all().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/.vell"));
    ASSERT_TRUE(AgentViews::save(makeView("launch", "Launch")));
    EXPECT_TRUE(QFileInfo(views() + "/launch.json").isFile());
    // The scan leaves the hidden folder alone: no note comes of a view file.
    EXPECT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
    for (const Note &n : store->notes())
        EXPECT_FALSE(n.fileURL().value_or("").contains("/.vell/"));

    const QString own = AppSupport::directory() + "/Views";
    // The built-in and the synced library both keep their views in the app's support folder, not
    // in a .vell folder.
    EXPECT_EQ(AgentViews::folderFor(NoteStore::Library::makeBuiltIn()), own);
    EXPECT_EQ(AgentViews::folderFor(NoteStore::Library::makeSynced()), own);
    QDir().mkpath(VellTest::homeRoot() + "/iso");
    store->switchToBuiltIn();
    ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
    EXPECT_EQ(AgentViews::folderURL(), own);
    EXPECT_TRUE(AgentViews::all().isEmpty()) << "each library has views of its own";
    ASSERT_TRUE(AgentViews::save(makeView("launch", "Built in")));
    EXPECT_TRUE(QFileInfo(own + "/launch.json").isFile());
    EXPECT_EQ(titles(), QStringList{"Built in"});
}

TEST_F(AgentViewStoreTest, ListsReadableViewsByTitleInTheFileManagersOrder)
{
    // Saved out of order on purpose. Plain code-point order would put Zeta first, as Z comes
    // before a, and alpha 10 before alpha 9, as 1 comes before 9; the list ignores case and
    // compares the digits as a number.
    for (const auto &[id, title] : {std::pair{"z", "Zeta"}, {"a10", "alpha 10"}, {"a9", "alpha 9"}})
        ASSERT_TRUE(AgentViews::save(makeView(id, title)));
    // Of these four files just broken.json is listed: notes.txt has the wrong suffix though its
    // text names the schema, and the other two have names that start with a dot, even the one
    // holding a complete view.
    VellTest::writeFile(views() + "/broken.json", "{ not json");
    VellTest::writeFile(views() + "/notes.txt", R"({"schema":"vell.page/1"})");
    VellTest::writeFile(views() + "/.plan.json.icloud", "");
    VellTest::writeFile(views() + "/.hidden.json", QJsonDocument(makeView("h", "Hidden").toJson()).toJson());
    ASSERT_TRUE(AgentViews::save(makeView("z", "Zeta"))); // leaves a previous version
    EXPECT_TRUE(QFileInfo::exists(views() + "/z.json.previous"));
    settleViews();
    EXPECT_EQ(titles(), (QStringList{"alpha 9", "alpha 10", "Zeta"}));
    EXPECT_FALSE(AgentViews::view("broken").has_value());
    // The file that isn't a view is listed under its name, with why it can't be drawn.
    QStringList listed;
    for (const AgentViews::Stored &v : AgentViews::listed())
        listed.append(v.view.title + (v.problem ? "!" : ""));
    EXPECT_EQ(listed, (QStringList{"alpha 9", "alpha 10", "broken!", "Zeta"}));
    EXPECT_TRUE(AgentViews::stored("broken")->problem->startsWith("This view\u2019s file isn\u2019t a view"));
    EXPECT_EQ(AgentViews::view("a9")->title, "alpha 9");
    QStringList synced;
    for (const auto &[id, text] : AgentViews::syncTexts())
        synced.append(id);
    // Sorted here so the check doesn't depend on the order of syncTexts. This is plain string
    // order, so a10 comes before a9, unlike the titles above.
    std::sort(synced.begin(), synced.end());
    EXPECT_EQ(synced, (QStringList{"a10", "a9", "broken", "z"})) << "texts go as they are, decoded or not";
}

TEST_F(AgentViewStoreTest, SavingKeepsThePreviousVersionForOneRevert)
{
    // didChange is counted through the whole test: 1 and 2 for the saves, 3 for the revert, 4 and
    // 5 for the two deletes. The second revert and the blocked save add none.
    QSignalSpy changed(&AgentViews::notifier(), &AgentViews::Notifier::didChange);
    ASSERT_TRUE(AgentViews::save(makeView("plan", "First")));
    const QByteArray first = VellTest::readFile(views() + "/plan.json");
    EXPECT_FALSE(AgentViews::hasPrevious("plan"));
    ASSERT_TRUE(AgentViews::save(makeView("plan", "Second")));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(VellTest::readFile(views() + "/plan.json.previous"), first);
    EXPECT_EQ(AgentViews::view("plan")->title, "Second");
    // Sorted keys, indented, one key a line.
    EXPECT_TRUE(VellTest::readFile(views() + "/plan.json")
                    .startsWith("{\n    \"groupBy\": \"state\",\n    \"id\": \"plan\",\n    \"kind\": \"board\""));

    // Reverting puts the previous bytes back and uses that version up; Second isn't kept in its
    // place, so there is nothing left to revert to.
    AgentViews::revert("plan");
    EXPECT_EQ(VellTest::readFile(views() + "/plan.json"), first);
    EXPECT_FALSE(AgentViews::hasPrevious("plan"));
    EXPECT_EQ(changed.count(), 3);
    AgentViews::revert("plan");
    EXPECT_EQ(changed.count(), 3) << "nothing to revert, nothing posted";

    AgentViews::deleteView("plan");
    EXPECT_FALSE(QFileInfo::exists(views() + "/plan.json"));
    AgentViews::deleteView("never");
    EXPECT_EQ(changed.count(), 5) << "deleting posts even when nothing was there";

    // A save that can't make its folder fails and posts nothing.
    QDir(views()).removeRecursively();
    VellTest::writeFile(root + "/.vell/views", "a file in the folder's place");
    const Result<void> blocked = AgentViews::save(makeView("plan", "Third"));
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().isEmpty());
    EXPECT_EQ(changed.count(), 5);
}

TEST_F(AgentViewStoreTest, PinsKeepEachTargetOnceNewestLast)
{
    ASSERT_TRUE(AgentViews::save(makeView("plan", "Plan")));
    const QUuid note = byPath("Plan").id();
    const QString noteText = note.toString(QUuid::WithoutBraces).toUpper();
    const auto pins = [] {
        return AgentViews::view("plan")->pinnedTo;
    };
    ASSERT_TRUE(AgentViews::pin("plan", AgentViews::today, true));
    ASSERT_TRUE(AgentViews::pin("plan", AgentViews::today, true));
    EXPECT_EQ(pins(), QStringList{"today"});
    ASSERT_TRUE(AgentViews::pin("plan", note, true));
    EXPECT_EQ(pins(), (QStringList{"today", noteText}));
    // Pinning again moves a target to the end: today, note becomes note, today. The repeated pin
    // further up couldn't show this, as today was then the sole entry.
    ASSERT_TRUE(AgentViews::pin("plan", AgentViews::today, true));
    EXPECT_EQ(pins(), (QStringList{noteText, "today"}));
    EXPECT_EQ(AgentViews::pinned(note).size(), 1);
    EXPECT_TRUE(AgentViews::pinned(noteText.toLower()).isEmpty()) << "targets match exactly";
    EXPECT_FALSE(AgentViews::hasPrevious("plan")) << "pinning keeps no previous version";

    ASSERT_TRUE(AgentViews::pin("plan", note, false));
    ASSERT_TRUE(AgentViews::pin("plan", AgentViews::today, false));
    // With the last pin gone the key is left out of the file, rather than written as an empty
    // list.
    EXPECT_FALSE(VellTest::readFile(views() + "/plan.json").contains("pinnedTo"));
    EXPECT_EQ(AgentViews::pin("nothing", AgentViews::today, true).error(), "no view \"nothing\"");
}

TEST_F(AgentViewStoreTest, ViewsFromOtherDevicesAreWrittenAsReceived)
{
    QSignalSpy changed(&AgentViews::notifier(), &AgentViews::Notifier::didChange);
    AgentViews::applySynced("plan", "{}");
    EXPECT_FALSE(QFileInfo::exists(views())) << "a text that is no view is dropped";
    // The odd spacing and key order would be lost if the text were decoded and written out again,
    // so equal bytes show it was stored as it came.
    const QString text
        = R"({"title": "From afar",   "schema":"vell.page/1","id":"plan","kind":"list","groupBy":"note"})";
    AgentViews::applySynced("plan", text);
    EXPECT_EQ(VellTest::readFile(views() + "/plan.json"), text.toUtf8());
    EXPECT_EQ(AgentViews::syncTexts(), (QList<std::pair<QString, QString>>{{"plan", text}}));
    ASSERT_TRUE(AgentViews::save(makeView("plan", "Here")));
    AgentViews::removeSynced("plan");
    EXPECT_FALSE(QFileInfo::exists(views() + "/plan.json"));
    EXPECT_TRUE(QFileInfo::exists(views() + "/plan.json.previous")) << "the previous version stays";
    EXPECT_EQ(changed.count(), 1) << "only the local save posted";
}

TEST_F(AgentViewStoreTest, IdsThatLeaveTheFolderNameNoView)
{
    ASSERT_TRUE(AgentViews::save(makeView("inside", "Inside")));
    // A view-shaped file beside the folder and one in the library's top.
    const QByteArray outside = QJsonDocument(makeView("x", "Outside").toJson()).toJson();
    // Something to hit for ids that climb: from the views folder ../x reaches .vell/x.json and
    // ../../x reaches the library's x.json. The .previous file gives hasPrevious and revert
    // something to find if they followed such an id.
    VellTest::writeFile(root + "/.vell/x.json", outside);
    VellTest::writeFile(root + "/x.json", outside);
    VellTest::writeFile(root + "/.vell/x.json.previous", outside);
    QSignalSpy changed(&AgentViews::notifier(), &AgentViews::Notifier::didChange);
    // Besides paths, the list has the empty id, the dot names, a leading dot, a NUL inside the
    // text, and x..y, which is refused for its two dots though it has no slash.
    for (const QString &id :
         {QString("../x"), QString("a/b"), QString(""), QString("."), QString(".."), QString(".hidden"),
          QStringLiteral("x") + QChar(0) + "y", QString("../../x"), QString("x..y")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(!AgentViews::isValidID(id));
        EXPECT_FALSE(AgentViews::view(id).has_value());
        EXPECT_FALSE(AgentViews::hasPrevious(id));
        EXPECT_EQ(AgentViews::pin(id, AgentViews::today, true).error(), "no view \"" + id + "\"");
        EXPECT_FALSE(AgentViews::save(makeView(id, "Escaped")));
        AgentViews::applySynced(id, QString::fromUtf8(outside));
        AgentViews::revert(id);
        AgentViews::removeSynced(id);
        AgentViews::deleteView(id);
    }
    EXPECT_EQ(VellTest::readFile(root + "/.vell/x.json"), outside);
    EXPECT_EQ(VellTest::readFile(root + "/x.json"), outside);
    EXPECT_TRUE(QFileInfo::exists(root + "/.vell/x.json.previous"));
    EXPECT_EQ(QDir(views()).entryList(QDir::Files | QDir::Hidden), QStringList{"inside.json"});
    // Nine ids with one deleteView call each give nine signals; the refused pins and saves, the
    // synced calls and the reverts add none.
    EXPECT_EQ(changed.count(), 9) << "only the deletes posted";
}

// What a stray file or another computer leaves in the views folder passes the validator the agent
// methods use. One that fails stays listed, with the validator's sentence and nothing it could be
// drawn from; one too large is left unread, under its name, and said once on the console.
TEST_F(AgentViewStoreTest, ViewFilesFromElsewhereAreJudgedByTheAgentsValidator)
{
    // Installed before the files are written, so that a background read can't log the huge file
    // before its lines are kept.
    ConsoleLines console;
    VellTest::writeFile(views() + "/small.json", diagramPage("small", 3, "Small"));
    VellTest::writeFile(views() + "/long.json", diagramPage("long", 3000, "Long edges"));
    VellTest::writeFile(views() + "/titled.json", diagramPage("titled", 2, QString(61, u't')));
    // Keys the format doesn't name are dropped by the decoder before the validator sees the view.
    QJsonObject later = QJsonDocument::fromJson(diagramPage("later", 2, "Later")).object();
    later.insert("theme", "dark");
    VellTest::writeFile(views() + "/later.json", QJsonDocument(later).toJson());
    VellTest::writeFile(views() + "/huge.json", oversized());
    settleViews();

    struct Case
    {
        const char *id;
        const char *title;
        const char *problem; // how its sentence begins; empty when it passes
    };
    // A refused view keeps its title if the title itself is in order, as long does. titled falls
    // back to its id because 61 characters are one too many.
    for (const Case &c : {Case{"small", "Small", ""}, Case{"later", "Later", ""},
                          Case{"long", "Long edges", "blocks[1]: a diagram needs nodes (1 to 40)"},
                          Case{"titled", "titled", "a view needs a title (at most 60 characters)"},
                          Case{"huge", "huge", "This view is larger than 4 MB"}}) {
        SCOPED_TRACE(c.id);
        const std::optional<AgentViews::Stored> stored = AgentViews::stored(c.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->view.title, c.title);
        // An empty C string starts with its terminating zero, which marks the cases that pass.
        if (!*c.problem) {
            // The streamed text is evaluated just when the check fails, so problem isn't
            // dereferenced while it's empty.
            EXPECT_FALSE(stored->problem) << stored->problem->toStdString();
            EXPECT_TRUE(AgentViews::view(c.id));
            continue;
        }
        ASSERT_TRUE(stored->problem);
        EXPECT_TRUE(stored->problem->startsWith(c.problem)) << stored->problem->toStdString();
        EXPECT_FALSE(stored->view.blocks || stored->view.source) << "nothing of it can be drawn";
        EXPECT_FALSE(AgentViews::view(c.id)) << "the agent methods see no view";
    }
    QStringList passing;
    for (const ViewSpec &v : AgentViews::all())
        passing.append(v.id);
    EXPECT_EQ(passing, (QStringList{"later", "small"}));
    // Pinned where its file says, so the strip there shows why it isn't drawn.
    QStringList today;
    for (const AgentViews::Stored &v : AgentViews::pinned(AgentViews::today))
        today.append(v.view.id);
    // In order of title: Later, Long edges, Small, titled. huge is missing because its pins are
    // inside the text that wasn't read.
    EXPECT_EQ(today, (QStringList{"later", "long", "small", "titled"}));
    // It can be unpinned like any view.
    ASSERT_TRUE(AgentViews::pin("long", AgentViews::today, false));
    EXPECT_FALSE(AgentViews::stored("long")->view.pinnedTo);
    EXPECT_TRUE(AgentViews::stored("long")->problem);

    // Settled a second time after the pin changed a file, so a message repeated at a later read
    // would show up in the count.
    settleViews();
    const QStringList told = console.lines().filter("huge.json");
    ASSERT_EQ(told.size(), 1) << "once, however often it is listed";
    EXPECT_TRUE(told.first().contains("more than the 4000000 a view may take"));
}

TEST_F(AgentViewStoreTest, ViewsFromOtherDevicesPassTheSameGate)
{
    ConsoleLines console;
    const QByteArray refused = diagramPage("long", 3000, "Long edges");
    AgentViews::applySynced("long", QString::fromUtf8(refused));
    // Failing the validator doesn't drop a synced text: it's stored byte for byte and listed with
    // its problem, unlike the {} of the earlier test, which is no view at all.
    EXPECT_EQ(VellTest::readFile(views() + "/long.json"), refused) << "kept as the same file would be";
    ASSERT_TRUE(AgentViews::stored("long"));
    EXPECT_TRUE(AgentViews::stored("long")->problem->startsWith("blocks[1]: a diagram needs nodes (1 to 40)"));
    EXPECT_TRUE(AgentViews::all().isEmpty());

    AgentViews::applySynced("huge", QString::fromUtf8(oversized()));
    // Past the size bound nothing is written, so there's no entry to carry a problem; the console
    // line tells of it instead.
    EXPECT_FALSE(QFileInfo::exists(views() + "/huge.json"));
    EXPECT_FALSE(AgentViews::stored("huge"));
    ASSERT_EQ(console.lines().filter("huge").size(), 1);
    EXPECT_TRUE(console.lines().filter("huge").first().contains("from another device"));
}

// Listing takes what was last read: a file written straight into the folder is read in the
// background, noticed by the folder's watch, and told by listChanged.
TEST_F(AgentViewStoreTest, TheListIsReadInTheBackgroundAndFollowsTheFolder)
{
    ASSERT_TRUE(AgentViews::save(makeView("plan", "Plan")));
    // Settled before the spy is made, so the signals counted come from trip.json and not from the
    // first save.
    settleViews();
    QSignalSpy listed(&AgentViews::notifier(), &AgentViews::Notifier::listChanged);
    VellTest::writeFile(views() + "/trip.json", QJsonDocument(makeView("trip", "Trip").toJson()).toJson());
    EXPECT_EQ(titles(), QStringList{"Plan"}) << "nothing is read where the list is asked for";
    ASSERT_TRUE(VellTest::waitFor([&] { return titles() == QStringList({"Plan", "Trip"}); }));
    // At least one, because the write may be noticed in more than one step.
    EXPECT_GE(listed.count(), 1);
    QFile::remove(views() + "/trip.json");
    ASSERT_TRUE(VellTest::waitFor([&] { return titles() == QStringList{"Plan"}; }));
    // What the store writes itself is listed at once.
    ASSERT_TRUE(AgentViews::save(makeView("zoo", "Zoo")));
    EXPECT_EQ(titles(), (QStringList{"Plan", "Zoo"}));
    AgentViews::deleteView("zoo");
    EXPECT_EQ(titles(), QStringList{"Plan"});
}
