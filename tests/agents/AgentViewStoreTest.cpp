// The view files of the open library: where they live, listing, saving with the previous
// version, reverting, pins, deleting, the sync entry points and ids that name no view.
#include <QDir>
#include <QSignalSpy>

#include "AgentSupport.h"
#include "agents/AgentViews.h"
#include "platform/AppSupport.h"

namespace {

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

class AgentViewStoreTest : public AgentLibraryTest
{
protected:
    QString views() const { return root + "/.vell/views"; }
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
    for (const auto &[id, title] : {std::pair{"z", "Zeta"}, {"a10", "alpha 10"}, {"a9", "alpha 9"}})
        ASSERT_TRUE(AgentViews::save(makeView(id, title)));
    VellTest::writeFile(views() + "/broken.json", "{ not json");
    VellTest::writeFile(views() + "/notes.txt", R"({"schema":"vell.page/1"})");
    VellTest::writeFile(views() + "/.plan.json.icloud", "");
    VellTest::writeFile(views() + "/.hidden.json", QJsonDocument(makeView("h", "Hidden").toJson()).toJson());
    ASSERT_TRUE(AgentViews::save(makeView("z", "Zeta"))); // leaves a previous version
    EXPECT_TRUE(QFileInfo::exists(views() + "/z.json.previous"));
    EXPECT_EQ(titles(), (QStringList{"alpha 9", "alpha 10", "Zeta"}));
    EXPECT_FALSE(AgentViews::view("broken").has_value());
    EXPECT_EQ(AgentViews::view("a9")->title, "alpha 9");
    QStringList synced;
    for (const auto &[id, text] : AgentViews::syncTexts())
        synced.append(id);
    std::sort(synced.begin(), synced.end());
    EXPECT_EQ(synced, (QStringList{"a10", "a9", "broken", "z"})) << "texts go as they are, decoded or not";
}

TEST_F(AgentViewStoreTest, SavingKeepsThePreviousVersionForOneRevert)
{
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
    ASSERT_TRUE(AgentViews::pin("plan", AgentViews::today, true));
    EXPECT_EQ(pins(), (QStringList{noteText, "today"}));
    EXPECT_EQ(AgentViews::pinned(note).size(), 1);
    EXPECT_TRUE(AgentViews::pinned(noteText.toLower()).isEmpty()) << "targets match exactly";
    EXPECT_FALSE(AgentViews::hasPrevious("plan")) << "pinning keeps no previous version";

    ASSERT_TRUE(AgentViews::pin("plan", note, false));
    ASSERT_TRUE(AgentViews::pin("plan", AgentViews::today, false));
    EXPECT_FALSE(VellTest::readFile(views() + "/plan.json").contains("pinnedTo"));
    EXPECT_EQ(AgentViews::pin("nothing", AgentViews::today, true).error(), "no view \"nothing\"");
}

TEST_F(AgentViewStoreTest, ViewsFromOtherDevicesAreWrittenAsReceived)
{
    QSignalSpy changed(&AgentViews::notifier(), &AgentViews::Notifier::didChange);
    AgentViews::applySynced("plan", "{}");
    EXPECT_FALSE(QFileInfo::exists(views())) << "a text that is no view is dropped";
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
    VellTest::writeFile(root + "/.vell/x.json", outside);
    VellTest::writeFile(root + "/x.json", outside);
    VellTest::writeFile(root + "/.vell/x.json.previous", outside);
    QSignalSpy changed(&AgentViews::notifier(), &AgentViews::Notifier::didChange);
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
    EXPECT_EQ(changed.count(), 9) << "only the deletes posted";
}
