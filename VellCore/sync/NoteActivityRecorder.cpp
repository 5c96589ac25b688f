/*
 * Turns the line changes sync reports for shared notes into rows of noteChange and announces them.
 * install hands `record` to SyncActivity; `record` runs inside the open write, compares the two
 * texts, settles the author, folds the lines into the note's newest row or starts another, saves
 * it and posts it after the commit. Each kind of line is stored as one text joined by newlines,
 * which mergeLines takes apart and rebuilds. installPeople covers the reading side: it gives
 * NoteActivity functions that ask the controller for folders and `changes` for rows.
 */
#include "sync/NoteActivityRecorder.h"

#include "agents/log/NoteActivity.h"
#include "notes/LineChanges.h"
#include "platform/Clock.h"
#include "sync/Database.h"
#include "sync/DatabaseWriter.h"
#include "sync/LocalStore.h"
#include "sync/People.h"
#include "sync/RowReader.h"
#include "sync/SqlValue.h"
#include "sync/SyncController.h"

namespace {

// The row form of NoteChange, which the note model keeps free of the database.
struct RecorderRow
{
    static NoteChange fromRow(RowReader &row)
    {
        NoteChange c;
        c.id = row.optionalInteger("id");
        c.noteID = row.uuid("noteID");
        c.relPath = row.text("relPath");
        c.zone = row.text("zone");
        c.author = row.text("author");
        c.at = row.date("at");
        c.added = row.text("added");
        c.completed = row.text("completed");
        c.reopened = row.text("reopened");
        c.edited = row.text("edited");
        c.removed = row.text("removed");
        c.mine = row.flag("mine");
        return c;
    }
};

// The order must match both recorderKInsert and the UPDATE in `record`, which bind by position.
// The id is left out; the UPDATE appends it as the twelfth value.
SqlValues recorderFields(const NoteChange &c)
{
    return {SqlRow::uuidText(c.noteID),
            c.relPath,
            c.zone,
            c.author,
            SqlRow::seconds(c.at),
            c.added,
            c.completed,
            c.reopened,
            c.edited,
            c.removed,
            SqlRow::flag(c.mine)};
}

const QByteArray recorderKInsert
    = "INSERT INTO noteChange (noteID, relPath, zone, author, at, added, completed, reopened, "
      "edited, removed, mine) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The keys not found in `among`, in their old order.
QStringList recorderWithout(const QStringList &keys, const QStringList &among)
{
    QStringList out;
    for (const QString &k : keys) {
        if (!among.contains(k))
            out.append(k);
    }
    return out;
}

Result<QList<NoteChange>> recorderFetchChanges(Database &db, const QByteArray &sql, const SqlValues &values)
{
    QList<NoteChange> out;
    QString failure;
    std::optional<RowReader> reader;
    auto done = db.query(sql, values, [&](const SqliteStatement &st) {
        // The statement is only at hand inside the callback, so the reader is made on the first
        // row and reused, with nextRow called before each row's fields are read.
        if (!reader)
            reader.emplace(st);
        reader->nextRow();
        NoteChange change = RecorderRow::fromRow(*reader);
        // The field reads in fromRow report nothing themselves, so this one check covers the whole
        // row. The callback can only say whether to go on, hence the message kept outside it.
        if (reader->failed()) {
            failure = QStringLiteral("A row of noteChange can't be read: ") + reader->error();
            return false;
        }
        out.append(std::move(change));
        return true;
    });
    if (!done)
        return Failure{done.error()};
    // Stopping at a bad row doesn't fail the query; without this check the rows read so far would
    // pass for the full list.
    if (!failure.isEmpty())
        return Failure{failure};
    return out;
}

Result<void> recorderFailed(const QString &error)
{
    return Result<void>::failure(error);
}

} // namespace

void NoteActivityRecorder::install()
{
    // Made here, on the thread that installs, before a writer thread can be the first to ask.
    (void)NoteActivity::shared();
    SyncActivity::setRecorder(&NoteActivityRecorder::record);
}

void NoteActivityRecorder::mergeLines(QString &field, const QStringList &adding, const QStringList &removing)
{
    // Splitting an empty string would give one empty line, which would then stay in the field as
    // an entry.
    QStringList lines = field.isEmpty() ? QStringList() : field.split(u'\n');
    // Removing comes first, so a line in both lists ends up present. The field "a\nb" with
    // `adding` {b, c} and `removing` {a} becomes "b\nc".
    lines.removeIf([&removing](const QString &line) { return removing.contains(line); });
    for (const QString &key : adding) {
        if (!lines.contains(key))
            lines.append(key);
    }
    field = lines.join(u'\n');
}

