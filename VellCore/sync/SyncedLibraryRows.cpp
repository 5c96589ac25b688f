/*
 * Puts a LocalStore behind the SyncedLibrary::Rows interface, so that a NoteStore can work on the
 * sync database, and fills that database with sample notes. Lists of notes travel as signatures,
 * which carry path, content hash, dates and flags but no body; bodies are read apart. Changes are
 * handed to the LocalStore, and a watch on the note and noteMeta tables reads all signatures again
 * and passes on the new list.
 */
#include "sync/SyncedLibraryRows.h"

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "search/SqliteStatement.h"
#include "store/NoteStore.h"
#include "sync/Database.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/RowReader.h"
#include "sync/SyncController.h"
#include "sync/SyncLog.h"

namespace {

// The left join keeps notes that have no noteMeta row, and COALESCE reads their flags as 0.
// allSignatures reads these columns by position and SignatureRow by name, so a change here touches
// both. signature() appends a WHERE to this text, so it must end where a WHERE may follow.
const QByteArray kSignatureQuery = "SELECT n.id, n.relPath, n.contentHash, n.isTrashed, n.createdAt, n.modifiedAt,\n"
                                   "       COALESCE(m.pinned, 0) AS pinned, COALESCE(m.favorite, 0) AS favorite\n"
                                   "FROM note n LEFT JOIN noteMeta m ON m.noteID = n.id";

struct SignatureRow
{
    SyncedLibrary::Signature value;
    static constexpr const char *databaseTableName = "note";
    static SignatureRow fromRow(RowReader &row)
    {
        return {{row.uuid("id"), row.text("relPath"), row.text("contentHash"), row.flag("isTrashed"),
                 row.date("createdAt"), row.date("modifiedAt"), row.flag("pinned"), row.flag("favorite")}};
    }
};

// A row's id without making a text of it first.
QUuid idAt(const SqliteStatement &st, int column)
{
    // The view copies nothing, so the id is parsed while the statement still stands on this row.
    // Text that is no UUID gives a null id, which both callers test for.
    return QUuid::fromString(QLatin1StringView(reinterpret_cast<const char *>(st.blob(column)), st.bytes(column)));
}

// Read after every change of the notes, so by column position, in the query's own order.
Result<QList<SyncedLibrary::Signature>> allSignatures(Database &db)
{
    QList<SyncedLibrary::Signature> out;
    // The row callback can only say whether to go on, so this flag carries the reason for stopping
    // out of the query.
    bool bad = false;
    Result<void> done = db.query(kSignatureQuery, {}, [&](const SqliteStatement &st) {
        SyncedLibrary::Signature s{idAt(st, 0),
                                   st.text(1),
                                   st.text(2),
                                   st.integer(3) != 0,
                                   SqlRow::date(st.real(4)),
                                   SqlRow::date(st.real(5)),
                                   st.integer(6) != 0,
                                   st.integer(7) != 0};
        // One unreadable row fails the whole list; leaving it out would make the note look deleted
        // to whoever compares lists. Empty text is accepted, only NULL is not.
        if (s.id.isNull() || st.isNull(1) || st.isNull(2)) {
            bad = true;
            return false;
        }
        out.append(std::move(s));
        return true;
    });
    if (!done)
        return Failure{done.error()};
    if (bad)
        return Failure{QStringLiteral("A row of note can't be read.")};
    return out;
}

class LocalStoreRows final : public SyncedLibrary::Rows
{
public:
    explicit LocalStoreRows(std::shared_ptr<LocalStore> store) : m_store(std::move(store)) { }

    Result<QList<SyncedLibrary::Signature>> signatures() override
    {
        return m_store->writer()->read([](Database &db) { return allSignatures(db); });
    }

    Result<std::optional<SyncedLibrary::Signature>> signature(const QUuid &id) override
    {
        auto row = m_store->writer()->read([&id](Database &db) {
            return db.fetchOne<SignatureRow>(kSignatureQuery + " WHERE n.id = ?", {SqlRow::uuidText(id)});
        });
        if (!row)
            return Failure{row.error()};
        // Three outcomes stay apart: a failed read is an error, an id without a row is a success
        // holding none, and a found row is a success holding its signature.
        if (!*row)
            return std::optional<SyncedLibrary::Signature>();
        return std::optional<SyncedLibrary::Signature>((*row)->value);
    }

