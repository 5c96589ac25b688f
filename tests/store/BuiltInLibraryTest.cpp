#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "StoreSupport.h"
#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/SerialQueue.h"
#include "store/BuiltInLibrary.h"
#include "store/LibrarySnapshot.h"

using StoreTest::byTitle;

namespace {

class BuiltInTest : public ::testing::Test
{
protected:
    QString folder
        = VellTest::homeRoot() + "/builtin-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    QString file = folder + "/notes.json";
    std::unique_ptr<NoteStore> store;
    QStringList presented;

    void SetUp() override { QDir().mkpath(folder); }
    void TearDown() override { Clock::reset(); }

    NoteStore &load()
    {
        store = std::make_unique<NoteStore>(folder);
        store->setErrorPresenter([this](const QString &m) { presented.append(m); });
        store->loadBuiltIn();
        return *store;
    }
};

// The administrator reads whatever the modes say: while this lives, the calling thread doesn't.
class WithoutFileOverride
{
public:
    WithoutFileOverride()
    {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutFileOverride()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    bool ok() const { return ::geteuid() != 0 || m_lowered; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

} // namespace

TEST_F(BuiltInTest, MissingFileStartsWithTheWelcomeNoteAndWritesIt)
{
    NoteStore &s = load();
    ASSERT_EQ(s.notes().size(), 1);
    EXPECT_EQ(s.notes().first().title(), "Welcome to Tobu");
    EXPECT_TRUE(s.notes().first().linkTargets().contains("welcome to tobu"));
    EXPECT_TRUE(s.builtInHasNotes());
    const QJsonArray rows = QJsonDocument::fromJson(VellTest::readFile(file)).array();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["text"].toString(), BuiltInLibrary::welcomeText());
    EXPECT_EQ(s.library().name(), "On This Computer");
    EXPECT_FALSE(s.library().isFolder());
}

TEST_F(BuiltInTest, FileFormatRoundTrips)
{
    VellTest::writeFile(file, R"([
  {"id": "0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a", "text": "# Plan\nsteps", "created": "2025-03-01T09:30:00Z",
   "modified": "2025-03-02T10:00:00Z", "unknown": 1},
  {"trashed": true, "archived": true, "pinned": true, "text": "gone", "id": "6A1C1D2E-0000-4000-8000-000000000001",
   "created": "2025-03-01T09:30:00Z", "modified": "2025-03-01T09:30:00Z"}
])");
    NoteStore &s = load();
    ASSERT_EQ(s.notes().size(), 2);
    const Note plan = s.notes()[0];
    EXPECT_EQ(plan.title(), "Plan");
    EXPECT_FALSE(plan.pinned() || plan.archived() || plan.trashed());
    EXPECT_TRUE(s.notes()[1].trashed() && s.notes()[1].archived() && s.notes()[1].pinned());

    // A modification at a fraction of a second is written in whole seconds.
    Clock::setFixedNow(QDateTime(QDate(2025, 4, 1), QTime(8, 0, 0, 750), Qt::UTC));
    s.updateText(plan.id(), "# Plan\nmore steps", true);
    s.saveNow();
    const QByteArray bytes = VellTest::readFile(file);
    const QString expected = R"([
    {
        "archived": false,
        "created": "2025-03-01T09:30:00Z",
        "id": "0F6E8F1C-1B7A-4C55-9A0E-3F1C2B9D8E7A",
        "modified": "2025-04-01T08:00:00Z",
        "pinned": false,
        "text": "# Plan\nmore steps",
        "trashed": false
    },
    {
        "archived": true,
        "created": "2025-03-01T09:30:00Z",
        "id": "6A1C1D2E-0000-4000-8000-000000000001",
        "modified": "2025-03-01T09:30:00Z",
        "pinned": true,
        "text": "gone",
        "trashed": true
    }
]
)";
    EXPECT_EQ(QString::fromUtf8(bytes), expected);

    load();
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_EQ(store->notes()[0].modified(), QDateTime(QDate(2025, 4, 1), QTime(8, 0), Qt::UTC));
}

