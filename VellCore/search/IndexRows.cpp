#include "search/IndexRows.h"

#include <QAnyStringView>

void IndexRows::insert(const QString &key, const QString &stamp, qint64 rowid, int tokens)
{
    QByteArray utf8 = stamp.toUtf8();
    utf8.squeeze(); // the encoder leaves room for three bytes per character
    m_rows.insert(rowid, Row{key, std::move(utf8), tokens});
    m_rowOfKey.insert(key, rowid);
}

void IndexRows::remove(const QString &key)
{
    if (auto it = m_rowOfKey.find(key); it != m_rowOfKey.end()) {
        m_rows.remove(*it);
        m_rowOfKey.erase(it);
    }
}

void IndexRows::setTokens(qint64 rowid, int tokens)
{
    if (auto it = m_rows.find(rowid); it != m_rows.end())
        it->tokens = tokens;
}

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