    Result<void> readBodies(const std::optional<QList<QUuid>> &ids,
                            const std::function<void(const QUuid &, const QString &)> &each) override
    {
        QByteArray sql = "SELECT id, body FROM note";
        SqlValues bound;
        if (ids) {
            // No list at all means every note, but an empty list means no note, so it ends here
            // before the query without a WHERE could run.
            if (ids->isEmpty())
                return {};
            QByteArrayList marks;
            // One mark and one bound value for each id, in the same order: three ids give "WHERE
            // id IN (?,?,?)".
            for (const QUuid &id : *ids) {
                marks << "?";
                bound.append(SqlRow::uuidText(id));
            }
            sql += " WHERE id IN (" + marks.join(',') + ")";
        }
        return m_store->writer()->read([&](Database &db) -> Result<void> {
            return db.query(sql, bound, [&](const SqliteStatement &st) {
                const QUuid id = idAt(st, 0);
                // Unlike allSignatures, this passes over a row with an unreadable id or a NULL
                // body and goes on. An id without a row gets no call either, so a caller can't
                // count on one call for each id it asked for.
                if (!id.isNull() && !st.isNull(1))
                    each(id, st.text(1));
                return true;
            });
        });
    }

    std::optional<QString> body(const QUuid &id) override
    {
        auto text = m_store->body(id);
        // A failed read looks like a missing body here; storedBody keeps the error for callers
        // that must tell the two apart.
        return text ? *text : std::nullopt;
    }

    Result<std::optional<QString>> storedBody(const QUuid &id) override { return m_store->body(id); }

    Result<void> insert(const SyncedLibrary::NewRow &row) override
    {
        auto made = m_store->createNote(row.body, row.relPath, row.id, row.createdAt, row.modifiedAt);
        return made ? Result<void>() : Result<void>::failure(made.error());
    }

    Result<void> updateBody(const QUuid &id, const QString &body, const QDateTime &modifiedAt,
                            double versionInterval) override
    {
        return m_store->updateBody(id, body, modifiedAt, versionInterval);
    }
    Result<void> move(const QUuid &id, const QString &relPath, const QDateTime &at) override
    {
        return m_store->move(id, relPath, at);
    }
    Result<void> setTrashed(const QUuid &id, bool trashed, const QDateTime &at) override
    {
        return m_store->setTrashed(id, trashed, at);
    }
    Result<void> setPinned(const QUuid &id, bool pinned, const QDateTime &at) override
    {
        return m_store->setPinned(id, pinned, at);
    }
    Result<void> setFavorite(const QUuid &id, bool favorite, const QDateTime &at) override
    {
        return m_store->setFavorite(id, favorite, at);
    }
    Result<void> deleteNote(const QUuid &id) override { return m_store->deleteNote(id); }

    QString defaultRelPath(const QString &body, const QString &folder) const override
    {
        return LocalStore::defaultRelPath(body, folder);
    }

    std::shared_ptr<void> observe(std::function<void(const QList<SyncedLibrary::Signature> &)> onChange,
                                  std::function<void(const QString &)> onError) override
    {
        // Held weakly by the callback, so the watch alone doesn't keep the store alive. A call
        // that comes after the store is gone does nothing.
        const std::weak_ptr<LocalStore> store = m_store;
        return m_store->watchTables({QStringLiteral("note"), QStringLiteral("noteMeta")},
                                    [store, onChange = std::move(onChange), onError = std::move(onError)] {
                                        const auto held = store.lock();
                                        if (!held)
                                            return;
                                        // The whole list is read anew after a change, not just the
                                        // changed rows. If that fails, only onError is called, so
                                        // an error is never taken for an empty library.
                                        auto rows
                                            = held->writer()->read([](Database &db) { return allSignatures(db); });
                                        if (!rows)
                                            onError(rows.error());
                                        else
                                            onChange(*rows);
                                    });
    }

    void log(const QString &line) const override { syncLog(line); }

private:
    std::shared_ptr<LocalStore> m_store;
};

} // namespace