TEST_F(BuiltInTest, EmptyArrayStaysEmptyAndEmptyNotesClearTheFlag)
{
    VellTest::writeFile(file, "[]");
    NoteStore &s = load();
    EXPECT_TRUE(s.notes().isEmpty());
    EXPECT_EQ(VellTest::readFile(file).trimmed(), "[]");

    VellTest::writeFile(file, R"([{"id": "0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a", "text": "hello",
        "created": "2025-03-01T09:30:00Z", "modified": "2025-03-01T09:30:00Z"}])");
    load();
    store->saveNow();
    EXPECT_TRUE(store->builtInHasNotes());
    store->updateText(store->notes()[0].id(), "  #tag  ", false);
    store->saveNow();
    EXPECT_FALSE(store->builtInHasNotes());
}

TEST_F(BuiltInTest, DamagedFileIsSetAsideUnderAFreeName)
{
    Clock::setFixedNow(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    const char *damaged[] = {
        "not json", R"({"id": 1})", R"([{"id": "x", "text": "t"}])",
        R"([{"id": "0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a", "text": "t", "created": "yesterday", "modified": "2025-03-01T09:30:00Z"}])"};
    QStringList backups;
    for (const char *bytes : damaged) {
        VellTest::writeFile(file, bytes);
        NoteStore &s = load();
        ASSERT_EQ(s.notes().size(), 1) << bytes;
        EXPECT_EQ(s.notes().first().title(), "Welcome to Tobu");
        EXPECT_TRUE(presented.isEmpty());
        backups = QDir(folder).entryList({"notes.corrupt-*.json"}, QDir::Files, QDir::Name);
    }
    // Four damaged files within the same second: each kept under its own name.
    EXPECT_EQ(backups,
              QStringList({"notes.corrupt-1700000000-2.json", "notes.corrupt-1700000000-3.json",
                           "notes.corrupt-1700000000-4.json", "notes.corrupt-1700000000.json"}));
    EXPECT_EQ(VellTest::readFile(folder + "/notes.corrupt-1700000000.json"), "not json");
}

// When the damaged file can't be copied aside it must survive: the welcome note lives in memory only.
TEST_F(BuiltInTest, DamagedFileThatCannotBeSetAsideIsNotOverwritten)
{
    // A folder whose path leaves room for "notes.json" but not for the longer backup name.
    const qsizetype target = 4075; // + "/notes.json" fits in PATH_MAX, + "/notes.corrupt-….json" does not
    QString deep = folder;
    while (deep.size() + 201 < target - 10)
        deep += "/" + QString(200, 'd');
    deep += "/" + QString(target - deep.size() - 1, 'e');
    ASSERT_EQ(deep.toUtf8().size(), target);
    ASSERT_TRUE(QDir().mkpath(deep));
    folder = deep;
    file = folder + "/notes.json";
    ASSERT_LT(file.toUtf8().size(), 4096);
    VellTest::writeFile(file, "{ damaged");

    NoteStore &s = load();
    ASSERT_EQ(s.notes().size(), 1);
    EXPECT_EQ(s.notes().first().title(), "Welcome to Tobu");
    EXPECT_EQ(presented.size(), 1);
    s.updateText(s.notes().first().id(), "# Changed", true);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(file), "{ damaged");
}

// A notes file that can't be read may hold every note: it is named as unreadable (not as a save
// that failed), and nothing is written over it however the welcome note shown in its place changes.
TEST_F(BuiltInTest, AnUnreadableFileIsToldAndNeverWrittenOver)
{
    const QByteArray notes = R"([{"id": "0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a", "text": "# Plan\nsteps",)"
                             R"( "created": "2025-03-01T09:30:00Z", "modified": "2025-03-02T10:00:00Z"}])";
    VellTest::writeFile(file, notes);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    {
        WithoutFileOverride unprivileged;
        ASSERT_TRUE(unprivileged.ok());
        NoteStore &s = load();
        ASSERT_EQ(presented.size(), 1) << presented.join('\n').toStdString();
        EXPECT_TRUE(presented.first().startsWith("Your notes couldn\u2019t be read: Permission denied."))
            << presented.first().toStdString();
        EXPECT_FALSE(presented.first().contains("saved. ")) << "it was never a save that failed";
        ASSERT_EQ(s.notes().size(), 1);
        s.updateText(s.notes().first().id(), "# Changed", true);
        s.saveNow();
        s.saveNow();
        EXPECT_EQ(presented.size(), 1) << "told once";
    }
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_EQ(VellTest::readFile(file), notes);
    presented.clear();
    NoteStore &again = load();
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_TRUE(byTitle(again, "Plan").has_value()) << "readable again, the notes are all there";
}