Result<void> NoteActivityRecorder::record(const SyncActivity::Change &change, Database &db)
{
    // A change outside any zone, or one by nobody known that isn't the user's own, leaves no row.
    // Past this point `by` can be missing only when `mine` is set.
    if (change.zone.isEmpty() || (!change.by && !change.mine))
        return {};
    const QString noteID = SqlRow::uuidText(change.noteID);
    // The rows hold lines of the note in plain text, so they go as soon as its body is locked.
    if (LocalStore::isLockedBody(change.after)) {
        auto dropped = db.execute("DELETE FROM noteChange WHERE noteID = ?", {noteID});
        return dropped ? Result<void>() : recorderFailed(dropped.error());
    }
    // The note was just unlocked: there are no earlier lines to compare with, and the whole text
    // would look new.
    if (LocalStore::isLockedBody(change.before))
        return {};

    bool mine = change.mine || change.by == defaultOwner;
    if (!mine) {
        auto me = People::me(db);
        if (!me)
            return recorderFailed(me.error());
        mine = me->contains(change.by.value_or(QString()));
    }
    // Texts that differ in no line LineChanges reports end here, before anything is written.
    const LineChanges lines(change.before, change.after);
    if (lines.isEmpty())
        return {};

    QString author = you;
    if (!mine) {
        // A name that came with the change is learnt before the names are looked up, so the lookup
        // can already find it. The looked-up name wins, then the one in the change, then
        // `someone`.
        if (change.by && change.byName && !change.byName->isEmpty()) {
            if (auto learnt = People::learnName(*change.byName, *change.by, db); !learnt)
                return learnt;
        }
        auto names = People::names(db);
        if (!names)
            return recorderFailed(names.error());
        const auto known = names->constFind(change.by.value_or(QString()));
        author = known != names->constEnd() ? *known : change.byName.value_or(someone);
    }

    // One reading of the clock serves the pruning, the merge window and the row's time.
    const QDateTime now = Clock::now();
    if (auto pruned = db.execute("DELETE FROM noteChange WHERE at < ?", {SqlRow::seconds(now) - retentionSeconds});
        !pruned)
        return recorderFailed(pruned.error());
    // Only the newest row can be continued, so another author's change ends a stretch: A, then B,
    // then A within five minutes makes three rows.
    auto newest
        = recorderFetchChanges(db, "SELECT * FROM noteChange WHERE noteID = ? ORDER BY at DESC LIMIT 1", {noteID});
    if (!newest)
        return recorderFailed(newest.error());

    NoteChange row;
    const NoteChange *last = newest->isEmpty() ? nullptr : &newest->first();
    // The gap is measured from the row's `at`, which each fold moves to now, so a stretch can
    // outlast the window: changes at 0, 500 and 1000 seconds share one row, while a pause of 600
    // starts a new one.
    if (last && last->author == author && last->mine == mine
        && double(last->at.msecsTo(now)) / 1000.0 < mergeWindowSeconds) {
        // The copy keeps its id, which later picks the UPDATE over the INSERT.
        row = *last;
    } else {
        row.noteID = change.noteID;
        row.relPath = change.relPath;
        row.zone = change.zone;
        row.author = author;
        row.at = now;
        row.mine = mine;
    }

    // A line ticked and unticked again within the stretch is back where it was.
    const QStringList completing = recorderWithout(lines.completed, row.reopenedLines());
    // Both filters must read the row before the merges change it. If the row has "milk" as
    // completed and this change reopens it, `reopening` leaves it out and the next merge takes it
    // from `completed`, so neither list keeps it.
    const QStringList reopening = recorderWithout(lines.reopened, row.completedLines());
    mergeLines(row.completed, completing, lines.reopened);
    mergeLines(row.reopened, reopening, lines.completed);
    mergeLines(row.added, lines.added, lines.removed);
    mergeLines(row.edited, lines.edited, {});
    // A line this change both removes and adds is still in the note, so it isn't listed as
    // removed.
    mergeLines(row.removed, recorderWithout(lines.removed, lines.added), {});
    row.at = now;
    // A folded row takes the note's latest path, so a lookup by the current path finds it.
    row.relPath = change.relPath;

    // Ticks that cancel out can leave nothing to tell. A stored row is then deleted, a new one
    // never saved, and nothing is posted.
    if (row.isEmpty()) {
        if (row.id) {
            if (auto deleted = db.execute("DELETE FROM noteChange WHERE id = ?", {*row.id}); !deleted)
                return recorderFailed(deleted.error());
        }
        return {};
    }
    if (row.id) {
        SqlValues values = recorderFields(row);
        values.append(*row.id);
        auto updated = db.execute("UPDATE noteChange SET noteID = ?, relPath = ?, zone = ?, author = ?, at = ?, "
                                  "added = ?, completed = ?, reopened = ?, edited = ?, removed = ?, mine = ? "
                                  "WHERE id = ?",
                                  values);
        if (!updated)
            return recorderFailed(updated.error());
        if (updated.value() == 0)
            row.id.reset(); // gone meanwhile: inserted again below
    }
    if (!row.id) {
        if (auto inserted = db.execute(recorderKInsert, recorderFields(row)); !inserted)
            return recorderFailed(inserted.error());
        // SQLite keeps this value per connection, so it must be asked here, before another insert
        // on `db`.
        auto id = db.integer("SELECT last_insert_rowid()");
        if (!id)
            return recorderFailed(id.error());
        row.id = id.value();
    }
    // Captured by value, since the local row is gone by the time the commit runs this. Waiting for
    // the commit means whoever hears of the row can already read it.
    db.afterCommit([row] { NoteActivity::post(row); });
    return {};
}