namespace SyncedLibraryRows {

std::shared_ptr<SyncedLibrary::Rows> over(std::shared_ptr<LocalStore> store)
{
    // A missing store gives null instead of an object whose methods would all dereference it.
    return store ? std::make_shared<LocalStoreRows>(std::move(store)) : nullptr;
}

void open(NoteStore &notes, std::shared_ptr<LocalStore> store)
{
    // Without a store of the caller's own, the shared controller's is used. If that is missing
    // too, openSynced is given null.
    if (!store)
        store = SyncController::shared().store();
    notes.openSynced(over(std::move(store)));
}

} // namespace SyncedLibraryRows

namespace {

const QString kGroceries = QStringLiteral(
    "# Groceries\n\n#shopping\n\n- [ ] bananas\n- [ ] 2 milk\n- [ ] sourdough bread\n- [ ] spinach\n- [ ] Harina "
    "PAN\n- [ ] toilet paper\n- [ ] cerveza\n- [ ] ice cream\n- [ ] Eier\n- [x] coffee");
const QString kRecipe = QStringLiteral(
    "# Pasta al limone\n\n#recipe\n\nServes 2\n\n## Ingredients\n- 200 g spaghetti\n- 1 lemon, zest and juice\n- 40 "
    "g butter\n- 50 g parmesan, finely grated\n- 1 clove garlic\n- 2 tbsp olive oil\n- a handful of basil\n- black "
    "pepper\n- salt\n\n## Steps\n"
    "1. Bring a large pot of well salted water to the boil and cook the spaghetti until just al dente.\n"
    "2. Meanwhile, zest the lemon and squeeze its juice; crush the garlic clove.\n"
    "3. Warm the olive oil and the garlic gently in a wide pan, then take the garlic out.\n"
    "4. Melt the butter in the pan, add the lemon zest and half the juice.\n"
    "5. Move the spaghetti into the pan with a cup of pasta water and toss over low heat.\n"
    "6. Take it off the heat, stir in the parmesan, the rest of the juice, basil, pepper and salt.\n"
    "7. Serve right away, with extra parmesan at the table.");

// The lengths of these lists are written out as % 6 and % 20 where they are indexed, so a list
// that gets shorter needs its divisor changed too.
const char *const kFolders[] = {"", "Work", "Work/Projects", "Personal", "Journal/2026", "Reading"};
const char *const kTopics[]
    = {"quiet",   "garden", "river", "ledger", "orbit",  "maple",  "signal", "harbor", "copper", "meadow",
       "lantern", "draft",  "atlas", "pepper", "summit", "velvet", "canvas", "timber", "echo",   "ember"};
const char *const kTags[] = {"work", "ideas", "reading", "home", "travel", "vell/tips"};

StoredNote sampleRow(const QString &body, const QString &relPath, const QDateTime &created, const QDateTime &modified)
{
    return LocalStore::newNoteRow(QUuid::createUuid(), relPath, body, created, modified);
}

QString topic(int i)
{
    // Wraps around after 20 words, so any index from 0 up will do; a negative one would fall
    // outside the list.
    return QString::fromLatin1(kTopics[i % 20]);
}

} // namespace

