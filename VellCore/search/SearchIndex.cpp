#include "search/SearchIndex.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <vector>

#include "platform/AppSupport.h"
#include "platform/CorePerf.h"
#include "platform/FileIO.h"
#include "platform/Workers.h"
#include "search/SearchRankings.h"
#include "search/SqliteStatement.h"

namespace {

// During a large update the table leaves the segments of each slice unmerged (merging them as
// they pile up would write the index several times over) and merges them all into one at the
// end, so that later edits don't pay for merging them bit by bit. A slice's words are kept in
// memory up to 2 MB before they go out as a segment, and the page cache holds 2 MB: 8 MB of each
// bought no measurable speed on a 10,000-note library, only memory at the moment the library
// costs the most (the segments pile up unmerged either way, and the end merges them). The log is copied
// into the database once at the end instead of every few megabytes, each copy waiting for the disk.
// kMergeAsUsual and kConnectionAsUsual restore the usual values; the copy itself runs on a thread
// of its own (see checkpointInBackground), so the log goes back to being copied as usual at once.
const char *const kBulkWriting = "PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=-2048; "
                                 "INSERT INTO doc(doc, rank) VALUES('automerge', 0); "
                                 "INSERT INTO doc(doc, rank) VALUES('crisismerge', 200); "
                                 "INSERT INTO doc(doc, rank) VALUES('hashsize', 2097152);";
const char *const kMergeAsUsual = "INSERT INTO doc(doc, rank) VALUES('automerge', 4); "
                                  "INSERT INTO doc(doc, rank) VALUES('crisismerge', 16); "
                                  "INSERT INTO doc(doc, rank) VALUES('hashsize', 1048576);";
// The bulk's page cache and the pages the merge read are handed back at once: the writer then
// idles with no more than the usual cache.
const char *const kConnectionAsUsual = "PRAGMA wal_autocheckpoint=1000; PRAGMA cache_size=-2000; PRAGMA shrink_memory;";

const char *const kWarmUp
    = "SELECT rowid, bm25(doc, 0, 0, 0, 8.0, 1.0) AS rank FROM doc WHERE doc MATCH ? ORDER BY rank LIMIT 200";

// The table the chosen rows' excerpts are made in: the index's own columns and words.
const char *const kExcerptTable = "CREATE VIRTUAL TABLE doc USING fts5(library UNINDEXED, key UNINDEXED, stamp "
                                  "UNINDEXED, name, body, tokenize = 'unicode61 remove_diacritics 2')";

using Statement = SqliteStatement;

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
WorkerPool &textPool()
{
    static WorkerPool pool(QStringLiteral("index texts"));
    return pool;
}

std::atomic<bool> g_writesStopped{false};

const char *const kPassPointer = "fm.dral.orlamere.rank-pass";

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

// What one ranking pass gathers: the table's totals, and for each matching row of the library its
// length and each phrase's weighted count. Scores are worked out once the pass is over, when the
// number of rows each phrase matches is known: for a one-word query that is the number of rows the
// pass itself met, so the table isn't asked to run the phrase over again.
struct RankPass
{
    const IndexRows *rows = nullptr; // the library's rows, with their token counts
    const IndexRows::Lookup *lookup = nullptr; // the same by id in an array, when there is one
    std::vector<qint64> phraseRows; // rows each phrase matches in the whole table; -1 not yet known
    int phrases = -1; // -1 until the first row
    qint64 rowCount = 0;
    qint64 tokenCount = 0;
    qint64 matched = 0; // rows of every library
    std::vector<qint64> rowids;
    std::vector<int> lengths;
    std::vector<double> frequency; // phrases per row, row after row
    std::vector<double> weights; // by column, read from the call once
    // Whether instances are counted from the phrase's position list itself (see
    // weightedInstances), and whether a row checked against the table's own walk disagreed.
    bool readLists = true;
    bool listsDisagreed = false;
    qint64 checked = 0;
};

// Set once a pass found a position list read differently from the table's own walk: every pass
// after it walks instance by instance.
std::atomic<bool> g_listsDisagree{false};

double columnWeight(const RankPass &pass, int column)
{
    return size_t(column) < pass.weights.size() ? pass.weights[size_t(column)] : 1.0;
}

// A phrase's instances in the row, each weighted by its column, walked through the table's API.
int walkedInstances(const Fts5ExtensionApi *api, Fts5Context *fts, const RankPass &pass, int phrase, double &f)
{
    f = 0.0;
    Fts5PhraseIter at;
    int column = 0, offset = 0;
    int rc = api->xPhraseFirst(fts, phrase, &at, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &at, &column, &offset))
        f += columnWeight(pass, column);
    return rc;
}

