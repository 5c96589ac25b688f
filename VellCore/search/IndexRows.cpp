/*
 * Keeps two hash tables in step, rows by id and the newest row id by key, and answers from them
 * whether a key's stored stamp is current. Writers drop the shared lookup before touching the row
 * table; copies still holding it keep the old table, so its pointers stay valid. The flat lookup
 * is built on first request, and only if shareLookup() has been called since the last change.
 */
#include "search/IndexRows.h"

#include <QAnyStringView>
#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

struct IndexRows::Shared
{
    std::once_flag made;
    // Stays empty when the ids are too spread out; the flag is set all the same, so the scan isn't
    // repeated.
    std::optional<Lookup> lookup;
};

void IndexRows::insert(const QString &key, const QString &stamp, qint64 rowid, int tokens)
{
    changing();
    QByteArray utf8 = stamp.toUtf8();
    utf8.squeeze(); // the encoder leaves room for three bytes per character
    m_rows.insert(rowid, Row{key, std::move(utf8), tokens});
    m_rowOfKey.insert(key, rowid);
}

void IndexRows::remove(const QString &key)
{
    // Earlier rows of the key stay in m_rows, but the key no longer leads to any of them.
    if (auto it = m_rowOfKey.find(key); it != m_rowOfKey.end()) {
        changing();
        m_rows.remove(*it);
        m_rowOfKey.erase(it);
    }
}

void IndexRows::setTokens(qint64 rowid, int tokens)
{
    // Must precede find(), which detaches a shared table even when the id is missing.
    changing();
    if (auto it = m_rows.find(rowid); it != m_rows.end())
        it->tokens = tokens;
}

void IndexRows::shareLookup()
{
    if (!m_shared)
        m_shared = std::make_shared<Shared>();
}

const IndexRows::Lookup *IndexRows::lookup() const
{
    if (!m_shared || m_rows.isEmpty())
        return nullptr;
    std::call_once(m_shared->made, [this] {
        qint64 first = std::numeric_limits<qint64>::max();
        qint64 last = std::numeric_limits<qint64>::min();
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
            first = std::min(first, it.key());
            last = std::max(last, it.key());
        }
        // Another library's rows between this one's leave gaps; far more gap than rows is left
        // to the hash.
        const quint64 span = quint64(last - first) + 1;
        // 100 rows with ids 10 to 5000 span 4991 places, over the 4496 allowed, so no array is
        // made.
        if (span > quint64(4 * m_rows.size() + 4096))
            return;
        Lookup made;
        made.m_first = first;
        made.m_rows.assign(span, Lookup::Slot{});
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            made.m_rows[quint64(it.key() - first)] = Lookup::Slot{&*it, it->tokens};
        m_shared->lookup = std::move(made);
    });
    return m_shared->lookup ? &*m_shared->lookup : nullptr;
}

// Each UTF-16 unit needs at least one UTF-8 byte (a surrogate pair takes four), so fewer bytes
// than units can't match.
bool IndexRows::sameText(QByteArrayView utf8, QStringView text)
{
    // Stamps are mostly ASCII: compared as such up to the first other character, and from there
    // by decoding. An ASCII prefix is as long in both encodings, so the rests line up.
    if (utf8.size() < text.size())
        return false;
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        const uchar b = uchar(utf8[i]);
        if (c >= 0x80 || b >= 0x80)
            break;
        if (c != b)
            return false;
    }
    if (i == n)
        return utf8.size() == n;
    // For "aé", 2 units against 3 bytes, i stops at 1 and only the "é" is decoded.
    return QAnyStringView::equal(QUtf8StringView(utf8.sliced(i)), text.sliced(i));
}

qint64 IndexRows::currentRow(const QString &key, const QString &stamp) const
{
    const auto at = m_rowOfKey.constFind(key);
    if (at == m_rowOfKey.constEnd())
        return -1;
    const Row *r = row(*at);
    return r && sameText(r->stamp, stamp) ? *at : -1;
}

const IndexRows::Row *IndexRows::row(qint64 rowid) const
{
    const auto it = m_rows.constFind(rowid);
    return it == m_rows.constEnd() ? nullptr : &*it;
}

QString IndexRows::keyOf(qint64 rowid) const
{
    const Row *r = row(rowid);
    return r ? r->key : QString();
}

QString IndexRows::stampOf(const QString &key) const
{
    // An unknown key gives -1, which is then looked up as an id: this relies on no row being
    // stored under -1.
    const Row *r = row(rowOf(key));
    return r ? QString::fromUtf8(r->stamp) : QString();
}

QHash<QString, QString> IndexRows::stamps() const
{
    QHash<QString, QString> out;
    out.reserve(m_rowOfKey.size());
    for (auto it = m_rowOfKey.cbegin(); it != m_rowOfKey.cend(); ++it)
        out.insert(it.key(), stampOf(it.key()));
    return out;
}
