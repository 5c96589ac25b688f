#include "search/SearchIndex.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <vector>

#include "platform/AppSupport.h"
#include "platform/CorePerf.h"

namespace {

// During a large update the table leaves the segments of each slice unmerged (merging them as
// they pile up would write the index several times over) and merges them all into one at the
// end, so that later edits don't pay for merging them bit by bit. A slice's words are kept in
// memory until its commit, so that each slice makes one segment instead of several, and a larger
// page cache saves reading those segments back for the merge (past 8 MB it bought no speed on a
// 10,000-note library, only memory at the moment the library costs the most). The log is copied
// into the database once at the end instead of every few megabytes, each copy waiting for the disk.
// kMergeAsUsual and kConnectionAsUsual restore the usual values; the copy itself runs on a thread
// of its own (see checkpointInBackground), so the log goes back to being copied as usual at once.
const char *const kBulkWriting = "PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=-8192; "
                                 "INSERT INTO doc(doc, rank) VALUES('automerge', 0); "
                                 "INSERT INTO doc(doc, rank) VALUES('crisismerge', 200); "
                                 "INSERT INTO doc(doc, rank) VALUES('hashsize', 8388608);";
const char *const kMergeAsUsual = "INSERT INTO doc(doc, rank) VALUES('automerge', 4); "
                                  "INSERT INTO doc(doc, rank) VALUES('crisismerge', 16); "
                                  "INSERT INTO doc(doc, rank) VALUES('hashsize', 1048576);";
// The bulk's page cache and the pages the merge read are handed back at once: the writer then
// idles with no more than the usual cache.
const char *const kConnectionAsUsual = "PRAGMA wal_autocheckpoint=1000; PRAGMA cache_size=-2000; PRAGMA shrink_memory;";

const char *const kWarmUp
    = "SELECT rowid, bm25(doc, 0, 0, 0, 8.0, 1.0) AS rank FROM doc WHERE doc MATCH ? ORDER BY rank LIMIT 200";

QString placeholders(qsizetype n)
{
    QString out;
    out.reserve(n * 2);
    for (qsizetype i = 0; i < n; ++i) {
        if (i)
            out += ',';
        out += '?';
    }
    return out;
}

// A prepared statement with bound values; finalised on destruction.
class Statement
{
public:
    Statement(sqlite3 *db, const QByteArray &sql) : m_db(db)
    {
        m_rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_index = 0;
    }
    Statement &bind(const QString &text) { return bind(text.toUtf8()); }
    Statement &bind(const QByteArray &utf8)
    {
        sqlite3_bind_text(m_stmt, ++m_index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(qint64 value)
    {
        sqlite3_bind_int64(m_stmt, ++m_index, value);
        return *this;
    }
    Statement &bindPointer(const void *pointer, const char *type)
    {
        sqlite3_bind_pointer(m_stmt, ++m_index, const_cast<void *>(pointer), type, nullptr);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return m_rc = sqlite3_step(m_stmt); }
    QString text(int column) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    const unsigned char *blob(int column) const
    {
        return static_cast<const unsigned char *>(sqlite3_column_blob(m_stmt, column));
    }
    int bytes(int column) const { return sqlite3_column_bytes(m_stmt, column); }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    int m_index = 0;
};

bool isTokenChar(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 0x80)
        return true;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// An update this large is a first build or a catch-up: merging the index's segments as they
// pile up would write the index several times over, so merging waits for the end.
constexpr qsizetype kBulkRows = 1000;
// Below this many texts a slice is loaded on the updating thread alone.
constexpr qsizetype kParallelTexts = 16;

// The threads that read the next slice's texts while one is written. Their own: the shared pool
// may be busy with a long task (a folder's first read) that the writer would wait behind.
QThreadPool &textPool()
{
    static QThreadPool pool;
    return pool;
}

const char *const kRowsPointer = "fm.dral.orlamere.search-rows";

// The tokens of one row: the sum of the per-column counts that the table keeps for each row,
// one varint (SQLite's big-endian form) per column.
int tokenTotal(const unsigned char *p, int n)
{
    qint64 total = 0;
    int i = 0;
    while (i < n) {
        quint64 value = 0;
        for (int length = 1;; ++length) {
            if (i >= n)
                return -1;
            const unsigned char c = p[i++];
            if (length == 9) {
                value = (value << 8) | c;
                break;
            }
            value = (value << 7) | (c & 0x7f);
            if (!(c & 0x80))
                break;
        }
        total += qint64(value);
    }
    return total > std::numeric_limits<int>::max() ? -1 : int(total);
}

// Per-query values of the ranking: kept by the table between the rows of one query.
struct RankData
{
    double averageLength = 0;
    std::vector<double> idf;
    std::vector<double> frequency;
};

int countRow(const Fts5ExtensionApi *, Fts5Context *, void *count)
{
    ++*static_cast<qint64 *>(count);
    return SQLITE_OK;
}

// note_rank(doc, rows, weight...): the table's own bm25 score (k1 1.2, b 0.75, the same inverse
// document frequencies over the whole table, lower is better), computed only for the rows in
// `rows` (a bound pointer to the library's rowid -> token count; NULL for any other row) and
// taking each row's length from there instead of asking the table for it row by row.
void noteRank(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    if (argc < 1) {
        sqlite3_result_error(ctx, "note_rank needs the rows of a library", -1);
        return;
    }
    const auto *rows = static_cast<const QHash<qint64, int> *>(sqlite3_value_pointer(argv[0], kRowsPointer));
    int tokens = -1;
    if (rows) {
        const auto it = rows->constFind(api->xRowid(fts));
        if (it == rows->constEnd()) {
            sqlite3_result_null(ctx);
            return;
        }
        tokens = *it;
    }
    auto *data = static_cast<RankData *>(api->xGetAuxdata(fts, 0));
    if (!data) {
        auto fresh = std::make_unique<RankData>();
        sqlite3_int64 rowCount = 0;
        sqlite3_int64 tokenCount = 0;
        int rc = api->xRowCount(fts, &rowCount);
        if (rc == SQLITE_OK)
            rc = api->xColumnTotalSize(fts, -1, &tokenCount);
        const int phrases = api->xPhraseCount(fts);
        fresh->averageLength = double(tokenCount) / double(rowCount);
        fresh->frequency.assign(size_t(std::max(phrases, 0)), 0.0);
        for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
            qint64 hits = 0;
            rc = api->xQueryPhrase(fts, i, &hits, countRow);
            // Floored so that a word in more than half the rows still counts a little.
            double idf = std::log((double(rowCount) - double(hits) + 0.5) / (double(hits) + 0.5));
            if (idf <= 0.0)
                idf = 1e-6;
            fresh->idf.push_back(idf);
        }
        if (rc == SQLITE_OK) {
            // From here the table owns the values, and frees them itself when it can't keep them.
            data = fresh.release();
            rc = api->xSetAuxdata(fts, data, [](void *p) { delete static_cast<RankData *>(p); });
        }
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
    }
    // Each phrase's instances are walked in place: the table's instance list merges every phrase's
    // positions into one sorted array per row first, which was most of the ranking's time. The sums
    // add the same weights in the same order.
    int rc = SQLITE_OK;
    for (size_t phrase = 0; rc == SQLITE_OK && phrase < data->frequency.size(); ++phrase) {
        double f = 0.0;
        Fts5PhraseIter it;
        int column = 0, offset = 0;
        rc = api->xPhraseFirst(fts, int(phrase), &it, &column, &offset);
        for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset))
            f += column + 1 < argc ? sqlite3_value_double(argv[column + 1]) : 1.0;
        data->frequency[phrase] = f;
    }
    if (rc == SQLITE_OK && tokens < 0)
        rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    const double length = double(tokens);
    double score = 0.0;
    for (size_t i = 0; i < data->idf.size(); ++i) {
        const double f = data->frequency[i];
        score += data->idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / data->averageLength)));
    }
    sqlite3_result_double(ctx, -1.0 * score);
}

