// The sync database file: its schema as the SQLite tool sees it, migrations of earlier files,
// and what happens to a damaged one.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "SyncSupport.h"
#include "platform/FileIO.h"
#include "search/SqliteStatement.h"

using SyncTest::freshPath;
using SyncTest::sqliteTool;

namespace {

// Every table with its columns (position, name, type, not null, default, key position), every
// index (with the columns it covers and whether it is unique) and every trigger.
const QString kSchemaQuery = QStringLiteral(
    "SELECT 'table', m.name, p.cid, p.name, p.type, p.\"notnull\", coalesce(p.dflt_value, '-'), p.pk "
    "FROM sqlite_schema m JOIN pragma_table_info(m.name) p "
    "WHERE m.type = 'table' AND m.name NOT LIKE 'noteSearch_%' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid;"
    "SELECT 'index', m.name, l.name, l.\"unique\", l.origin, "
    "(SELECT group_concat(name, ',') FROM pragma_index_info(l.name)) "
    "FROM sqlite_schema m JOIN pragma_index_list(m.name) l "
    "WHERE m.type = 'table' AND m.name NOT LIKE 'noteSearch_%' ORDER BY m.name, l.name;"
    "SELECT type, name, tbl_name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name;"
    "SELECT 'fts', replace(replace(sql, char(10), ''), '  ', ' ') FROM sqlite_schema WHERE name = 'noteSearch';");

QByteArray fixture(const QString &name)
{
    return VellTest::readFile(QStringLiteral(VELL_TEST_DATA "/") + name);
}

} // namespace

TEST(LocalStoreFile, NewFileHasTheWholeSchemaAndIsPrivate)
{
    const QString path = freshPath(); // its folder doesn't exist yet
    {
        auto store = LocalStore::open(path);
        ASSERT_TRUE(store.ok()) << store.error().toStdString();
        EXPECT_EQ(store.value()->noteCount().valueOr(-1), 0);
    }
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(sqliteTool(path, kSchemaQuery), QString::fromUtf8(fixture("schema.txt")));
    EXPECT_EQ(
        sqliteTool(path, "SELECT identifier FROM schema_migrations ORDER BY rowid").split('\n', Qt::SkipEmptyParts),
        LocalStore::migrationNames());
    EXPECT_EQ(sqliteTool(path, "PRAGMA journal_mode").trimmed(), "wal");
}

TEST(LocalStoreFile, ReopeningAppliesNothingAndKeepsEveryRow)
{
    const QString path = freshPath();
    const QUuid id = QUuid::createUuid();
    {
        auto store = LocalStore::open(path).value();
        ASSERT_TRUE(store->createNote("# Kept\n\nbody", std::nullopt, id, SyncTest::at(1000)).ok());
        ASSERT_TRUE(store->setSetting("theme", "dark", SyncTest::at(1001)).ok());
    }
    const QString before
        = sqliteTool(path, "SELECT * FROM note; SELECT * FROM setting; SELECT * FROM schema_migrations");
    auto again = LocalStore::open(path);
    ASSERT_TRUE(again.ok()) << again.error().toStdString();
    again = {Failure{}}; // closed, so the tool reads everything from the file
    EXPECT_EQ(sqliteTool(path, "SELECT * FROM note; SELECT * FROM setting; SELECT * FROM schema_migrations"), before);
}

TEST(LocalStoreFile, AFileOfAnEarlierVersionGainsTheLaterColumnsWithItsRowsKept)
{
    // A file as the first two migrations left it, made by the SQLite tool from their schema.
    const QString path = freshPath();
    ASSERT_TRUE(FileIO::createDirectory(QFileInfo(path).absolutePath()).ok());
    sqliteTool(path, QString::fromUtf8(fixture("v2-attachments.sql")));

    auto store = LocalStore::open(path);
    ASSERT_TRUE(store.ok()) << store.error().toStdString();
    const auto note = store.value()->note(QUuid("{0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A6B}"));
    ASSERT_TRUE(note.ok() && note.value());
    EXPECT_EQ(note.value()->body, "# Old note\n\nwritten before shared folders");
    EXPECT_EQ(note.value()->zone, "");
    EXPECT_EQ(note.value()->zonePath, std::nullopt);
    store = {Failure{}};

    EXPECT_EQ(
        sqliteTool(path, "SELECT recordName, quote(zone), hex(systemFields) FROM pendingDelete ORDER BY recordName"),
        "Note:11111111-2222-3333-4444-555555555555|''|0102\n"
        "NoteMeta:11111111-2222-3333-4444-555555555555|''|\n");
    EXPECT_EQ(sqliteTool(path, "SELECT relPath, quote(zone) FROM attachment"), "assets/Old/a.png|''\n");
    EXPECT_EQ(
        sqliteTool(path, "SELECT identifier FROM schema_migrations ORDER BY rowid").split('\n', Qt::SkipEmptyParts),
        LocalStore::migrationNames());
    // The same schema as a new file, the old rows aside.
    EXPECT_EQ(sqliteTool(path, kSchemaQuery), QString::fromUtf8(fixture("schema.txt")));
    // Its old note is still found, and by its words only.
    EXPECT_EQ(sqliteTool(path, "SELECT count(*) FROM noteSearch WHERE noteSearch MATCH 'shared'"), "1\n");
}

