#include "SearchIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <chrono>
#include <sqlite3.h>

#include "platform/AppSupport.h"
#include "platform/CorePerf.h"

namespace {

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
    Statement &bind(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, ++m_index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(qint64 value)
    {
        sqlite3_bind_int64(m_stmt, ++m_index, value);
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
};

SearchIndex::~SearchIndex() = default;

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
    if (auto wal = index->m_writer->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); !wal)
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
    return {};
}

template<class Work>
auto SearchIndex::read(Work &&work)
{
    if (m_path.isEmpty()) {
        // One in-memory connection serves everything, one caller at a time.
        QMutexLocker locker(&m_writerLock);
        return work(m_writer->db);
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
            return work(m_writer->db);
        }
        conn = std::move(opened).value();
    }
    // Each read sees one committed state.
    (void)conn->exec("BEGIN");
    auto result = work(conn->db);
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
    read([](sqlite3 *db) {
        Statement st(db, kWarmUp);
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
    if (!rows)
        return {};
    const QHash<qint64, QString> &keys = rows.value().keys;
    if (keys.isEmpty())
        return {};
    return read([&](sqlite3 *db) -> QList<Hit> {
        QList<Hit> hits;
        QList<qint64> rowids;
        {
            // Ranked over every library and narrowed here by row id: the ranking itself reads only
            // the index, while a condition on the library column would load every matching note.
            Statement st(db,
                         "SELECT rowid, bm25(doc, 0, 0, 0, 8.0, 1.0) AS rank\nFROM doc WHERE doc MATCH ?\n"
                         "ORDER BY rank");
            if (!st.ok())
                return {};
            st.bind(expr);
            int rc;
            while (hits.size() < limit && (rc = st.step()) == SQLITE_ROW) {
                const auto it = keys.constFind(st.integer(0));
                if (it == keys.constEnd())
                    continue;
                rowids << it.key();
                hits << Hit{*it, st.real(1), QString()};
            }
            if (hits.size() < limit && rc != SQLITE_DONE)
                return {};
        }
        const qsizetype wanted = std::min<qsizetype>(std::max(snippetCount, 0), hits.size());
        if (wanted > 0) {
            const auto snips = excerpts(db, expr, rowids.mid(0, wanted));
            if (!snips)
                return {};
            for (qsizetype i = 0; i < wanted; ++i)
                hits[i].snippet = snips->value(rowids[i]);
        }
        return hits;
    });
}

std::optional<QHash<qint64, QString>> SearchIndex::excerpts(sqlite3 *db, const QString &expr,
                                                            const QList<qint64> &rowids)
{
    const QByteArray sql = QByteArray("SELECT rowid, snippet(doc, 4, '', '', '…', 14) AS snip FROM doc\nWHERE doc "
                                      "MATCH ? AND rowid IN (")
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

QSet<QString> SearchIndex::matchingKeys(const QString &text, const QString &library)
{
    const QString expr = queryExpression(text);
    if (expr.isEmpty())
        return {};
    auto rows = rowsOf(library);
    if (!rows)
        return {};
    const QHash<qint64, QString> &keys = rows.value().keys;
    return read([&](sqlite3 *db) -> QSet<QString> {
        Statement st(db, "SELECT rowid FROM doc WHERE doc MATCH ?");
        if (!st.ok())
            return {};
        st.bind(expr);
        QSet<QString> out;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            if (auto it = keys.constFind(st.integer(0)); it != keys.constEnd())
                out.insert(*it);
        if (rc != SQLITE_DONE)
            return {};
        return out;
    });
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
    return read([&](sqlite3 *db) -> QHash<QString, QString> {
        const auto snips = excerpts(db, expr, rowids);
        if (!snips)
            return {};
        QHash<QString, QString> out;
        for (auto it = snips->cbegin(); it != snips->cend(); ++it)
            out.insert(rows.value().keys.value(it.key()), it.value());
        return out;
    });
}

void SearchIndex::Rows::insert(const QString &key, const QString &stamp, qint64 rowid)
{
    stamps.insert(key, stamp);
    rowids.insert(key, rowid);
    keys.insert(rowid, key);
}

void SearchIndex::Rows::remove(const QString &key)
{
    stamps.remove(key);
    if (auto it = rowids.find(key); it != rowids.end()) {
        keys.remove(*it);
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
    auto fetched = read([&](sqlite3 *db) -> R {
        Statement st(db, "SELECT rowid, key, stamp FROM doc WHERE library = ?");
        if (!st.ok())
            return R::failure(st.error());
        st.bind(library);
        Rows rows;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            // A repeated key (written by someone else) keeps its last row; the others stay reachable.
            rows.insert(st.text(1), st.text(2), st.integer(0));
        }
        if (rc != SQLITE_DONE)
            return R::failure(st.error());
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

Result<int> SearchIndex::update(const QString &library, const QList<Entry> &entries, int batch)
{
    batch = std::max(batch, 1);
    auto looked = rowsOf(library);
    if (!looked)
        return Result<int>::failure(looked.error());
    const Rows have = std::move(looked).value(); // a snapshot; the cache itself is changed after each commit

    QSet<QString> seen;
    seen.reserve(entries.size());
    for (const Entry &e : entries)
        seen.insert(e.key);
    QList<const Entry *> changed;
    for (const Entry &e : entries) {
        auto it = have.stamps.constFind(e.key);
        if (it == have.stamps.constEnd() || *it != e.stamp)
            changed << &e;
    }
    QStringList gone;
    for (auto it = have.stamps.cbegin(); it != have.stamps.cend(); ++it)
        if (!seen.contains(it.key()))
            gone << it.key();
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
        for (const QString &key : gone) {
            del.reset();
            del.bind(have.rowids.value(key));
            if (del.step() != SQLITE_DONE)
                return fail(del.error());
        }
        if (auto r = c.exec("COMMIT"); !r)
            return fail(r.error());
        {
            QMutexLocker cacheLocker(&m_lock);
            Rows &rows = m_rows[library];
            for (const QString &key : gone)
                rows.remove(key);
        }
        count = int(gone.size());
    }

    for (qsizetype start = 0; start < changed.size(); start += batch) {
        const qsizetype end = std::min<qsizetype>(start + batch, changed.size());
        // Texts are loaded before the transaction so that it stays short.
        QList<std::optional<QString>> texts;
        texts.reserve(end - start);
        for (qsizetype i = start; i < end; ++i)
            texts << (changed[i]->body ? changed[i]->body() : std::nullopt);
        if (auto r = c.exec("BEGIN IMMEDIATE"); !r)
            return Result<int>::failure(r.error());
        Statement del(c.db, "DELETE FROM doc WHERE rowid = ?");
        Statement add(c.db, "INSERT INTO doc (library, key, stamp, name, body) VALUES (?, ?, ?, ?, ?)");
        if (!del.ok())
            return fail(del.error());
        if (!add.ok())
            return fail(add.error());
        QList<qint64> added(end - start, -1);
        for (qsizetype i = start; i < end; ++i) {
            const Entry &e = *changed[i];
            if (auto it = have.rowids.constFind(e.key); it != have.rowids.constEnd()) {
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
                added[i - start] = sqlite3_last_insert_rowid(c.db);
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
                    rows.insert(changed[i]->key, changed[i]->stamp, added[i - start]);
            }
        }
        count += int(end - start);
    }
    return count;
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