bool registerRanking(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    return api && api->iVersion >= 2 && api->xCreateFunction(api, "note_rank", nullptr, noteRank, nullptr) == SQLITE_OK;
}

} // namespace

class SearchIndex::Connection
{
public:
    ~Connection() { sqlite3_close_v2(db); }

    static Result<std::unique_ptr<Connection>> open(const QString &path, bool readOnly)
    {
        auto conn = std::make_unique<Connection>();
        const int flags = (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
            | SQLITE_OPEN_NOMUTEX | (path.isEmpty() ? SQLITE_OPEN_MEMORY : 0);
        const QByteArray name = path.isEmpty() ? QByteArray(":memory:") : QFile::encodeName(path);
        if (sqlite3_open_v2(name.constData(), &conn->db, flags, nullptr) != SQLITE_OK) {
            const QString message
                = conn->db ? QString::fromUtf8(sqlite3_errmsg(conn->db)) : QStringLiteral("out of memory");
            return Result<std::unique_ptr<Connection>>::failure(
                QStringLiteral("The search index at %1 can't be opened: %2").arg(path, message));
        }
        sqlite3_busy_timeout(conn->db, 5000);
        conn->ranks = registerRanking(conn->db);
        return Result<std::unique_ptr<Connection>>(std::move(conn));
    }

    Result<void> exec(const char *sql)
    {
        char *err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const QString message = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
            sqlite3_free(err);
            return Result<void>::failure(message);
        }
        return {};
    }