TEST_F(BuiltInTest, FailedSaveIsReportedOnceAndKeepsTheFile)
{
    NoteStore &s = load();
    const QByteArray before = VellTest::readFile(file);
    QFile::remove(file);
    QDir().mkpath(file); // a folder where the file should be: every write fails
    s.updateText(s.notes().first().id(), "# Changed", true);
    s.saveNow();
    s.saveNow();
    EXPECT_EQ(presented.size(), 1);
    EXPECT_TRUE(s.builtInHasNotes());
    QDir(file).removeRecursively();
    s.saveNow();
    EXPECT_TRUE(VellTest::readFile(file).contains("# Changed"));
    (void)before;
}

TEST_F(BuiltInTest, SwitchingLibrariesSavesAndKeepsSettings)
{
    NoteStore &s = load();
    const QString root = VellTest::homeRoot() + "/lib";
    VellTest::writeFile(root + "/a.md", "# A");
    s.updateText(s.notes().first().id(), "# Edited welcome", true);
    s.openFolder(root); // pending edits of the library being left are written first
    EXPECT_TRUE(VellTest::readFile(file).contains("# Edited welcome"));
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isLoading(); }));
    EXPECT_EQ(s.notes().size(), 1);

    s.switchToBuiltIn();
    EXPECT_EQ(s.library(), NoteStore::Library::makeBuiltIn());
    ASSERT_EQ(s.notes().size(), 1);
    EXPECT_EQ(s.notes().first().title(), "Edited welcome");
    EXPECT_NE(NoteStore::Library::makeFolder("/a"), NoteStore::Library::makeFolder("/a/"));
    EXPECT_EQ(NoteStore::Library::makeSynced().folderURL(), NoteStore::syncedRoot);
}

// The notes keep their fields and leave their texts in the file; a save copies the texts that
// didn't change as they lie there, whatever escapes another writer chose, and encodes the others.
TEST_F(BuiltInTest, TextsStayInTheFileAndUnchangedOnesAreCopiedAsWritten)
{
    VellTest::writeFile(file, R"([
  {"id": "0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a", "text": "# Caf\u00e9\nhttps:\/\/example.com", "created": "2025-03-01T09:30:00Z",
   "modified": "2025-03-02T10:00:00Z"},
  {"id": "6A1C1D2E-0000-4000-8000-000000000001", "text": "# Plan\nsteps", "created": "2025-03-01T09:30:00Z",
   "modified": "2025-03-01T09:30:00Z", "pinned": true}
])");
    NoteStore &s = load();
    ASSERT_EQ(s.notes().size(), 2);
    for (const Note &note : s.notes())
        EXPECT_FALSE(note.holdsText()) << note.title().toStdString();
    EXPECT_EQ(s.notes()[0].title(), "Café");
    EXPECT_EQ(s.notes()[0].loadText(false), "# Café\nhttps://example.com");
    EXPECT_TRUE(s.notes()[1].pinned());

    const QUuid plan = s.notes()[1].id();
    for (const QString &text : {QStringLiteral("# Plan\nmore \"steps\""), QStringLiteral("# Plan\nagain\t\u00e9")}) {
        s.updateText(plan, text, true);
        s.saveNow();
        const QByteArray bytes = VellTest::readFile(file);
        EXPECT_TRUE(bytes.contains(R"("text": "# Caf\u00e9\nhttps:\/\/example.com")")) << bytes.toStdString();
        const Result<QList<Note>> read = BuiltInLibrary::decode(bytes);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.value()[1].text(), text);
        EXPECT_TRUE(read.value()[1].pinned());
        // Written, the text goes back to the file.
        EXPECT_FALSE(s.note(plan)->holdsText());
        EXPECT_EQ(s.note(plan)->loadText(false), text);
        EXPECT_EQ(s.notes()[0].loadText(false), "# Café\nhttps://example.com");
    }
}

