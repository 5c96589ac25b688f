#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Result.h"
#include "search/IndexRows.h"

struct sqlite3;
class WorkerThread;

// The full-text index of note texts: one FTS5 table in its own SQLite file, shared by every
// library (each row names its library). Reads may come from any thread at once; updates of one
// index must be issued one at a time (the store runs them on SearchIndexQueue).
class SearchIndex
{
public:
    struct Doc
    {
        QString key;
        QString stamp;
        QString name;
        QString body;
    };

    struct Entry
    {
        QString key;
        QString stamp;
        QString name;
        // Called at most once per update, only when the entry is written. A large update loads a
        // slice of texts at once on worker threads, so the function must be safe to call from any
        // thread.
        std::function<std::optional<QString>()> body;
        // The text already in UTF-8, when the caller holds it so: written as it is, body unused.
        std::optional<QByteArray> utf8 = std::nullopt;
    };

    struct Hit
    {
        QString key;
        double rank = 0; // bm25: lower (more negative) is better
        QString snippet;
        qint64 rowid = -1; // the row the key was found in
    };

    // The library's keys as of one state of the table: each one's stamp and row, and whether no
    // key has more than one row (then a hit's row names its key).
    struct Indexed
    {
        IndexRows rows;
        bool keysUnique = true;
        // The key's row when the index holds it with this stamp; -1 otherwise.
        qint64 currentRow(const QString &key, const QString &stamp) const { return rows.currentRow(key, stamp); }
        // Whether both were taken from the same state of the library's rows.
        bool isSharedWith(const Indexed &other) const { return rows.isSharedWith(other.rows); }
    };

    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    // "SearchIndex.sqlite" in the application's own folder.
    static QString defaultURL();

    static Result<std::shared_ptr<SearchIndex>> open(const QString &path);
    // Opens the file without reading it: the first use, or prepared(), reads and sets it up. For a
    // caller on the main thread, which hands prepared() to a worker: after a run that quit before
    // the log of a large update was copied, the first read of the file takes in the whole log.
    static Result<std::shared_ptr<SearchIndex>> openUnprepared(const QString &path);
    // Sets the file up once (its log mode, its tables); every later call returns what that gave.
    Result<void> prepared();
    static Result<std::shared_ptr<SearchIndex>> openInMemory();

    // Loads the index pages so that the first typed search doesn't pay for it.
    void warmUp();

    // While stopped (the application is quitting), every index of the process leaves an update
    // at the next slice, so that a quit never waits for a whole library to be indexed. What was
    // committed stays; the next update compares stamps and writes the rest.
    static void setWritesStopped(bool stopped);

    QList<Hit> search(const QString &text, const QString &library, int limit, int snippetCount);
    QHash<QString, QString> indexedStamps(const QString &library);
    Indexed indexed(const QString &library);
    QHash<QString, QString> snippets(const QString &text, const QString &library, const QStringList &keys);

    // Brings the library's rows in line with the entries; returns removed + written.
    Result<int> update(const QString &library, const QList<Entry> &entries, int batch);
    Result<int> update(const QString &library, const QList<Doc> &docs);
    // Writes the entries whose stamp the index doesn't hold and removes the given keys, leaving
    // every other row of the library as it is: for a caller that knows which notes changed.
    // Returns removed + written.
    Result<int> amend(const QString &library, const QList<Entry> &entries, const QStringList &removed, int batch);
    Result<void> forget(const QString &library);
    // A large update given in slices (a folder's first read, as it is read): between the two, the
    // slices are written as one large update is, and merged once at the end.
    void beginBulk();
    void endBulk();

    // Returns once the log of the last large update has been copied into the database file.
    void waitForCheckpoint();

    // The MATCH value for a typed text: every token as a quoted prefix term; empty when none.
    static QString queryExpression(const QString &text);

private:
    SearchIndex() = default;

    class Connection;
    Result<void> migrate();
    // What the table holds for one library. The row ids let deletes and excerpts go straight to
    // a row: the unindexed columns can only be matched by reading every stored row.
    // The token count of each row is kept too: ranking reads it for every matching row, and the
    // database would answer that with one lookup per row.
    using Rows = IndexRows;
    static std::optional<QHash<qint64, QString>> excerpts(sqlite3 *db, const QString &expr,
                                                          const QList<qint64> &rowids);
    Result<Rows> rowsOf(const QString &library);
    void storeRows(const QString &library, const Rows &rows);
    // What an update writes: the entries whose stamp differs from the stored one, the rows they
    // replace, and the rows of notes that are gone.
    struct Changes
    {
        QList<const Entry *> changed;
        QHash<QString, qint64> replaced;
        QHash<QString, qint64> gone;
    };
    // Keys the entries don't offer leave the index: every other indexed key of the library, or
    // only those in `removed` when it is given.
    Result<Changes> changesFor(const QString &library, const QList<Entry> &entries, const QStringList *removed);
    // Removes the gone rows, then writes the changed entries in place of their earlier rows.
    Result<int> write(const QString &library, const Changes &changes, int batch);

    // Hands out a reader connection (the writer itself for an in-memory index) for one read.
    template<class Work>
    auto read(Work &&work);
    // A large update leaves the database's log as large as everything it wrote; copying it into
    // the database waits for the disk, so it happens beside the queue instead of on it. Only one
    // copy runs at a time.
    void checkpointInBackground();
    QList<Hit> rankedHits(Connection &c, const QString &expr, const Rows &rows, int limit, int snippetCount);

    void finishBulk(Connection &c);

    QString m_path; // empty for in-memory
    bool m_bulkSession = false; // guarded by m_writerLock
    std::unique_ptr<Connection> m_writer;
    QMutex m_writerLock;
    QMutex m_poolLock;
    std::vector<std::unique_ptr<Connection>> m_readers; // idle readers

    QMutex m_lock; // guards m_rows only
    QHash<QString, Rows> m_rows;

    QMutex m_prepareLock; // guards m_preparation
    std::optional<Result<void>> m_preparation;

    QMutex m_checkpointLock; // guards m_checkpointer
    std::unique_ptr<WorkerThread> m_checkpointer;
};