// The same sum read from the phrase's position list, which the iterator holds between the first
// instance and its end: past the first instance, one varint per instance (its offset) and, where
// a column begins, the byte 1 then the column's number as a varint. Walking it instance by
// instance cost a call and a varint decoding each, a fifth of ranking a word every note holds;
// here an instance costs a look at its bytes. The weights are added in the same order.
int readInstances(const Fts5ExtensionApi *api, Fts5Context *fts, const RankPass &pass, int phrase, double &f)
{
    f = 0.0;
    Fts5PhraseIter at;
    int column = 0, offset = 0;
    const int rc = api->xPhraseFirst(fts, phrase, &at, &column, &offset);
    if (rc != SQLITE_OK || column < 0)
        return rc;
    double weight = columnWeight(pass, column);
    f += weight;
    const unsigned char *p = at.a;
    const unsigned char *const end = at.b;
    while (p && p < end) {
        if (*p == 0x01) {
            ++p;
            quint32 next = 0;
            while (p < end && (*p & 0x80))
                next = (next << 7) | (*p++ & 0x7f);
            if (p < end)
                next = (next << 7) | *p++;
            weight = columnWeight(pass, int(next));
            continue;
        }
        while (p < end && (*p & 0x80))
            ++p;
        ++p;
        f += weight;
    }
    return rc;
}

int countRow(const Fts5ExtensionApi *, Fts5Context *, void *count)
{
    ++*static_cast<qint64 *>(count);
    return SQLITE_OK;
}

// note_frequencies(doc, pass, weight...): gathers into `pass` (a bound RankPass) what the table's
// own bm25 reads for a row (each phrase's instances weighted by column, and the row's length,
// taken from the library's counts instead of asking the table for it row by row), for the rows
// of the pass's library only.
void noteFrequencies(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *ctx, int argc,
                     sqlite3_value **argv)
{
    auto *pass = argc >= 1 ? static_cast<RankPass *>(sqlite3_value_pointer(argv[0], kPassPointer)) : nullptr;
    if (!pass) {
        sqlite3_result_error(ctx, "note_frequencies needs a ranking pass", -1);
        return;
    }
    ++pass->matched;
    int rc = SQLITE_OK;
    if (pass->phrases < 0) {
        sqlite3_int64 rowCount = 0;
        sqlite3_int64 tokenCount = 0;
        rc = api->xRowCount(fts, &rowCount);
        if (rc == SQLITE_OK)
            rc = api->xColumnTotalSize(fts, -1, &tokenCount);
        const int phrases = std::max(api->xPhraseCount(fts), 0);
        pass->phraseRows.resize(size_t(phrases), -1);
        // A lone phrase matches exactly the rows of the pass; others are counted here once.
        for (int i = 0; rc == SQLITE_OK && phrases > 1 && i < phrases; ++i) {
            if (pass->phraseRows[size_t(i)] >= 0)
                continue;
            qint64 hits = 0;
            rc = api->xQueryPhrase(fts, i, &hits, countRow);
            pass->phraseRows[size_t(i)] = hits;
        }
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
        pass->rowCount = rowCount;
        pass->tokenCount = tokenCount;
        pass->phrases = phrases;
        pass->frequency.reserve(pass->rowids.capacity() * size_t(phrases));
        // The same for every row: reading them for every instance was a tenth of the pass.
        for (int column = 0; column < api->xColumnCount(fts); ++column)
            pass->weights.push_back(column + 1 < argc ? sqlite3_value_double(argv[column + 1]) : 1.0);
    }
    const qint64 rowid = api->xRowid(fts);
    int tokens = -1;
    if (pass->lookup) {
        if (!pass->lookup->tokens(rowid, tokens))
            return;
    } else if (const IndexRows::Row *row = pass->rows->row(rowid)) {
        tokens = row->tokens;
    } else {
        return;
    }
    // Each phrase's instances are counted in place: the table's instance list merges every phrase's
    // positions into one sorted array per row first, which was most of the ranking's time. The sums
    // add the same weights in the same order. Read from the position lists, the first row and one
    // in 512 are also walked through the table: should the two ever differ, the pass is made again
    // by walking alone.
    const size_t first = pass->frequency.size();
    const bool check = pass->readLists && pass->checked++ % 512 == 0;
    for (int phrase = 0; rc == SQLITE_OK && phrase < pass->phrases; ++phrase) {
        double f = 0.0;
        rc = pass->readLists ? readInstances(api, fts, *pass, phrase, f) : walkedInstances(api, fts, *pass, phrase, f);
        if (rc == SQLITE_OK && check) {
            double walked = 0.0;
            rc = walkedInstances(api, fts, *pass, phrase, walked);
            if (rc == SQLITE_OK && walked != f)
                pass->listsDisagreed = true;
        }
        pass->frequency.push_back(f);
    }
    if (rc == SQLITE_OK && tokens < 0)
        rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) {
        pass->frequency.resize(first);
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    pass->rowids.push_back(rowid);
    pass->lengths.push_back(tokens);
}