    sqlite3 *db = nullptr;
    bool ranks = false; // note_rank is available
};

SearchIndex::~SearchIndex()
{
    waitForCheckpoint();
}

void SearchIndex::waitForCheckpoint()
{
    QMutexLocker locker(&m_checkpointLock);
    if (m_checkpointer.joinable())
        m_checkpointer.join();
}

void SearchIndex::checkpointInBackground()
{
    if (m_path.isEmpty())
        return;
    QMutexLocker locker(&m_checkpointLock);
    if (m_checkpointer.joinable())
        m_checkpointer.join();
    m_checkpointer = std::thread([path = m_path] {
        auto conn = Connection::open(path, false);
        if (!conn)
            return;
        // PASSIVE copies without holding up the writer or any reader. TRUNCATE then has nothing
        // left to copy: it only waits for the writer and the readers of the old log to finish,
        // and gives the log's space back.
        if (auto copied = conn.value()->exec("PRAGMA wal_checkpoint(PASSIVE)"); !copied)
            qWarning().noquote() << QStringLiteral("[Vell] search index checkpoint failed: ") + copied.error();
        (void)conn.value()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    });
}

QString SearchIndex::defaultURL()
{
    return AppSupport::directory() + QStringLiteral("/SearchIndex.sqlite");
}