TEST(LocalStoreFile, AFailedMigrationIsRolledBackAndTriedAgainAtTheNextOpening)
{
    const QString path = freshPath();
    ASSERT_TRUE(FileIO::createDirectory(QFileInfo(path).absolutePath()).ok());
    // A table in the way of "v3-sharing", which creates sharedFolder last.
    sqliteTool(path, QString::fromUtf8(fixture("v2-attachments.sql")) + "CREATE TABLE sharedFolder (x);");

    auto failed = LocalStore::open(path);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().contains("v3-sharing")) << failed.error().toStdString();
    failed = {Failure{}};
    // Nothing of the step stayed: the note has no zone, the old pending deletes are as they were.
    EXPECT_EQ(sqliteTool(path, "SELECT count(*) FROM pragma_table_info('note') WHERE name = 'zone'"), "0\n");
    EXPECT_EQ(sqliteTool(path, "SELECT count(*) FROM pendingDelete"), "2\n");
    EXPECT_EQ(sqliteTool(path, "SELECT identifier FROM schema_migrations ORDER BY rowid"), "v1\nv2-attachments\n");

    sqliteTool(path, "DROP TABLE sharedFolder");
    auto opened = LocalStore::open(path);
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    EXPECT_EQ(opened.value()->noteCount().valueOr(0), 1);
}

TEST(LocalStoreFile, ADamagedFileIsSetAsideAndTheUserToldOnce)
{
    // A file whose header is gone, with a log beside it that may hold its last changes.
    const QString path = freshPath();
    const QByteArray damaged = QByteArray(16, 'X') + QByteArray(4080, '\x7f');
    const QByteArray log = "the log of the damaged file";
    VellTest::writeFile(path, damaged);
    VellTest::writeFile(path + "-wal", log);

    QStringList told;
    auto store = LocalStore::open(path, [&told](const QString &message) { told << message; });
    ASSERT_TRUE(store.ok()) << store.error().toStdString();
    // The new file is there before the user has read the alert.
    EXPECT_TRUE(told.isEmpty());
    ASSERT_TRUE(VellTest::waitFor([&] { return !told.isEmpty(); }));
    ASSERT_EQ(told.size(), 1);

    const QDir folder = QFileInfo(path).dir();
    const QStringList aside = folder.entryList({"Synced.corrupt-*.sqlite"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(told.first().contains(aside.first())) << told.first().toStdString();
    EXPECT_EQ(VellTest::readFile(folder.filePath(aside.first())), damaged);
    // Its log went with it: a log is never read into another file than its own.
    EXPECT_EQ(VellTest::readFile(folder.filePath(aside.first() + "-wal")), log);

    // The new file is empty and works, and opening it again tells nothing more.
    EXPECT_EQ(store.value()->noteCount().valueOr(-1), 0);
    ASSERT_TRUE(store.value()->createNote("x", std::nullopt, QUuid::createUuid(), SyncTest::at(1)).ok());
    store = {Failure{}};
    auto again = LocalStore::open(path, [&told](const QString &message) { told << message; });
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->noteCount().valueOr(0), 1);
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(told.size(), 1);
}

// A file whose header is sound but some of whose pages are not opens, and fails once a read
// reaches them: a check of every page confirms it, and the next opening sets the whole file aside
// and starts a new one that holds the note not yet sent.
TEST(LocalStoreFile, DamagedPagesFoundWhileRunningSetTheFileAsideAtTheNextOpening)
{
    const QString path = freshPath();
    {
        auto store = LocalStore::open(path).value();
        ASSERT_TRUE(store->createNote("# Unsent\nwritten here only", QStringLiteral("Unsent.md"), QUuid::createUuid(),
                                      SyncTest::at(1)));
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(store->createNote(QStringLiteral("# Sent %1\n").arg(i) + QString(1500, u'x'), std::nullopt,
                                          QUuid::createUuid(), SyncTest::at(2)));
        ASSERT_TRUE(store->writer()->write([](Database &db) -> Result<void> {
            auto done = db.execute("UPDATE note SET needsUpload = 0, systemFields = x'00', baseHash = contentHash "
                                   "WHERE title LIKE 'Sent%'");
            return done ? Result<void>() : Result<void>::failure(done.error());
        }));
    }
    ASSERT_FALSE(QFileInfo::exists(path + "-wal")) << "everything is in the file itself";
    // Pages of the second half of the file become noise; the first page and the schema stay.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        ASSERT_GT(pages, 40);
        for (qint64 page = pages / 2; page < pages - 2; ++page) {
            file.seek(page * 4096);
            file.write(QByteArray(4096, '\x5a'));
        }
    }
    QStringList told;
    auto damaged = LocalStore::open(path, [&told](const QString &message) { told << message; });
    ASSERT_TRUE(damaged.ok()) << "its header and schema can be read";
    int noticed = 0;
    damaged.value()->setDamageObserver([&noticed] { ++noticed; });
    EXPECT_FALSE(damaged.value()->allNotes().ok());
    EXPECT_FALSE(damaged.value()->allNotes().ok());
    EXPECT_TRUE(QFileInfo::exists(LocalStore::damageMarkPath(path)));
    ASSERT_TRUE(VellTest::waitFor([&] { return noticed > 0; }));
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(noticed, 1) << "told once";
    damaged = {Failure{}};

    auto fresh = LocalStore::open(path, [&told](const QString &message) { told << message; });
    ASSERT_TRUE(fresh.ok()) << fresh.error().toStdString();
    ASSERT_TRUE(VellTest::waitFor([&] { return !told.isEmpty(); }));
    EXPECT_TRUE(told.first().contains("kept as a new note")) << told.first().toStdString();
    const QStringList aside = QFileInfo(path).dir().entryList({"Synced.corrupt-*.sqlite"}, QDir::Files);
    EXPECT_EQ(aside.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(LocalStore::damageMarkPath(path)));
    const QList<StoredNote> notes = fresh.value()->allNotes().value();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].body, QStringLiteral("# Unsent\nwritten here only"));
    EXPECT_TRUE(notes[0].needsUpload);
    EXPECT_EQ(notes[0].relPath, QStringLiteral("Unsent.md"));
}

