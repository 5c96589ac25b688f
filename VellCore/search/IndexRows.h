#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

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

    // Whether the UTF-8 text and the text are the same characters.
    static bool sameText(QByteArrayView utf8, QStringView text);

    // Every key with the stamp of its newest row.
    QHash<QString, QString> stamps() const;
    // Every key with its newest row.
    const QHash<QString, qint64> &rowsOfKeys() const { return m_rowOfKey; }

private:
    QHash<qint64, Row> m_rows;
    QHash<QString, qint64> m_rowOfKey;
};