Result<std::shared_ptr<SearchIndex>> SearchIndex::open(const QString &path)
{
    using R = Result<std::shared_ptr<SearchIndex>>;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return R::failure(QStringLiteral("The folder %1 can't be created.").arg(folder));
    std::shared_ptr<SearchIndex> index(new SearchIndex);
    index->m_path = path;
    auto writer = Connection::open(path, false);
    if (!writer)
        return R::failure(writer.error());
    index->m_writer = std::move(writer).value();
    // Large pages halve the writes of a first build; the size only takes effect in a new file.
    if (auto wal = index->m_writer->exec("PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        !wal)
        return R::failure(wal.error());
    if (auto migrated = index->migrate(); !migrated)
        return R::failure(migrated.error());
    return R(index);
}

Result<std::shared_ptr<SearchIndex>> SearchIndex::openInMemory()
{
    using R = Result<std::shared_ptr<SearchIndex>>;
    std::shared_ptr<SearchIndex> index(new SearchIndex);
    auto writer = Connection::open(QString(), false);
    if (!writer)
        return R::failure(writer.error());
    index->m_writer = std::move(writer).value();
    if (auto migrated = index->migrate(); !migrated)
        return R::failure(migrated.error());
    return R(index);
}

Result<void> SearchIndex::migrate()
{
    QMutexLocker locker(&m_writerLock);
    Connection &c = *m_writer;
    if (auto r = c.exec("CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)"); !r)
        return r;
    struct Migration
    {
        const char *name;
        const char *sql;
    };
    static const Migration migrations[] = {
        {"v1",
         "CREATE VIRTUAL TABLE doc USING fts5(library UNINDEXED, key UNINDEXED, stamp UNINDEXED, name, body, "
         "tokenize = 'unicode61 remove_diacritics 2')"},
        {"v2-prefixes",
         "DROP TABLE IF EXISTS doc; CREATE VIRTUAL TABLE doc USING fts5(library UNINDEXED, key UNINDEXED, stamp "
         "UNINDEXED, name, body, tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3')"},
    };
    for (const Migration &m : migrations) {
        Statement applied(c.db, "SELECT 1 FROM schema_migrations WHERE identifier = ?");
        applied.bind(QString::fromLatin1(m.name));
        if (applied.step() == SQLITE_ROW)
            continue;
        if (auto r = c.exec("BEGIN IMMEDIATE"); !r)
            return r;
        Result<void> r = c.exec(m.sql);
        if (r) {
            Statement record(c.db, "INSERT INTO schema_migrations (identifier) VALUES (?)");
            record.bind(QString::fromLatin1(m.name));
            if (record.step() != SQLITE_DONE)
                r = Result<void>::failure(record.error());
        }
        if (!r) {
            (void)c.exec("ROLLBACK");
            return Result<void>::failure(
                QStringLiteral("Migration %1 failed: %2").arg(QLatin1String(m.name), r.error()));
        }
        if (auto commit = c.exec("COMMIT"); !commit)
            return commit;
    }
    // An update that stopped half-way may have left merging switched off.
    Statement merging(c.db, "SELECT v FROM doc_config WHERE k = 'automerge'");
    if (merging.ok() && merging.step() == SQLITE_ROW && merging.integer(0) == 0)
        return c.exec(kMergeAsUsual);
    return {};
}

template<class Work>
auto SearchIndex::read(Work &&work)
{
    if (m_path.isEmpty()) {
        // One in-memory connection serves everything, one caller at a time.
        QMutexLocker locker(&m_writerLock);
        return work(*m_writer);
    }
    std::unique_ptr<Connection> conn;
    {
        QMutexLocker locker(&m_poolLock);
        if (!m_readers.empty()) {
            conn = std::move(m_readers.back());
            m_readers.pop_back();
        }
    }
    if (!conn) {
        auto opened = Connection::open(m_path, true);
        if (!opened) {
            // Reading still works through the writer, only not beside a write.
            QMutexLocker locker(&m_writerLock);
            return work(*m_writer);
        }
        conn = std::move(opened).value();
    }
    // Each read sees one committed state.
    (void)conn->exec("BEGIN");
    auto result = work(*conn);
    (void)conn->exec("COMMIT");
    QMutexLocker locker(&m_poolLock);
    m_readers.push_back(std::move(conn));
    return result;
}

QString SearchIndex::queryExpression(const QString &text)
{
    QStringList terms;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && !isTokenChar(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && isTokenChar(text[i]))
            ++i;
        if (i > start) {
            QString token = text.mid(start, i - start);
            for (QChar &c : token)
                if (c.unicode() < 0x80)
                    c = c.toLower();
            // Quoted, so that no typed word can act as an operator, a column filter or a phrase.
            token.replace('"', QStringLiteral("\"\""));
            terms << QLatin1Char('"') + token + QStringLiteral("\"*");
        }
    }
    return terms.join(' ');
}

void SearchIndex::warmUp()
{
    const auto start = std::chrono::steady_clock::now();
    read([](Connection &c) {
        Statement st(c.db, kWarmUp);
        if (!st.ok())
            return 0;
        for (const char *e : {"de*", "ma*", "co*", "se*"}) {
            st.reset();
            st.bind(QString::fromLatin1(e));
            int rc;
            while ((rc = st.step()) == SQLITE_ROW) { }
            if (rc != SQLITE_DONE)
                break;
        }
        return 0;
    });
    if (const auto &sink = CorePerf::log()) {
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
        sink(QStringLiteral("  search index warm-up: %1 ms").arg(ms.count(), 0, 'f', 1));
    }
}

QList<SearchIndex::Hit> SearchIndex::search(const QString &text, const QString &library, int limit, int snippetCount)
{
    const QString expr = queryExpression(text);
    if (expr.isEmpty() || limit <= 0)
        return {};
    auto rows = rowsOf(library);
    if (!rows || rows.value().keys.isEmpty())
        return {};
    return read([&](Connection &c) { return rankedHits(c, expr, rows.value(), limit, snippetCount); });
}

QList<SearchIndex::Hit> SearchIndex::rankedHits(Connection &c, const QString &expr, const Rows &rows, int limit,
                                                int snippetCount)
{
    // Every match is scored and the best are kept here: the library is narrowed by row id, as a
    // condition on the library column would load every matching note, and sorting a few thousand
    // numbers here is cheaper than through the database's sorter.
    std::vector<std::pair<double, qint64>> ranked;
    if (c.ranks) {
        Statement st(c.db, "SELECT rowid, note_rank(doc, ?2, 0, 0, 0, 8.0, 1.0) FROM doc WHERE doc MATCH ?1");
        if (!st.ok())
            return {};
        st.bind(expr);
        st.bindPointer(&rows.tokens, kRowsPointer);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            if (!st.isNull(1))
                ranked.emplace_back(st.real(1), st.integer(0));
        if (rc != SQLITE_DONE)
            return {};
    } else {
        Statement st(c.db, "SELECT rowid, bm25(doc, 0, 0, 0, 8.0, 1.0) FROM doc WHERE doc MATCH ?");
        if (!st.ok())
            return {};
        st.bind(expr);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            if (rows.keys.contains(st.integer(0)))
                ranked.emplace_back(st.real(1), st.integer(0));
        if (rc != SQLITE_DONE)
            return {};
    }
    // Equal ranks keep the order of the rows in the table.
    const auto cut = ranked.begin() + std::min<qsizetype>(limit, qsizetype(ranked.size()));
    std::partial_sort(ranked.begin(), cut, ranked.end());
    QList<Hit> hits;
    hits.reserve(cut - ranked.begin());
    QList<qint64> rowids;
    for (auto it = ranked.begin(); it != cut; ++it) {
        hits << Hit{rows.keys.value(it->second), it->first, QString()};
        rowids << it->second;
    }
    const qsizetype wanted = std::min<qsizetype>(std::max(snippetCount, 0), hits.size());
    if (wanted > 0) {
        const auto snips = excerpts(c.db, expr, rowids.mid(0, wanted));
        if (!snips)
            return {};
        for (qsizetype i = 0; i < wanted; ++i)
            hits[i].snippet = snips->value(rowids[i]);
    }
    return hits;
}

std::optional<QHash<qint64, QString>> SearchIndex::excerpts(sqlite3 *db, const QString &expr,
                                                            const QList<qint64> &rowids)
{
    // "+rowid" keeps the row ids away from the table's own lookup, which would run the whole
    // query again for each of them; one pass over the matches that picks the rows is far cheaper.
    const QByteArray sql = QByteArray("SELECT rowid, snippet(doc, 4, '', '', '…', 14) AS snip FROM doc\nWHERE doc "
                                      "MATCH ? AND +rowid IN (")
        + placeholders(rowids.size()).toLatin1() + ")";
    Statement st(db, sql);
    if (!st.ok())
        return std::nullopt;
    st.bind(expr);
    for (qint64 id : rowids)
        st.bind(id);
    QHash<qint64, QString> snips;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        if (!st.isNull(1))
            snips.insert(st.integer(0), st.text(1));
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return snips;
}

QHash<QString, QString> SearchIndex::snippets(const QString &text, const QString &library, const QStringList &keys)
{
    if (keys.isEmpty())
        return {};
    const QString expr = queryExpression(text);
    if (expr.isEmpty())
        return {};
    auto rows = rowsOf(library);
    if (!rows)
        return {};
    QList<qint64> rowids;
    for (const QString &k : keys)
        if (auto it = rows.value().rowids.constFind(k); it != rows.value().rowids.constEnd())
            rowids << *it;
    if (rowids.isEmpty())
        return {};
    return read([&](Connection &c) -> QHash<QString, QString> {
        const auto snips = excerpts(c.db, expr, rowids);
        if (!snips)
            return {};
        QHash<QString, QString> out;
        for (auto it = snips->cbegin(); it != snips->cend(); ++it)
            out.insert(rows.value().keys.value(it.key()), it.value());
        return out;
    });
}

void SearchIndex::Rows::insert(const QString &key, const QString &stamp, qint64 rowid, int tokenCount)
{
    stamps.insert(key, stamp);
    rowids.insert(key, rowid);
    keys.insert(rowid, key);
    tokens.insert(rowid, tokenCount);
}

void SearchIndex::Rows::remove(const QString &key)
{
    stamps.remove(key);
    if (auto it = rowids.find(key); it != rowids.end()) {
        keys.remove(*it);
        tokens.remove(*it);
        rowids.erase(it);
    }
}

Result<SearchIndex::Rows> SearchIndex::rowsOf(const QString &library)
{
    using R = Result<Rows>;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_rows.constFind(library);
        if (it != m_rows.constEnd())
            return R(*it);
    }
    auto fetched = read([&](Connection &c) -> R {
        Statement st(c.db, "SELECT rowid, key, stamp FROM doc WHERE library = ?");
        if (!st.ok())
            return R::failure(st.error());
        st.bind(library);
        Rows rows;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            // A repeated key (written by someone else) keeps its last row; the others stay reachable.
            rows.insert(st.text(1), st.text(2), st.integer(0), -1);
        }
        if (rc != SQLITE_DONE)
            return R::failure(st.error());
        if (rows.keys.isEmpty())
            return R(std::move(rows));
        // Row lengths are only a shortcut for ranking: without them a row is measured when ranked.
        Statement sizes(c.db, "SELECT id, sz FROM doc_docsize");
        if (!sizes.ok())
            return R(std::move(rows));
        while (sizes.step() == SQLITE_ROW) {
            if (auto it = rows.tokens.find(sizes.integer(0)); it != rows.tokens.end())
                *it = tokenTotal(sizes.blob(1), sizes.bytes(1));
        }
        return R(std::move(rows));
    });
    if (fetched)
        storeRows(library, fetched.value());
    return fetched;
}