// The table's own bm25 (k1 1.2, b 0.75, the same inverse document frequencies over the whole
// table, lower is better) of every row the pass gathered, in the order gathered.
std::vector<double> bm25Ranks(RankPass &pass)
{
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    if (pass.phrases == 1 && pass.phraseRows[0] < 0)
        pass.phraseRows[0] = pass.matched;
    std::vector<double> idf;
    for (const qint64 hits : pass.phraseRows) {
        // Floored so that a word in more than half the rows still counts a little.
        double value = std::log((double(pass.rowCount) - double(hits) + 0.5) / (double(hits) + 0.5));
        if (value <= 0.0)
            value = 1e-6;
        idf.push_back(value);
    }
    const double averageLength = double(pass.tokenCount) / double(pass.rowCount);
    const size_t phrases = idf.size();
    std::vector<double> ranks(pass.rowids.size());
    for (size_t row = 0; row < ranks.size(); ++row) {
        const double length = double(pass.lengths[row]);
        const double *frequency = pass.frequency.data() + row * phrases;
        double score = 0.0;
        for (size_t i = 0; i < phrases; ++i) {
            const double f = frequency[i];
            score += idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / averageLength)));
        }
        ranks[row] = -1.0 * score;
    }
    return ranks;
}

// What searches keep between them, for each index, as of one state of its table: the generation,
// which every change of the table moves on (a rank reads every library's rows). The latest
// queries' ranked hits, newest first, and the rows each phrase matched: a query asked again, or
// typed on from one word to the next, reads no row twice.
namespace Kept {

struct Ranking
{
    quint64 generation = 0;
    QString library;
    QString expr;
    QList<SearchIndex::Hit> hits;
    // How long the pass over every match took: what making excerpts in one such pass costs.
    qint64 passNs = 0;
};

struct State
{
    quint64 generation = 0;
    QList<Ranking> rankings;
    QHash<QString, qint64> phraseRows;
};

constexpr qsizetype kRankingsKept = 16;

// Never torn down: an index held by a static may be closed at exit after these would be gone.
QMutex &lock()
{
    static auto *mutex = new QMutex;
    return *mutex;
}

QHash<const SearchIndex *, State> &states()
{
    static auto *kept = new QHash<const SearchIndex *, State>;
    return *kept;
}

quint64 generation(const SearchIndex *index)
{
    QMutexLocker locker(&lock());
    return states().value(index).generation;
}

void changed(const SearchIndex *index)
{
    QMutexLocker locker(&lock());
    State &state = states()[index];
    ++state.generation;
    state.rankings.clear();
    state.phraseRows.clear();
}

void forget(const SearchIndex *index)
{
    QMutexLocker locker(&lock());
    states().remove(index);
}

std::optional<QList<SearchIndex::Hit>> ranking(const SearchIndex *index, quint64 generation, const QString &library,
                                               const QString &expr)
{
    QMutexLocker locker(&lock());
    const auto it = states().constFind(index);
    if (it == states().constEnd() || it->generation != generation)
        return std::nullopt;
    for (const Ranking &kept : it->rankings)
        if (kept.expr == expr && kept.library == library)
            return kept.hits;
    return std::nullopt;
}

// The duration of the query's pass over every match, when this generation ranked it.
std::optional<qint64> passNs(const SearchIndex *index, const QString &library, const QString &expr)
{
    QMutexLocker locker(&lock());
    const auto it = states().constFind(index);
    if (it == states().constEnd())
        return std::nullopt;
    for (const Ranking &kept : it->rankings)
        if (kept.expr == expr && kept.library == library)
            return kept.passNs;
    return std::nullopt;
}

void keepRanking(const SearchIndex *index, quint64 generation, const QString &library, const QString &expr,
                 const QList<SearchIndex::Hit> &hits, qint64 passNs)
{
    QMutexLocker locker(&lock());
    State &state = states()[index];
    if (state.generation != generation)
        return;
    state.rankings.removeIf([&](const Ranking &kept) { return kept.expr == expr && kept.library == library; });
    state.rankings.prepend(Ranking{generation, library, expr, hits, passNs});
    if (state.rankings.size() > kRankingsKept)
        state.rankings.removeLast();
}

// -1 for a phrase not counted in this generation.
std::vector<qint64> phraseRows(const SearchIndex *index, quint64 generation, const QStringList &phrases)
{
    QMutexLocker locker(&lock());
    const State state = states().value(index);
    std::vector<qint64> rows;
    for (const QString &phrase : phrases)
        rows.push_back(state.generation == generation ? state.phraseRows.value(phrase, -1) : -1);
    return rows;
}

void keepPhraseRows(const SearchIndex *index, quint64 generation, const QStringList &phrases,
                    const std::vector<qint64> &rows)
{
    QMutexLocker locker(&lock());
    State &state = states()[index];
    if (state.generation != generation || rows.size() != size_t(phrases.size()))
        return;
    for (qsizetype i = 0; i < phrases.size(); ++i)
        if (rows[size_t(i)] >= 0)
            state.phraseRows.insert(phrases[i], rows[size_t(i)]);
}

} // namespace Kept

