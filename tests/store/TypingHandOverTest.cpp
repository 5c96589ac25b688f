// The hand-over of typed text between the editor and the store: announcements held back, the
// editor's text taken when read, and the fields of a typed text derived when read or aside.
#include "StoreSupport.h"
#include "store/LibrarySnapshot.h"

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::FolderStoreTest;
using StoreTest::textOf;

TEST_F(FolderStoreTest, TypingHoldsBackTheAnnouncement)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    int announced = 0;
    QObject::connect(&s, &NoteStore::changedForViews, [&] { ++announced; });
    const qint64 version = s.notesVersion();
    for (int i = 0; i < 5; ++i)
        s.updateTextWhileTyping(id, "# Alpha\n" + QString(i + 1, 'x'));
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(s.notesVersion(), version + 10);
    EXPECT_TRUE(VellTest::waitFor([&] { return announced == 1; }, 1s));
}

// Keystrokes keep a typed text's stamp and derived fields for later; whoever reads the note, its
// lists or its counts in between must still see the fields of the text as typed, and the save must
// write the typed bytes.
TEST_F(FolderStoreTest, TypedFieldsAreCurrentWhenReadAndSaved)
{
    // The shared store, which writes a launch snapshot.
    NoteStore &s = NoteStore::shared();
    open(s);
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isScanning(); }));
    const QUuid id = byTitle(s, "Alpha")->id();
    const QString typed[] = {
        "# Alpha\nfirst\n- [ ] one",
        "# Alpha\nfirst\n- [ ] one\n- [x] two #errand",
        "# Renamed\nfirst\n- [x] one\n- [x] two #errand [[Beta]]",
        "# Renamed\nfirst\n- [x] one\n- [x] two #errand [[Beta]] more words",
    };
    const auto expectCurrent = [&](const QString &text) {
        SCOPED_TRACE(text.toStdString());
        const Note fresh(id, text, QDateTime::currentDateTimeUtc());
        const std::optional<Note> note = s.note(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->contentStamp(), ContentStamp(text));
        EXPECT_EQ(note->title(), fresh.title());
        EXPECT_EQ(note->snippet(), fresh.snippet());
        EXPECT_EQ(note->tags(), fresh.tags());
        EXPECT_EQ(note->todoCounts(), fresh.todoCounts());
        EXPECT_EQ(note->tasks().size(), fresh.tasks().size());
        EXPECT_EQ(note->wordCount(), fresh.wordCount());
        EXPECT_EQ(note->linkTargets(), fresh.linkTargets());
        EXPECT_EQ(note->isEffectivelyEmpty(), fresh.isEffectivelyEmpty());
        // The list and the sidebar read through the store's queries, cached between keystrokes.
        const QList<Note> listed
            = s.filtered(SidebarItem(SidebarItem::notes), QString(), SortOrder::title, std::nullopt);
        EXPECT_TRUE(
            std::any_of(listed.cbegin(), listed.cend(), [&](const Note &n) { return n.title() == fresh.title(); }));
        EXPECT_EQ(s.openTaskCount(std::nullopt), fresh.todoCounts().total - fresh.todoCounts().done);
        EXPECT_EQ(s.count(SidebarItem::makeTag("errand"), std::nullopt), fresh.tags().contains("errand") ? 1 : 0);
    };
    for (const QString &text : typed) {
        s.updateTextWhileTyping(id, text);
        expectCurrent(text);
    }
    // Queries cached after one keystroke are current after the next.
    s.updateTextWhileTyping(id, typed[0]);
    expectCurrent(typed[0]);
    s.updateTextWhileTyping(id, typed[3]);
    expectCurrent(typed[3]);

    // Typed twice without a read in between, then saved: the file holds the last text, and the
    // launch snapshot the fields of the saved text.
    s.updateTextWhileTyping(id, typed[1]);
    s.updateTextWhileTyping(id, typed[2]);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), typed[2].toUtf8());
    expectCurrent(typed[2]);
    const auto snap = LibrarySnapshot::read(root);
    ASSERT_TRUE(snap);
    const auto entry
        = std::find_if(snap->notes.cbegin(), snap->notes.cend(), [&](const Note::Snapshot &n) { return n.id == id; });
    ASSERT_NE(entry, snap->notes.cend());
    EXPECT_EQ(entry->stamp, ContentStamp(typed[2]));
    EXPECT_EQ(entry->tags, QStringList({"errand"}));
    EXPECT_EQ(entry->todoDone, 2);

    // Typing back to the saved text leaves the note as the file has it.
    s.updateTextWhileTyping(id, typed[3]);
    s.updateTextWhileTyping(id, typed[2]);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), typed[2].toUtf8());
    expectCurrent(typed[2]);
}