namespace SyncedLibraryRows {

// Tops the note table up instead of adding a fixed number: a table that already has count rows is
// left alone. On an empty table the two written-out notes and one conflict copy come on top of the
// numbered ones, so a count of 5 makes 2 + 5 + 1 = 8 rows.
Result<void> seedSamples(int count, LocalStore &store)
{
    const QDateTime now = Clock::now();
    return store.writer()->write([&](Database &db) -> Result<void> {
        const auto existing = db.integer("SELECT COUNT(*) FROM note");
        if (!existing)
            return Result<void>::failure(existing.error());
        const qint64 have = existing->value_or(0);
        if (have >= count)
            return {};
        if (have == 0) {
            for (const auto &[body, name] : {std::pair{kGroceries, QStringLiteral("Groceries.md")},
                                             std::pair{kRecipe, QStringLiteral("Pasta al limone.md")}})
                if (Result<void> done = Records::insert(db, sampleRow(body, name, now, now)); !done)
                    return done;
        }
        // Filled after the written-out notes are inserted, so their paths are in it as well. Paths
        // are kept in lower case, so that names differing only in case count as the same.
        QSet<QString> taken;
        if (Result<void> read = db.query("SELECT lower(relPath) AS path FROM note", {},
                                         [&](const SqliteStatement &st) {
                                             RowReader row(st);
                                             row.nextRow();
                                             taken.insert(row.text("path"));
                                             return true;
                                         });
            !read)
            return read;
        const auto place = [&](const QString &folder, const QString &name) {
            const QString path = SyncedLibrary::uniquePath(SyncedLibrary::join(folder, name), taken);
            // Entered at once, before the row exists, so the next call in this run already sees
            // the path as taken.
            taken.insert(path.toLower());
            return path;
        };
        // Numbering goes on from the rows already there, so a later run picks up higher numbers.
        // The count is below an int here, so the cast loses nothing.
        for (int i = int(have); i < count; ++i) {
            QString main = topic(i);
            main[0] = main[0].toUpper();
            const QString second = topic(7 * i + 3);
            const QString third = topic(3 * i);
            // For i = 2 the words are numbers 2 and 17, which makes "River timber 2". The number
            // at the end keeps titles apart when the words repeat. The welcome note appears only
            // when the table was empty, as only then does i start at 0.
            const QString title = i == 0 ? QStringLiteral("Welcome to the synced library")
                                         : main + u' ' + second + u' ' + QString::number(i);
            QString body = QStringLiteral("# ") + title + QStringLiteral("\n\nNotes about the ") + second + u' ' + third
                + QStringLiteral(" and what comes next. Written on ")
                + (i % 2 ? QStringLiteral("the phone") : QStringLiteral("the computer")) + QStringLiteral(".\n\n");
            if (i % 3 == 0)
                body += QStringLiteral("- [ ] Follow up on ") + second + QStringLiteral("\n- [x] Draft the outline\n");
            if (i == 0)
                body += QStringLiteral("- [ ] Water the plants @today @every(week)\n- [ ] Pay rent @due(2026-12-01) "
                                       "@every(month)\n- [ ] Plan the trip @today\n\t- [ ] Book flights\n\t- [x] "
                                       "Pick dates\n\t- [ ] Pack\n");
            // Since i is a multiple of 4 here, i % 6 is 0, 4 or 2, which picks "work", "travel" or
            // "reading".
            if (i % 4 == 0)
                body += QStringLiteral("\n#") + QString::fromLatin1(kTags[i % 6]) + u'\n';
            const QString folder = QString::fromLatin1(kFolders[i % 6]);
            QString name = LocalStore::relPath(title, QString(), QStringLiteral("md"));
            // A slash would open another folder; without one the folder comes from kFolders alone.
            name.replace(u'/', u'-');
            // Each note is 3700 seconds older than the one before, so no two numbered notes share
            // a date: note 10 lies 37000 seconds back, a little over ten hours. The LL keeps the
            // product in 64 bits, as an int would overflow from about note 580000 on.
            const QDateTime at = now.addSecs(-3700LL * i);
            StoredNote row = sampleRow(body, place(folder, name), at, at);
            if (Result<void> done = Records::insert(db, row); !done)
                return done;
            // Pins notes 1, 26, 51 and so on; the others get no noteMeta row, which the left join
            // in kSignatureQuery allows for.
            if (i % 25 == 1) {
                NoteMeta meta;
                meta.noteID = row.id;
                meta.pinned = true;
                meta.pinnedModifiedAt = at;
                // The favorite flag wasn't changed here, so its date is 1970 and any real change
                // of it counts as later.
                meta.favoriteModifiedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
                meta.needsUpload = true;
                if (Result<void> done = Records::insert(db, meta); !done)
                    return done;
            }
            // Makes a conflict pair: the copy lies in the same folder, has the same creation date
            // and one more line, and was changed 60 seconds after its original.
            if (i == 2) {
                const QString copyBody = body + QStringLiteral("\nEdited offline on the phone.\n");
                StoredNote copy
                    = sampleRow(copyBody, place(folder, title + QStringLiteral(" (conflict, Phone 15 Nov 19-40).md")),
                                at, at.addSecs(60));
                // The title keeps the colon of the time, while the file name above has "19-40", as
                // Windows allows no colon in file names.
                copy.title = title + QStringLiteral(" (conflict, Phone 15 Nov 19:40)");
                if (Result<void> done = Records::insert(db, copy); !done)
                    return done;
            }
        }
        return {};
    });
}

} // namespace SyncedLibraryRows
