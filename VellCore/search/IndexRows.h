#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

// What the search index holds for one library: each row's note key, stamp and token count, and
// each key's row. Kept for every library while the application runs, so a row costs one entry
// of one table and one of the key index, and its stamp is kept in UTF-8 (a file name in it is
// mostly ASCII). Copies share their tables until one of them changes.
class IndexRows
{
public:
    struct Row
    {
        QString key;
        QByteArray stamp; // UTF-8
        int tokens = -1; // tokens in the row; -1: not known
    };

    // A key written again keeps its newest row; an earlier row of it stays reachable by its id.
    void insert(const QString &key, const QString &stamp, qint64 rowid, int tokens);
    // Removes the key's newest row.
    void remove(const QString &key);
    void setTokens(qint64 rowid, int tokens);

    bool isEmpty() const { return m_rows.isEmpty(); }
    qsizetype rowCount() const { return m_rows.size(); }
    // Whether no key has more than one row: then a row names its key.
    bool keysUnique() const { return m_rows.size() == m_rowOfKey.size(); }
    bool isSharedWith(const IndexRows &other) const { return m_rows.isSharedWith(other.m_rows); }

    // The key's newest row; -1 when the key has none.
    qint64 rowOf(const QString &key) const { return m_rowOfKey.value(key, -1); }
    // The key's newest row when it holds this stamp; -1 otherwise.
    qint64 currentRow(const QString &key, const QString &stamp) const;
    const Row *row(qint64 rowid) const;
    QString keyOf(qint64 rowid) const;
    QString stampOf(const QString &key) const;

    // The rows by id in one array, for a pass that looks up thousands of them: a hash lookup for
    // each matching row was a third of ranking a word every note holds. Made once for a state of
    // the rows and shared by its copies (any thread may make it); none when the ids are too far
    // apart for an array.
    class Lookup
    {
    public:
        const Row *row(qint64 rowid) const
        {
            const quint64 at = quint64(rowid - m_first);
            return at < m_rows.size() ? m_rows[at].row : nullptr;
        }
        // The row's token count beside it: reaching into the row for it missed the cache for
        // nearly every row ranked. False when the row isn't the library's.
        bool tokens(qint64 rowid, int &tokens) const
        {
            const quint64 at = quint64(rowid - m_first);
            if (at >= m_rows.size() || !m_rows[at].row)
                return false;
            tokens = m_rows[at].tokens;
            return true;
        }

    private:
        friend class IndexRows;
        struct Slot
        {
            const Row *row = nullptr;
            int tokens = -1;
        };
        qint64 m_first = 0;
        std::vector<Slot> m_rows;
    };
    const Lookup *lookup() const;
    // Lets the copies taken from now on share one lookup: called on the rows that are kept, before
    // copies of them are handed out.
    void shareLookup();

    // Whether the UTF-8 text and the text are the same characters.
    static bool sameText(QByteArrayView utf8, QStringView text);

    // Every key with the stamp of its newest row.
    QHash<QString, QString> stamps() const;
    // Every key with its newest row.
    const QHash<QString, qint64> &rowsOfKeys() const { return m_rowOfKey; }

private:
    struct Shared;
    // Dropped by every change: the lookup points into the table, which each holder of the same
    // Shared also holds, so the table can't change while the lookup lives.
    void changing() { m_shared.reset(); }

    QHash<qint64, Row> m_rows;
    QHash<QString, qint64> m_rowOfKey;
    std::shared_ptr<Shared> m_shared;
};