void NoteActivityRecorder::installPeople(SyncController &controller)
{
    // The functions below keep this bare pointer, so the controller must outlive their use. They
    // ask it at each call and so follow later changes of folder or store.
    SyncController *c = &controller;
    NoteActivity::setPeople({[c] { return c->mirroredFolder(); },
                             [c] {
                                 QStringList mounts;
                                 for (const SharedFolder &folder : c->sharedFolders())
                                     mounts.append(folder.mount);
                                 return mounts;
                             },
                             [c](const std::optional<QUuid> &id, const QString &relPath) {
                                 // Holding the shared pointer keeps the store alive during the
                                 // read, even if the controller lets go of it.
                                 const std::shared_ptr<LocalStore> store = c->store();
                                 return store ? changes(id, relPath, *store) : QList<NoteChange>();
                             }});
    // The shared folders come from the database after the first note is shown, and change when a
    // folder is shared or left: what shows people's changes (the Changes button, the line marks)
    // reloads then, as it does for new rows.
    const auto folders = [c] {
        std::pair<std::optional<QString>, QStringList> now{c->mirroredFolder(), {}};
        for (const SharedFolder &folder : c->sharedFolders())
            now.second.append(folder.mount);
        return now;
    };
    // Starts with the present folders, so a `changed` signal that leaves the mirrored folder and
    // the mounts as they are announces nothing. It is shared because the slot must update it
    // between calls.
    auto shown = std::make_shared<std::pair<std::optional<QString>, QStringList>>(folders());
    QObject::connect(c, &SyncController::changed, &NoteActivity::shared(), [folders, shown] {
        auto now = folders();
        if (now == *shown)
            return;
        *shown = std::move(now);
        emit NoteActivity::shared().didChange();
    });
}

QList<NoteChange> NoteActivityRecorder::changes(const std::optional<QUuid> &noteID,
                                                const std::optional<QString> &relPath, LocalStore &store)
{
    // With neither, the WHERE below would have no condition and the SQL would be invalid.
    if (!noteID && !relPath)
        return {};
    QByteArray condition;
    SqlValues values;
    if (noteID) {
        condition = "noteID = ?";
        values.append(SqlRow::uuidText(*noteID));
    }
    if (relPath) {
        // Joined with OR, so rows recorded under an earlier path are still found by id.
        condition += condition.isEmpty() ? "relPath = ?" : " OR relPath = ?";
        values.append(*relPath);
    }
    auto rows = store.writer()->read([&](Database &db) {
        return recorderFetchChanges(db, "SELECT * FROM noteChange WHERE " + condition + " ORDER BY at DESC", values);
    });
    return rows ? rows.value() : QList<NoteChange>();
}