void SearchIndex::storeRows(const QString &library, const Rows &rows)
{
    QMutexLocker locker(&m_lock);
    m_rows.insert(library, rows);
}

QHash<QString, QString> SearchIndex::indexedStamps(const QString &library)
{
    auto rows = rowsOf(library);
    return rows ? rows.value().stamps : QHash<QString, QString>();
}

Result<SearchIndex::Changes> SearchIndex::changesFor(const QString &library, const QList<Entry> &entries,
                                                     const QStringList *removed)
{
    using R = Result<Changes>;
    // A snapshot, let go of before writing: while it is held, every change of the cache would
    // copy the whole library's rows.
    const auto looked = rowsOf(library);
    if (!looked)
        return R::failure(looked.error());
    const Rows &have = looked.value();
    Changes changes;
    for (const Entry &e : entries) {
        auto it = have.stamps.constFind(e.key);
        if (it == have.stamps.constEnd() || *it != e.stamp) {
            changes.changed << &e;
            if (it != have.stamps.constEnd())
                changes.replaced.insert(e.key, have.rowids.value(e.key));
        }
    }
    // Views of the entries' keys: copies would each touch their string's shared counter.
    QSet<QStringView> offered;
    offered.reserve(entries.size());
    for (const Entry &e : entries)
        offered.insert(e.key);
    const auto leaves = [&](const QString &key, qint64 rowid) {
        if (!offered.contains(key))
            changes.gone.insert(key, rowid);
    };
    if (removed) {
        for (const QString &key : *removed)
            if (auto it = have.rowids.constFind(key); it != have.rowids.constEnd())
                leaves(key, *it);
    } else {
        for (auto it = have.rowids.cbegin(); it != have.rowids.cend(); ++it)
            leaves(it.key(), it.value());
    }
    return R(std::move(changes));
}

