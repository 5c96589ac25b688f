// The import sheet: its phases, its selection across reloads, its texts, and a whole import of a
// file written by python3-icalendar into a folder library.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QUuid>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/StallWatch.h"
#include "remindersimport/ReminderImportView.h"
#include "store/NoteStore.h"

namespace {

class ImportSheet : public ::testing::Test
{
protected:
    QString base = VellTest::homeRoot() + "/" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QString library = base + "/Library";
    QString file = base + "/tasks.ics";
    std::unique_ptr<NoteStore> store;

    void SetUp() override
    {
        QDir().mkpath(library);
        store = std::make_unique<NoteStore>(base + "/iso");
        store->openFolder(library);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        // The test's own data, written by another program: waiting for it is the test's own wait.
        const StallWatch::Excused writing;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", VellTest::homeRoot());
        p.setProcessEnvironment(env);
        p.start(
            "/usr/bin/python3",
            {QDir::cleanPath(QStringLiteral(VELL_TEST_DATA "/../../reminderimport/data/write_tasks.py")), "ics", file});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // Reads at once, as a background reader would hand its result back.
    static void readNow(ReminderImportView &view)
    {
        view.setRunner([](auto work, auto done) { done(work()); });
    }
};

// What the sheet shows once the rows it just added are on screen.
QStringList shownTexts(const ReminderImportView &view)
{
    QApplication::processEvents();
    return view.shownTexts();
}

QStringList ids(const QList<ImportedList> &lists)
{
    QStringList out;
    for (const ImportedList &l : lists)
        out << l.title;
    return out;
}

} // namespace

TEST_F(ImportSheet, ChoosesListsImportsAndImportsAgainOnlyWhatIsNew)
{
    ReminderImportView view(*store);
    readNow(view);
    view.show();
    EXPECT_EQ(view.phase(), ReminderImportView::Phase::intro);
    EXPECT_TRUE(shownTexts(view).contains("Choose Folder…"));

    view.choose(file);
    ASSERT_EQ(view.phase(), ReminderImportView::Phase::ready);
    EXPECT_EQ(ids(view.lists()), QStringList({"Home", "Office", "tasks"}));
    EXPECT_EQ(view.selected().size(), 3); // the first load chooses every list
    const QString office = view.lists()[1].id;
    view.setSelected(office, false);
    const QStringList shown = shownTexts(view);
    EXPECT_TRUE(shown.contains("7 to-dos from 2 lists")) << shown.join("|").toStdString();
    // What reading left out is told beside what an import keeps.
    EXPECT_TRUE(shown.contains("“tasks.ics”: 1 time in an unknown time zone (“EDT”), read as local time."));
    EXPECT_TRUE(shown.contains("1 with a priority: the priority isn’t kept."));

    // A reload keeps the user's choices.
    view.setIncludeDone(true);
    EXPECT_EQ(view.phase(), ReminderImportView::Phase::ready);
    EXPECT_FALSE(view.selected().contains(office));
    EXPECT_EQ(view.selected().size(), 2);
    EXPECT_TRUE(shownTexts(view).contains("7 to-dos, 1 completed from 2 lists"));

    // No list chosen: nothing to import, and nothing to know.
    for (const ImportedList &l : view.lists())
        view.setSelected(l.id, false);
    EXPECT_FALSE(view.importButton()->isEnabled());
    EXPECT_TRUE(shownTexts(view).contains("0 to-dos from 0 lists"));
    EXPECT_FALSE(shownTexts(view).contains("Good to know"));
    for (const ImportedList &l : view.lists())
        view.setSelected(l.id, l.id != office);
    EXPECT_TRUE(view.importButton()->isEnabled());

    QSignalSpy sync(&view, &ReminderImportView::syncRequested);
    view.importButton()->click();
    ASSERT_EQ(view.phase(), ReminderImportView::Phase::done);
    EXPECT_EQ(sync.count(), 1);
    EXPECT_EQ(sync.value(0).value(0).toString(), "reminders imported");
    EXPECT_TRUE(shownTexts(view).contains("Imported 8 to-dos"));
    EXPECT_TRUE(shownTexts(view).contains("2 new notes in “Reminders”."));
    EXPECT_TRUE(QFileInfo::exists(library + "/Reminders/Home.md"));
    EXPECT_FALSE(QFileInfo::exists(library + "/Reminders/Office.md"));

    // The same lists again: nothing new, and the sync is asked for all the same.
    ReminderImportView again(*store);
    readNow(again);
    again.choose(file);
    again.setSelected(again.lists()[1].id, false);
    again.importChosen();
    EXPECT_EQ(again.result(), (ReminderImportResult{0, 0, 0, 7, "Reminders"}));
    EXPECT_TRUE(shownTexts(again).contains("Nothing new to import"));
    EXPECT_TRUE(shownTexts(again).contains("7 were already there."));
}

// Out of the box the reading runs on the worker pool and its lists arrive on the main thread.
TEST_F(ImportSheet, ReadsOnTheWorkerPool)
{
    ReminderImportView view(*store);
    view.choose(file);
    EXPECT_EQ(view.phase(), ReminderImportView::Phase::loading);
    ASSERT_TRUE(VellTest::waitFor([&] { return view.phase() == ReminderImportView::Phase::ready; }));
    EXPECT_EQ(ids(view.lists()), QStringList({"Home", "Office", "tasks"}));
}

// Loads can overlap: only the latest one started is applied, whatever order they finish in.
TEST_F(ImportSheet, OnlyTheLatestLoadCounts)
{
    ReminderImportView view(*store);
    QList<std::function<void()>> pending;
    view.setRunner([&pending](auto work, auto done) {
        pending << [work, done] {
            done(work());
        };
    });
    view.choose(file);
    ASSERT_EQ(pending.size(), 1);
    pending.takeFirst()();
    ASSERT_EQ(view.phase(), ReminderImportView::Phase::ready);
    view.setIncludeDone(true);
    view.setIncludeDone(false);
    ASSERT_EQ(pending.size(), 2);
    pending[1]();
    pending[0](); // the older load, with the completed task, finishes last
    EXPECT_EQ(ReminderImportSummary(view.lists()).done, 0);
}

TEST_F(ImportSheet, ASourceThatCantBeReadSaysWhy)
{
    ReminderImportView view(*store);
    readNow(view);
    view.show();
    view.choose(base + "/missing");
    EXPECT_EQ(view.phase(), ReminderImportView::Phase::unreadable);
    EXPECT_TRUE(shownTexts(view).contains("Can’t read the tasks"));
    EXPECT_TRUE(shownTexts(view).contains("There’s no folder or file at “" + base + "/missing”."));
    view.choose(file);
    EXPECT_EQ(view.phase(), ReminderImportView::Phase::ready);

    // A folder without task lists is read, and shows none.
    QDir().mkpath(base + "/empty");
    view.choose(base + "/empty");
    EXPECT_EQ(view.phase(), ReminderImportView::Phase::ready);
    EXPECT_TRUE(shownTexts(view).contains("There are no task lists here."));
    EXPECT_FALSE(view.importButton()->isEnabled());
}

TEST(ImportSheetTexts, Lines)
{
    ImportedReminder done("d", "Done");
    done.done = true;
    ImportedList home("h", "Home", QString("Home"),
                      {ImportedSection(QString("A"), {ImportedReminder("1", "a"), ImportedReminder("2", "b")}),
                       ImportedSection(QString("B"), {ImportedReminder("3", "c"), done}),
                       ImportedSection(std::nullopt, {})});
    EXPECT_EQ(ReminderImportView::detailLine(home), "In “Home” · 3 to-dos · 1 completed · 2 sections");
    EXPECT_EQ(ReminderImportView::detailLine(ImportedList("e", "E", std::nullopt, {})), "0 to-dos");

    ReminderImportSummary s;
    EXPECT_EQ(ReminderImportView::countLine(s), "0 to-dos from 0 lists");
    s.lists = 1;
    s.open = 1;
    EXPECT_EQ(ReminderImportView::countLine(s), "1 to-do from 1 list");
    s.done = 2;
    EXPECT_EQ(ReminderImportView::countLine(s), "1 to-do, 2 completed from 1 list");

    EXPECT_EQ(ReminderImportView::headline({1, 0, 3, 0, "Reminders"}), "Imported 3 to-dos");
    EXPECT_EQ(ReminderImportView::resultLine({1, 0, 3, 0, "Reminders"}), "1 new note in “Reminders”.");
    EXPECT_EQ(ReminderImportView::resultLine({0, 2, 1, 5, "Reminders"}),
              "2 notes from before got the new ones; 5 were already there.");
    EXPECT_EQ(ReminderImportView::footer(true),
              "Each list becomes a note in the “Reminders” folder (lists in a group "
              "go in a subfolder). Importing again only adds tasks that aren’t there "
              "yet.");
}