namespace {

// The application's own store over the library file in this test's support folder.
NoteStore &sharedStoreOver(const QByteArray &file, QStringList *timings = nullptr)
{
    if (!file.isNull())
        VellTest::writeFile(AppSupport::directory() + "/notes.json", file);
    if (timings)
        CorePerf::setLog([timings](const QString &line) { timings->append(line); });
    NoteStore::resetShared();
    return NoteStore::shared();
}

QByteArray libraryOf(int count)
{
    QList<Note> notes;
    const QDateTime base(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    for (int i = 0; i < count; ++i)
        notes.append(Note(QUuid::createUuid(), QStringLiteral("# Note %1\n- [ ] task %1 @today\n").arg(i),
                          base.addSecs(i), base.addSecs(2 * i)));
    return BuiltInLibrary::encode(notes).value();
}

} // namespace

// The application's library is read on a worker, its newest notes shown first; a note made while
// it loads is kept when the rest arrives, and the next start lists the library from its launch
// snapshot, which holds only while the file is the one it was written for.
TEST(BuiltInSharedTest, ReadAsideKeepsWhatWasMadeMeanwhileAndStartsFromItsSnapshot)
{
    constexpr int count = 600; // past the first notes shown
    NoteStore &first = sharedStoreOver(libraryOf(count));
    EXPECT_TRUE(first.isLoading());
    const Note made = first.create("# Made while loading", QString());
    first.saveNow(); // waits for the read: nothing is written over a half library
    EXPECT_FALSE(first.isLoading());
    ASSERT_EQ(first.notes().size(), count + 1);
    const QString path = AppSupport::directory() + "/notes.json";
    ASSERT_EQ(BuiltInLibrary::decode(VellTest::readFile(path)).value().size(), count + 1);
    EXPECT_TRUE(StoreTest::byTitle(first, "Made while loading"));
    EXPECT_EQ(StoreTest::byTitle(first, "Note 599")->tasks().size(), 1);
    SerialQueue::snapshot().waitUntilIdle();
    ASSERT_TRUE(QFile::exists(LibrarySnapshot::fileURL(path)));

    QStringList timings;
    NoteStore &second = sharedStoreOver(QByteArray(), &timings);
    ASSERT_TRUE(VellTest::waitFor([&] { return !second.isLoading(); }));
    CorePerf::setLog(nullptr);
    EXPECT_TRUE(std::any_of(timings.cbegin(), timings.cend(),
                            [](const QString &l) { return l.contains("built-in launch snapshot read"); }));
    ASSERT_EQ(second.notes().size(), count + 1);
    const std::optional<Note> again = second.note(made.id());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->loadText(false), "# Made while loading");
    EXPECT_EQ(StoreTest::byTitle(second, "Note 17")->loadText(false), "# Note 17\n- [ ] task 17 @today\n");
    EXPECT_EQ(StoreTest::byTitle(second, "Note 17")->tasks().size(), 1);

    // Another program wrote the file: its notes, not the snapshot's.
    NoteStore &third = sharedStoreOver(libraryOf(3));
    ASSERT_TRUE(VellTest::waitFor([&] { return !third.isLoading(); }));
    EXPECT_EQ(third.notes().size(), 3);
}

// Going back from a folder to the application's library shows its own notes: the folder's are
// neither listed with them nor written into its file.
TEST(BuiltInSharedTest, SwitchingBackFromAFolderListsAndWritesOnlyItsOwnNotes)
{
    NoteStore &store = sharedStoreOver(libraryOf(3));
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    ASSERT_EQ(store.notes().size(), 3);
    const QString root = VellTest::homeRoot() + "/switch-back";
    VellTest::writeFile(root + "/Folder one.md", "# Folder one");
    VellTest::writeFile(root + "/Folder two.md", "# Folder two");
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    ASSERT_EQ(store.notes().size(), 2);

    store.switchToBuiltIn();
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    store.saveNow();
    EXPECT_EQ(store.notes().size(), 3);
    EXPECT_FALSE(StoreTest::byTitle(store, "Folder one"));
    const QString path = AppSupport::directory() + "/notes.json";
    EXPECT_EQ(BuiltInLibrary::decode(VellTest::readFile(path)).value().size(), 3);
    EXPECT_FALSE(VellTest::readFile(path).contains("Folder one"));
    EXPECT_TRUE(QFile::exists(root + "/Folder one.md"));
}