Result<int> SearchIndex::update(const QString &library, const QList<Entry> &entries, int batch)
{
    const auto changes = changesFor(library, entries, nullptr);
    return changes ? write(library, changes.value(), batch) : Result<int>::failure(changes.error());
}

Result<int> SearchIndex::amend(const QString &library, const QList<Entry> &entries, const QStringList &removed,
                               int batch)
{
    const auto changes = changesFor(library, entries, &removed);
    return changes ? write(library, changes.value(), batch) : Result<int>::failure(changes.error());
}

Result<int> SearchIndex::write(const QString &library, const Changes &changes, int batch)
{
    const QList<const Entry *> &changed = changes.changed;
    const QHash<QString, qint64> &replaced = changes.replaced;
    const QHash<QString, qint64> &gone = changes.gone;
    batch = std::max(batch, 1);
    if (changed.isEmpty() && gone.isEmpty())
        return 0;

    QMutexLocker locker(&m_writerLock);
    Connection &c = *m_writer;
    auto fail = [&](const QString &message) {
        (void)c.exec("ROLLBACK");
        return Result<int>::failure(message);
    };
    int count = 0;
    if (!gone.isEmpty()) {
        if (auto r = c.exec("BEGIN IMMEDIATE"); !r)
            return Result<int>::failure(r.error());
        Statement del(c.db, "DELETE FROM doc WHERE rowid = ?");
        if (!del.ok())
            return fail(del.error());
        for (const qint64 rowid : gone) {
            del.reset();
            del.bind(rowid);
            if (del.step() != SQLITE_DONE)
                return fail(del.error());
        }
        if (auto r = c.exec("COMMIT"); !r)
            return fail(r.error());
        {
            QMutexLocker cacheLocker(&m_lock);
            Rows &rows = m_rows[library];
            for (auto it = gone.cbegin(); it != gone.cend(); ++it)
                rows.remove(it.key());
        }
        count = int(gone.size());
    }
    if (changed.isEmpty())
        return count;

    // Inside a bulk session the session's settings hold, and its end merges.
    const bool bulk = changed.size() >= kBulkRows && !m_bulkSession;
    // The merge settings only change how fast this goes, never what is stored.
    if (bulk)
        (void)c.exec(kBulkWriting);
    auto written = [&]() -> Result<int> {
        Statement del(c.db, "DELETE FROM doc WHERE rowid = ?");
        Statement add(c.db, "INSERT INTO doc (library, key, stamp, name, body) VALUES (?, ?, ?, ?, ?)");
        Statement size(c.db, "SELECT sz FROM doc_docsize WHERE id = ?");
        const bool measures = size.ok();
        if (!del.ok())
            return Result<int>::failure(del.error());
        if (!add.ok())
            return Result<int>::failure(add.error());
        // Texts are loaded (and put in the database's encoding) before their transaction so that it
        // stays short; a large slice reads its files side by side, and while one slice is written
        // the next is read, so the writer never waits for the disk between slices.
        const auto textOf = [](const Entry *e) -> std::optional<QByteArray> {
            std::optional<QString> text = e->body ? e->body() : std::nullopt;
            return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
        };
        QFuture<std::optional<QByteArray>> ahead;
        const auto readAhead = [&](qsizetype start) {
            const qsizetype end = std::min<qsizetype>(start + batch, changed.size());
            if (end - start >= kParallelTexts)
                ahead = QtConcurrent::mapped(&textPool(), changed.mid(start, end - start), textOf);
        };
        // A failed slice ends the update: the reading still under way uses the entries, which
        // are the caller's only until this returns.
        const auto stopReading = qScopeGuard([&] {
            ahead.cancel();
            ahead.waitForFinished();
        });
        readAhead(0);
        for (qsizetype start = 0; start < changed.size(); start += batch) {
            const qsizetype end = std::min<qsizetype>(start + batch, changed.size());
            QList<std::optional<QByteArray>> texts;
            if (ahead.isValid()) {
                texts = ahead.results();
                ahead = {};
            } else {
                texts.reserve(end - start);
                for (qsizetype i = start; i < end; ++i)
                    texts << textOf(changed[i]);
            }
            if (end < changed.size())
                readAhead(end);
            if (auto r = c.exec("BEGIN IMMEDIATE"); !r)
                return Result<int>::failure(r.error());
            QList<qint64> added(end - start, -1);
            QList<int> lengths(end - start, -1);
            for (qsizetype i = start; i < end; ++i) {
                const Entry &e = *changed[i];
                if (auto it = replaced.constFind(e.key); it != replaced.constEnd()) {
                    del.reset();
                    del.bind(*it);
                    if (del.step() != SQLITE_DONE)
                        return fail(del.error());
                }
                const auto &text = texts[i - start];
                if (text) {
                    add.reset();
                    add.bind(library).bind(e.key).bind(e.stamp).bind(e.name).bind(*text);
                    if (add.step() != SQLITE_DONE)
                        return fail(add.error());
                    const qint64 rowid = sqlite3_last_insert_rowid(c.db);
                    added[i - start] = rowid;
                    if (measures) {
                        size.reset();
                        size.bind(rowid);
                        if (size.step() == SQLITE_ROW)
                            lengths[i - start] = tokenTotal(size.blob(0), size.bytes(0));
                    }
                }
            }
            if (auto r = c.exec("COMMIT"); !r)
                return fail(r.error());
            {
                // Changed in place: only a reader holding a copy at this moment makes it a copy.
                QMutexLocker cacheLocker(&m_lock);
                Rows &rows = m_rows[library];
                for (qsizetype i = start; i < end; ++i) {
                    rows.remove(changed[i]->key);
                    if (texts[i - start])
                        rows.insert(changed[i]->key, changed[i]->stamp, added[i - start], lengths[i - start]);
                }
            }
            count += int(end - start);
        }
        return count;
    }();
    if (bulk)
        finishBulk(c);
    return written;
}