bool registerRanking(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    return api && api->iVersion >= 2
        && api->xCreateFunction(api, "note_frequencies", nullptr, noteFrequencies, nullptr) == SQLITE_OK;
}

} // namespace

namespace {

// Waits out another connection's lock for up to five seconds, in short sleeps, and not past a
// quit: the index is derived, and the next start catches up.
int waitWhileBusy(void *, int attempts)
{
    constexpr int sliceMs = 5;
    constexpr int boundMs = 5000;
    if (Workers::stopping() || attempts * sliceMs >= boundMs)
        return 0;
    QThread::msleep(sliceMs);
    return 1;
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
        QByteArray name = QByteArrayLiteral(":memory:");
        if (!path.isEmpty()) {
            // A regular file, or a link to one: never a device or pipe given the index's name.
            const Result<QString> target = FileIO::saveTarget(path);
            if (!target)
                return Result<std::unique_ptr<Connection>>::failure(
                    QStringLiteral("The search index at %1 can't be opened: %2").arg(path, target.error()));
            name = QFile::encodeName(target.value());
        }
        if (sqlite3_open_v2(name.constData(), &conn->db, flags, nullptr) != SQLITE_OK) {
            const QString message
                = conn->db ? QString::fromUtf8(sqlite3_errmsg(conn->db)) : QStringLiteral("out of memory");
            return Result<std::unique_ptr<Connection>>::failure(
                QStringLiteral("The search index at %1 can't be opened: %2").arg(path, message));
        }
        sqlite3_busy_handler(conn->db, waitWhileBusy, nullptr);
        // A long statement (a first build's slice, a ranking of every note) ends at quit.
        sqlite3_progress_handler(
            conn->db, 10000, [](void *) { return Workers::stopping() ? 1 : 0; }, nullptr);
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
    bool ranks = false; // note_frequencies is available
    bool failed = false; // the last ranking could not be read
};

SearchIndex::~SearchIndex()
{
    waitForCheckpoint();
    Kept::forget(this);
}

void SearchIndex::waitForCheckpoint()
{
    QMutexLocker locker(&m_checkpointLock);
    m_checkpointer.reset();
}

void SearchIndex::checkpointInBackground()
{
    if (m_path.isEmpty())
        return;
    QMutexLocker locker(&m_checkpointLock);
    m_checkpointer.reset();
    m_checkpointer = std::make_unique<WorkerThread>(QStringLiteral("index checkpoint"), [path = m_path] {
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
    auto opened = openUnprepared(path);
    if (!opened)
        return opened;
    if (auto prepared = opened.value()->prepared(); !prepared)
        return R::failure(prepared.error());
    return opened;
}

Result<std::shared_ptr<SearchIndex>> SearchIndex::openUnprepared(const QString &path)
{
    using R = Result<std::shared_ptr<SearchIndex>>;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return R::failure(QStringLiteral("The folder %1 can't be created.").arg(folder));
    std::shared_ptr<SearchIndex> index(new SearchIndex);
    index->m_path = path;
    // Opening reads nothing yet: the file's log is first read (and, after a run that ended before
    // its log was copied, recovered whole) by the first statement, in prepared().
    auto writer = Connection::open(path, false);
    if (!writer)
        return R::failure(writer.error());
    index->m_writer = std::move(writer).value();
    return R(index);
}

Result<void> SearchIndex::prepared()
{
    QMutexLocker locker(&m_prepareLock);
    if (!m_preparation) {
        m_preparation = [this]() -> Result<void> {
            if (!m_path.isEmpty()) {
                QMutexLocker writing(&m_writerLock);
                // Large pages halve the writes of a first build; the size only takes effect in a
                // new file.
                if (auto wal
                    = m_writer->exec("PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
                    !wal)
                    return wal;
            }
            return migrate();
        }();
        if (!m_preparation->ok())
            qWarning().noquote() << QStringLiteral("[Vell] search index unavailable: ") + m_preparation->error();
    }
    return *m_preparation;
}

Result<std::shared_ptr<SearchIndex>> SearchIndex::openInMemory()
{
    using R = Result<std::shared_ptr<SearchIndex>>;
    std::shared_ptr<SearchIndex> index(new SearchIndex);
    auto writer = Connection::open(QString(), false);
    if (!writer)
        return R::failure(writer.error());
    index->m_writer = std::move(writer).value();
    if (auto migrated = index->prepared(); !migrated)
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
    // A failed preparation leaves the table missing: the work's own statements then fail.
    (void)prepared();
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

// Rows of (rowid, excerpt) as the statement gives them; nothing if reading them failed.
static std::optional<QHash<qint64, QString>> excerptsOf(Statement &st)
{
    QHash<qint64, QString> snips;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        if (!st.isNull(1))
            snips.insert(st.integer(0), st.text(1));
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return snips;
}

namespace {

// The excerpts of a few rows made in one pass over the query's matches. "+rowid" keeps the row
// ids away from the table's own lookup, which would run the whole query again for each of them.
std::optional<QHash<qint64, QString>> excerptsInOnePass(sqlite3 *db, const QString &expr, const QList<qint64> &rowids)
{
    QString marks;
    for (qsizetype i = 0; i < rowids.size(); ++i)
        marks += i ? QStringLiteral(",?") : QStringLiteral("?");
    const QByteArray sql = QByteArray("SELECT rowid, snippet(doc, 4, '', '', '…', 14) FROM doc WHERE doc MATCH ? AND "
                                      "+rowid IN (")
        + marks.toLatin1() + ")";
    Statement st(db, sql);
    if (!st.ok())
        return std::nullopt;
    st.bind(expr);
    for (const qint64 id : rowids)
        st.bind(id);
    return excerptsOf(st);
}

// What copying one row and making its excerpt costs, about, in nanoseconds.
constexpr qint64 kCopiedExcerptNs = 300'000;
// The ranking pass also scores every match: a pass that only picks rows took about a quarter of
// its time over the generated library.
constexpr qint64 kRankingToPicking = 4;

// Both ways give the same excerpts; the cheaper is taken. A pass over every match costs with the
// query's ranking pass (a short word merges every word it begins); copies cost per row.
std::optional<QHash<qint64, QString>>
excerptsOfRows(sqlite3 *db, const QString &expr, const QList<qint64> &rowids, const QString &library,
               const SearchIndex *index, const std::function<std::optional<QHash<qint64, QString>>()> &fromCopies)
{
    const std::optional<qint64> pass = Kept::passNs(index, library, expr);
    if (pass && *pass / kRankingToPicking < kCopiedExcerptNs * rowids.size())
        return excerptsInOnePass(db, expr, rowids);
    return fromCopies();
}

} // namespace

QList<SearchIndex::Hit> SearchIndex::search(const QString &text, const QString &library, int limit, int snippetCount)
{
    const QString expr = queryExpression(text);
    if (expr.isEmpty() || limit <= 0)
        return {};
    // Taken before the library's rows and the read: a write that lands meanwhile moves it on, so
    // what they saw is never kept as the newer state's.
    const quint64 generation = Kept::generation(this);
    auto rows = rowsOf(library);
    if (!rows || rows.value().isEmpty())
        return {};
    std::optional<QList<Hit>> ranked = Kept::ranking(this, generation, library, expr);
    if (!ranked) {
        bool failed = false;
        QElapsedTimer pass;
        pass.start();
        QList<Hit> fresh = read([&](Connection &c) {
            QList<Hit> all = rankedHits(c, expr, rows.value(), std::numeric_limits<int>::max(), 0);
            failed = c.failed;
            return all;
        });
        if (failed)
            return {};
        Kept::keepRanking(this, generation, library, expr, fresh, pass.nsecsElapsed());
        ranked = std::move(fresh);
    }
    QList<Hit> hits = limit < ranked->size() ? ranked->mid(0, limit) : *ranked;
    const qsizetype wanted = std::min<qsizetype>(std::max(snippetCount, 0), hits.size());
    if (wanted > 0) {
        QList<qint64> rowids;
        for (qsizetype i = 0; i < wanted; ++i)
            rowids << rows.value().rowOf(hits[i].key);
        const auto snips = read([&](Connection &c) {
            return excerptsOfRows(c.db, expr, rowids, library, this, [&] { return excerpts(c.db, expr, rowids); });
        });
        if (!snips)
            return {};
        for (qsizetype i = 0; i < wanted; ++i)
            hits[i].snippet = snips->value(rowids[i]);
    }
    return hits;
}

bool SearchRankings::has(SearchIndex &index, const QString &text, const QString &library)
{
    const QString expr = SearchIndex::queryExpression(text);
    return expr.isEmpty() || Kept::ranking(&index, Kept::generation(&index), library, expr).has_value();
}

QList<SearchIndex::Hit> SearchIndex::rankedHits(Connection &c, const QString &expr, const Rows &rows, int limit,
                                                int snippetCount)
{
    // Every match is scored and the best are kept here: the library is narrowed by row id, as a
    // condition on the library column would load every matching note, and sorting a few thousand
    // numbers here is cheaper than through the database's sorter.
    c.failed = true;
    std::vector<std::pair<double, qint64>> ranked;
    if (c.ranks) {
        // Rows per phrase, as counted by earlier queries over this state of the table: typing on
        // from one word to the next counts only the word being typed. Taken before the read.
        const QStringList phrases = expr.split(u' ');
        const quint64 generation = Kept::generation(this);
        RankPass pass;
        const auto gather = [&](bool readLists) {
            pass = RankPass();
            pass.rows = &rows;
            pass.lookup = rows.lookup();
            pass.readLists = readLists;
            // Every row of the library may match: growing the arrays row by row copied them over
            // and over.
            pass.rowids.reserve(size_t(rows.rowCount()));
            pass.lengths.reserve(size_t(rows.rowCount()));
            pass.phraseRows = Kept::phraseRows(this, generation, phrases);
            Statement st(c.db, "SELECT note_frequencies(doc, ?2, 0, 0, 0, 8.0, 1.0) FROM doc WHERE doc MATCH ?1");
            if (!st.ok())
                return false;
            st.bind(expr);
            st.bindPointer(&pass, kPassPointer);
            int rc;
            while ((rc = st.step()) == SQLITE_ROW) { }
            return rc == SQLITE_DONE;
        };
        if (!gather(!g_listsDisagree.load(std::memory_order_relaxed)))
            return {};
        if (pass.listsDisagreed) {
            if (!g_listsDisagree.exchange(true))
                qWarning().noquote() << "[Vell] search ranking reads instances one by one: the index's position lists "
                                        "read differently here";
            if (!gather(false))
                return {};
        }
        if (pass.phrases >= 0) {
            const std::vector<double> ranks = bm25Ranks(pass);
            ranked.reserve(ranks.size());
            for (size_t i = 0; i < ranks.size(); ++i)
                ranked.emplace_back(ranks[i], pass.rowids[i]);
            Kept::keepPhraseRows(this, generation, phrases, pass.phraseRows);
        }
    } else {
        Statement st(c.db, "SELECT rowid, bm25(doc, 0, 0, 0, 8.0, 1.0) FROM doc WHERE doc MATCH ?");
        if (!st.ok())
            return {};
        st.bind(expr);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            if (rows.row(st.integer(0)))
                ranked.emplace_back(st.real(1), st.integer(0));
        if (rc != SQLITE_DONE)
            return {};
    }
    // Equal ranks keep the order of the rows in the table.
    const auto cut = ranked.begin() + std::min<qsizetype>(limit, qsizetype(ranked.size()));
    if (cut == ranked.end())
        std::sort(ranked.begin(), ranked.end()); // far quicker than a partial sort of everything
    else
        std::partial_sort(ranked.begin(), cut, ranked.end());
    QList<Hit> hits;
    hits.reserve(cut - ranked.begin());
    const IndexRows::Lookup *lookup = rows.lookup();
    // In ranked order the rows are read at random: the rows some way ahead are asked for early,
    // so that copying a key doesn't wait for its row to be read.
    constexpr qsizetype kAhead = 8;
    const qsizetype count = cut - ranked.begin();
    for (qsizetype i = 0; i < count; ++i) {
        if (lookup && i + kAhead < count)
            if (const IndexRows::Row *ahead = lookup->row(ranked[size_t(i + kAhead)].second))
                __builtin_prefetch(ahead);
        const qint64 rowid = ranked[size_t(i)].second;
        const IndexRows::Row *row = lookup ? lookup->row(rowid) : rows.row(rowid);
        hits.emplaceBack(Hit{row ? row->key : QString(), ranked[size_t(i)].first, QString(), rowid});
    }

    const qsizetype wanted = std::min<qsizetype>(std::max(snippetCount, 0), hits.size());
    if (wanted > 0) {
        QList<qint64> rowids;
        for (qsizetype i = 0; i < wanted; ++i)
            rowids << hits[i].rowid;
        const auto snips = excerpts(c.db, expr, rowids);
        if (!snips)
            return {};
        for (qsizetype i = 0; i < wanted; ++i)
            hits[i].snippet = snips->value(rowids[i]);
    }
    c.failed = false;
    return hits;
}

std::optional<QHash<qint64, QString>> SearchIndex::excerpts(sqlite3 *db, const QString &expr,
                                                            const QList<qint64> &rowids)
{
    // The chosen rows are copied into a table of their own and the excerpts made there: a pass
    // over the whole table's matches would merge every word that begins with what was typed, for
    // every note, to reach a few. An excerpt reads only its own row's words, so it is the same.
    struct Text
    {
        qint64 rowid;
        std::optional<QByteArray> name;
        std::optional<QByteArray> body;
    };
    std::vector<Text> texts;
    {
        Statement get(db, "SELECT name, body FROM doc WHERE rowid = ?");
        if (!get.ok())
            return std::nullopt;
        for (const qint64 rowid : rowids) {
            get.reset();
            get.bind(rowid);
            const int rc = get.step();
            if (rc == SQLITE_ROW)
                texts.push_back(Text{rowid, get.utf8(0), get.utf8(1)});
            else if (rc != SQLITE_DONE)
                return std::nullopt;
        }
    }
    // One table serves every index: it holds nothing between two calls.
    static QMutex lock;
    static std::unique_ptr<Connection> table;
    QMutexLocker locker(&lock);
    if (!table) {
        auto opened = Connection::open(QString(), false);
        if (!opened || !opened.value()->exec(kExcerptTable))
            return std::nullopt;
        table = std::move(opened).value();
    }
    Connection &x = *table;
    if (!x.exec("BEGIN"))
        return std::nullopt;
    // Nothing of the copies stays: they are written and read inside one transaction, rolled back.
    const auto rollBack = qScopeGuard([&] { (void)x.exec("ROLLBACK"); });
    Statement put(x.db, "INSERT INTO doc(rowid, name, body) VALUES(?, ?, ?)");
    if (!put.ok())
        return std::nullopt;
    for (const Text &t : texts) {
        put.reset();
        put.bind(t.rowid).bind(t.name).bind(t.body);
        if (put.step() != SQLITE_DONE)
            return std::nullopt;
    }
    Statement st(x.db, "SELECT rowid, snippet(doc, 4, '', '', '…', 14) FROM doc WHERE doc MATCH ?");
    if (!st.ok())
        return std::nullopt;
    st.bind(expr);
    return excerptsOf(st);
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
        if (const qint64 rowid = rows.value().rowOf(k); rowid >= 0)
            rowids << rowid;
    if (rowids.isEmpty())
        return {};
    return read([&](Connection &c) -> QHash<QString, QString> {
        const auto snips
            = excerptsOfRows(c.db, expr, rowids, library, this, [&] { return excerpts(c.db, expr, rowids); });
        if (!snips)
            return {};
        QHash<QString, QString> out;
        for (auto it = snips->cbegin(); it != snips->cend(); ++it)
            out.insert(rows.value().keyOf(it.key()), it.value());
        return out;
    });
}

Result<SearchIndex::Rows> SearchIndex::rowsOf(const QString &library)
{
    using R = Result<Rows>;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_rows.find(library);
        if (it != m_rows.end()) {
            it->shareLookup();
            return R(*it);
        }
    }
    auto fetched = read([&](Connection &c) -> R {
        // The scan passes every stored row of the library once: the pages it leaves in the
        // reader's cache are the last ones it happened to read, of no use to a search, and would
        // stay there as long as the application runs.
        const auto releasePages = qScopeGuard([&] {
            if (!m_path.isEmpty())
                sqlite3_db_release_memory(c.db);
        });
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
        if (rows.isEmpty())
            return R(std::move(rows));
        // Row lengths are only a shortcut for ranking: without them a row is measured when ranked.
        Statement sizes(c.db, "SELECT id, sz FROM doc_docsize");
        if (!sizes.ok())
            return R(std::move(rows));
        while (sizes.step() == SQLITE_ROW) {
            rows.setTokens(sizes.integer(0), tokenTotal(sizes.blob(1), sizes.bytes(1)));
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
    Kept::changed(this);
    m_rows.insert(library, rows)->shareLookup();
}

QHash<QString, QString> SearchIndex::indexedStamps(const QString &library)
{
    auto rows = rowsOf(library);
    return rows ? rows.value().stamps() : QHash<QString, QString>();
}

SearchIndex::Indexed SearchIndex::indexed(const QString &library)
{
    auto rows = rowsOf(library);
    if (!rows)
        return {};
    const Rows &r = rows.value();
    return Indexed{r, r.keysUnique()};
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
        const qint64 rowid = have.rowOf(e.key);
        const IndexRows::Row *row = rowid >= 0 ? have.row(rowid) : nullptr;
        if (!row || !IndexRows::sameText(row->stamp, e.stamp)) {
            changes.changed << &e;
            if (rowid >= 0)
                changes.replaced.insert(e.key, rowid);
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
            if (const qint64 rowid = have.rowOf(key); rowid >= 0)
                leaves(key, rowid);
    } else {
        const QHash<QString, qint64> &rowids = have.rowsOfKeys();
        for (auto it = rowids.cbegin(); it != rowids.cend(); ++it)
            leaves(it.key(), it.value());
    }
    return R(std::move(changes));
}

void SearchIndex::setWritesStopped(bool stopped)
{
    g_writesStopped = stopped;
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
    batch = std::max(batch, 1);
    if (changes.changed.isEmpty() && changes.gone.isEmpty())
        return 0;
    if (auto ready = prepared(); !ready)
        return Result<int>::failure(ready.error());

    QMutexLocker locker(&m_writerLock);
    Connection &c = *m_writer;
    int count = 0;
    if (!changes.gone.isEmpty()) {
        const Result<int> removed = removeGone(c, library, changes.gone);
        if (!removed)
            return removed;
        count = *removed;
    }
    if (changes.changed.isEmpty())
        return count;

    // Inside a bulk session the session's settings hold, and its end merges.
    const bool bulk = changes.changed.size() >= kBulkRows && !m_bulkSession;
    // The merge settings only change how fast this goes, never what is stored.
    if (bulk)
        (void)c.exec(kBulkWriting);
    const Result<int> written = writeChanged(c, library, changes, batch, count);
    if (bulk)
        finishBulk(c);
    return written;
}

// The rows of notes that are gone, in one transaction; answers how many.
Result<int> SearchIndex::removeGone(Connection &c, const QString &library, const QHash<QString, qint64> &gone)
{
    auto fail = [&](const QString &message) {
        (void)c.exec("ROLLBACK");
        return Result<int>::failure(message);
    };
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
        Kept::changed(this);
        Rows &rows = m_rows[library];
        for (auto it = gone.cbegin(); it != gone.cend(); ++it)
            rows.remove(it.key());
    }
    return int(gone.size());
}

// The changed entries in place of their earlier rows, a transaction per slice of `batch`; answers
// `count` and how many were written.
Result<int> SearchIndex::writeChanged(Connection &c, const QString &library, const Changes &changes, int batch,
                                      int count)
{
    const QList<const Entry *> &changed = changes.changed;
    const QHash<QString, qint64> &replaced = changes.replaced;
    auto fail = [&](const QString &message) {
        (void)c.exec("ROLLBACK");
        return Result<int>::failure(message);
    };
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
        if (e->utf8)
            return e->utf8;
        std::optional<QString> text = e->body ? e->body() : std::nullopt;
        if (!text)
            return std::nullopt;
        // The encoder leaves room for three bytes per character; two slices of texts held
        // with it would take three times their size while the library is at its largest.
        QByteArray utf8 = text->toUtf8();
        utf8.squeeze();
        return utf8;
    };
    QFuture<QList<std::optional<QByteArray>>> ahead;
    const auto readAhead = [&](qsizetype start) {
        const qsizetype end = std::min<qsizetype>(start + batch, changed.size());
        if (end - start >= kParallelTexts)
            ahead = textPool().run(
                [slice = changed.mid(start, end - start), textOf] { return textPool().blockingMapped(slice, textOf); });
    };
    // A failed slice ends the update: the reading still under way uses the entries, which
    // are the caller's only until this returns.
    const auto stopReading = qScopeGuard([&] {
        ahead.cancel();
        ahead.waitForFinished();
    });
    readAhead(0);
    for (qsizetype start = 0; start < changed.size(); start += batch) {
        if (g_writesStopped || Workers::stopping())
            return Result<int>::failure(QStringLiteral("the application is quitting"));
        const qsizetype end = std::min<qsizetype>(start + batch, changed.size());
        QList<std::optional<QByteArray>> texts;
        if (ahead.isValid()) {
            ahead.waitForFinished();
            // Dropped at a stop: the update ends here as it would at the next slice.
            if (ahead.isCanceled())
                return Result<int>::failure(QStringLiteral("the application is quitting"));
            texts = ahead.takeResult();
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
            Kept::changed(this);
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
    if (!prepared())
        return;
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
    if (auto ready = prepared(); !ready)
        return ready;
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