TEST(LocalStoreFile, OnlyARegularFileIsOpened)
{
    // A link to another database is refused, and what it points to stays untouched.
    const QString target = freshPath(QStringLiteral("other.sqlite"));
    ASSERT_TRUE(LocalStore::open(target).ok());
    const QByteArray before = VellTest::readFile(target);
    const QString link = QFileInfo(target).absolutePath() + "/Synced.sqlite";
    ASSERT_TRUE(QFile::link(target, link));

    QStringList told;
    auto store = LocalStore::open(link, [&told](const QString &message) { told << message; });
    EXPECT_FALSE(store.ok());
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(VellTest::readFile(target), before);

    // A folder in the file's place is no database either, and is left as it is.
    const QString folder = freshPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(LocalStore::open(folder).ok());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(LocalStoreFile, StoresInMemoryStartEmptyAndShareNothing)
{
    auto a = SyncTest::memoryStore();
    auto b = SyncTest::memoryStore();
    ASSERT_TRUE(a->createNote("only in a", std::nullopt, QUuid::createUuid(), SyncTest::at(5)).ok());
    EXPECT_EQ(a->noteCount().valueOr(0), 1);
    EXPECT_EQ(b->noteCount().valueOr(-1), 0);
    EXPECT_TRUE(a->writer()->path().isEmpty());
}

TEST(LocalStoreFile, TheFullTextIndexFollowsEveryChangeOfANote)
{
    auto store = SyncTest::memoryStore();
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(store->createNote("# Garden\n\ntulips and roses", std::nullopt, id, SyncTest::at(10)).ok());
    const auto titles = [&](const QString &text) {
        QStringList out;
        for (const NoteListRow &row : store->search(text, 10).valueOr({}))
            out << row.title;
        return out;
    };
    EXPECT_EQ(titles("tulip"), QStringList{"Garden"});

    ASSERT_TRUE(store->updateBody(id, "# Kitchen\n\nonions", SyncTest::at(20), 0).ok());
    EXPECT_TRUE(titles("tulip").isEmpty());
    EXPECT_TRUE(titles("garden").isEmpty());
    EXPECT_EQ(titles("onion"), QStringList{"Kitchen"});
    // A change of the row that leaves its text alone (as a send's answer makes) keeps the index.
    ASSERT_TRUE(store->writer()
                    ->write([](Database &db) {
                        return db.execute("UPDATE note SET needsUpload = 0, systemFields = x'01', baseBody = body");
                    })
                    .ok());
    EXPECT_EQ(titles("onion"), QStringList{"Kitchen"});

    ASSERT_TRUE(store->deleteNote(id).ok());
    EXPECT_TRUE(titles("onion").isEmpty());
    // The index holds nothing of the note any more (FTS5 checks an external index against its table).
    auto checked = store->writer()->write(
        [](Database &db) { return db.execute("INSERT INTO noteSearch(noteSearch) VALUES ('integrity-check')"); });
    EXPECT_TRUE(checked.ok()) << checked.error().toStdString();
}

// Statements are prepared once per connection and kept: one that runs again inside its own rows,
// or after it failed, still answers as a new one would.
TEST(LocalStoreFile, KeptStatementsRunInsideTheirOwnRowsAndAfterAFailure)
{
    auto store = SyncTest::memoryStore();
    const QByteArray insert = "INSERT INTO setting (key, value, modifiedAt) VALUES (?, ?, 0)";
    const QByteArray values = "SELECT value FROM setting WHERE key >= ? ORDER BY key";
    const auto done = store->writer()->write([&](Database &db) -> Result<void> {
        for (const char *key : {"a", "b", "c"})
            if (auto made = db.execute(insert, {QString::fromLatin1(key), QString::fromLatin1(key).toUpper()}); !made)
                return Failure{made.error()};
        // The same key again breaks the table's key: the statement fails and is kept all the same.
        if (db.execute(insert, {QStringLiteral("a"), QStringLiteral("again")}).ok())
            return Failure{QStringLiteral("a second row with one key was stored")};
        QStringList pairs;
        auto outer = db.query(values, {QStringLiteral("a")}, [&](const SqliteStatement &row) {
            const QString first = row.text(0);
            // The same statement inside its own rows, with its own value.
            auto inner = db.query(values, {QStringLiteral("c")}, [&](const SqliteStatement &st) {
                pairs << first + st.text(0);
                return true;
            });
            return inner.ok();
        });
        if (!outer)
            return outer;
        if (pairs != QStringList{"AC", "BC", "CC"})
            return Failure{pairs.join(u',')};
        return {};
    });
    EXPECT_TRUE(done.ok()) << done.error().toStdString();
    EXPECT_EQ(store->writer()->read([&](Database &db) { return db.integer("SELECT count(*) FROM setting"); }).value(),
              3);
}

TEST(LocalStoreFile, ACopyOpensInTheSqliteTool)
{
    const QString path = freshPath();
    auto store = LocalStore::open(path).value();
    ASSERT_TRUE(store->createNote("# Copied\n\ntext", std::nullopt, QUuid::createUuid(), SyncTest::at(10)).ok());
    const QString copy = QFileInfo(path).absolutePath() + "/backups/later/copy.sqlite";
    ASSERT_TRUE(store->backup(copy).ok());
    EXPECT_EQ(sqliteTool(copy, "PRAGMA integrity_check; SELECT title FROM note"), "ok\nCopied\n");
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second copy replaces the first; nothing is left beside it.
    ASSERT_TRUE(store->createNote("# Second\n", std::nullopt, QUuid::createUuid(), SyncTest::at(11)).ok());
    ASSERT_TRUE(store->backup(copy).ok());
    EXPECT_EQ(sqliteTool(copy, "SELECT count(*) FROM note"), "2\n");
    EXPECT_EQ(QDir(QFileInfo(copy).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.sqlite"});

    // Never written through a link.
    const QString elsewhere = QFileInfo(path).absolutePath() + "/elsewhere.txt";
    VellTest::writeFile(elsewhere, "keep me");
    const QString link = QFileInfo(path).absolutePath() + "/link.sqlite";
    ASSERT_TRUE(QFile::link(elsewhere, link));
    EXPECT_FALSE(store->backup(link).ok());
    EXPECT_EQ(VellTest::readFile(elsewhere), "keep me");

    // An in-memory store copies just the same.
    auto memory = SyncTest::memoryStore();
    ASSERT_TRUE(memory->createNote("# In memory\n", std::nullopt, QUuid::createUuid(), SyncTest::at(1)).ok());
    const QString memoryCopy = QFileInfo(path).absolutePath() + "/memory.sqlite";
    ASSERT_TRUE(memory->backup(memoryCopy).ok());
    EXPECT_EQ(sqliteTool(memoryCopy, "SELECT title FROM note"), "In memory\n");
}