void SearchIndex::finishBulk(Connection &c)
{
    // Even when an update failed: what was committed stays, and later writes merge as usual.
    (void)c.exec(kMergeAsUsual);
    if (auto merged = c.exec("INSERT INTO doc(doc) VALUES('optimize')"); !merged)
        qWarning().noquote() << QStringLiteral("[Vell] search index merge failed: ") + merged.error();
    (void)c.exec(kConnectionAsUsual);
    checkpointInBackground();
}

void SearchIndex::beginBulk()
{
    QMutexLocker locker(&m_writerLock);
    if (m_bulkSession)
        return;
    m_bulkSession = true;
    (void)m_writer->exec(kBulkWriting);
}

void SearchIndex::endBulk()
{
    QMutexLocker locker(&m_writerLock);
    if (!m_bulkSession)
        return;
    m_bulkSession = false;
    finishBulk(*m_writer);
}

Result<int> SearchIndex::update(const QString &library, const QList<Doc> &docs)
{
    QList<Entry> entries;
    entries.reserve(docs.size());
    for (const Doc &d : docs) {
        const QString body = d.body;
        entries << Entry{d.key, d.stamp, d.name, [body]() -> std::optional<QString> {
                             return body;
                         }};
    }
    return update(library, entries, 100);
}

Result<void> SearchIndex::forget(const QString &library)
{
    QMutexLocker locker(&m_writerLock);
    Connection &c = *m_writer;
    if (auto r = c.exec("BEGIN IMMEDIATE"); !r)
        return r;
    Statement del(c.db, "DELETE FROM doc WHERE library = ?");
    if (!del.ok() || (del.bind(library), del.step()) != SQLITE_DONE) {
        const QString message = del.error();
        (void)c.exec("ROLLBACK");
        return Result<void>::failure(message);
    }
    if (auto r = c.exec("COMMIT"); !r) {
        (void)c.exec("ROLLBACK");
        return r;
    }
    storeRows(library, {});
    return {};
}