// An editor that keeps the text hands the store a way to take it: no key takes anything, whoever
// reads the note, saves it or changes it in the store gets the text as typed, a read with no key
// since takes nothing again, and a change the store makes itself is not undone by a later take of
// the editor's older text.
TEST_F(FolderStoreTest, TextTypedInAnEditorIsTakenWhenRead)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    QString live = s.note(id)->text();
    int taken = 0;
    const auto editor = [&]() -> std::optional<QString> {
        ++taken;
        return live;
    };
    const auto type = [&](const QString &typed) {
        live += typed;
        s.updateTextWhileTyping(id, editor);
    };
    type("\n- [ ] typed");
    for (const QChar c : QStringLiteral(" task"))
        type(c);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(s.note(id)->text(), live);
    EXPECT_EQ(s.note(id)->todoCounts().total, 1);
    EXPECT_EQ(taken, 1);

    // Typed, then saved without a read in between: the file holds every key. The first key after
    // a save is no different.
    type(" more");
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), live.toUtf8());
    EXPECT_EQ(taken, 2);
    type("?");
    EXPECT_EQ(taken, 2);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), live.toUtf8());
    live.chop(1);
    type("");
    EXPECT_EQ(s.note(id)->text(), live);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), live.toUtf8());
    EXPECT_EQ(taken, 4);

    // Typed, then changed by the store: the change applies to the typed text and stays.
    type("!");
    const qsizetype line = live.count('\n');
    s.toggleTask(id, int(line), false);
    const QString toggled = s.note(id)->text();
    EXPECT_TRUE(toggled.contains(QStringLiteral("- [x] typed task more!"))) << toggled.toStdString();
    live += QStringLiteral("never handed over");
    EXPECT_EQ(s.note(id)->text(), toggled);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), toggled.toUtf8());

    // An editor that no longer shows the note gives nothing: the note keeps the text last taken.
    live = toggled;
    type(QStringLiteral(" again"));
    const QString kept = s.note(id)->text();
    type(QStringLiteral("?"));
    s.updateTextWhileTyping(id, [] { return std::optional<QString>(); });
    EXPECT_EQ(s.note(id)->text(), kept);
}

// A long typed text is stamped and derived on a worker: a read keeps the earlier text's fields and
// announces the typed text's once they come back, which are then exactly a fresh note's; fields of a
// text the user typed on from are never taken, and a save meanwhile writes every key.
TEST_F(FolderStoreTest, ALongTypedTextIsDerivedAsideWithTheSameFields)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    QString line = QStringLiteral("- [ ] task #tag [[Beta]] words\n");
    QString live = QStringLiteral("# Long\n");
    while (live.size() < NoteStore::settleAsideLength)
        live += line;
    const auto type = [&](const QString &typed) {
        live += typed;
        s.updateTextWhileTyping(id, [&]() -> std::optional<QString> { return QString(live.constData(), live.size()); });
    };
    const auto fieldsAre = [&](const QString &text) {
        const Note fresh(id, text, QDateTime::currentDateTimeUtc());
        const std::optional<Note> note = s.note(id);
        return note && note->contentStamp() == ContentStamp(text) && note->title() == fresh.title()
            && note->tags() == fresh.tags() && note->tasks() == fresh.tasks() && note->wordCount() == fresh.wordCount()
            && note->linkTargets() == fresh.linkTargets() && note->snippet() == fresh.snippet()
            && note->todoCounts() == fresh.todoCounts();
    };
    int announced = 0;
    QObject::connect(&s, &NoteStore::changedForViews, [&] { ++announced; });

    type(QString());
    EXPECT_EQ(s.note(id)->text(), live);
    EXPECT_EQ(s.note(id)->title(), "Alpha"); // the earlier text's, until the worker is done
    s.flushTyping();
    announced = 0;
    ASSERT_TRUE(VellTest::waitFor([&] { return fieldsAre(live); }));
    EXPECT_TRUE(VellTest::waitFor([&] { return announced > 0; }));
    EXPECT_EQ(s.note(id)->title(), "Long");

    // Typed on while the first text is derived: only the last text's fields are taken.
    type(QStringLiteral("- [x] done #other\n"));
    EXPECT_EQ(s.note(id)->text(), live);
    type(QStringLiteral("[[Gamma]]\n"));
    EXPECT_EQ(s.note(id)->text(), live);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), live.toUtf8());
    ASSERT_TRUE(VellTest::waitFor([&] { return fieldsAre(live); }));
    VellTest::waitFor([] { return false; }, 300ms);
    EXPECT_TRUE(fieldsAre(live));
    EXPECT_TRUE(s.note(id)->tags().contains("other"));
}
