/*
 * Computes a length and hash for a text as if it were UTF-8, either from UTF-16 while encoding it
 * or from bytes already encoded, and carries the pair through JSON. All hashing goes through one
 * byte step, so both routes give equal stamps for equal bytes. The encoder and the separate length
 * count must treat surrogates alike, or their lengths would disagree.
 */
#include "notes/ContentStamp.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <limits>

namespace {

// The order, xor before multiply, is what makes this FNV-1a. The product wraps modulo 2^64, as
// unsigned arithmetic guarantees.
inline quint64 feed(quint64 h, uchar b)
{
    return (h ^ b) * ContentStamp::prime;
}

// Reads a JSON number that holds a whole 64-bit integer; anything else is refused.
std::optional<qint64> integerValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (!v.isDouble())
        return std::nullopt;
    // Asks twice with different fallbacks: 1.5 yields the minimum and then the maximum, so it is
    // refused, while a stored minimum or maximum yields itself both times and is accepted.
    const qint64 a = v.toInteger(std::numeric_limits<qint64>::min());
    const qint64 b = v.toInteger(std::numeric_limits<qint64>::max());
    if (a != b) // both fallbacks came back: not an integer
        return std::nullopt;
    return a;
}

} // namespace

ContentStamp::ContentStamp(QStringView text)
{
    // Encodes on the fly so that stamping a large text allocates nothing.
    quint64 h = offsetBasis;
    qint64 n = 0;
    const QChar *p = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = p[i].unicode();
        if (c < 0x80) {
            h = feed(h, uchar(c));
            ++n;
            continue;
        }
        // A pair is joined into one code point and its second half skipped: D83D DE00 becomes
        // U+1F600, fed as F0 9F 98 80, four bytes. A high surrogate at the very end has no partner
        // and falls to the next branch.
        if (QChar::isHighSurrogate(c) && i + 1 < size && p[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), p[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate is written as "?", as QString::toUtf8 writes it.
            h = feed(h, uchar('?'));
            ++n;
            continue;
        }
        // The lead byte carries the top bits and each following byte six more: U+00E9 becomes C3
        // A9, U+20AC becomes E2 82 AC.
        if (c < 0x800) {
            h = feed(h, uchar(0xC0 | (c >> 6)));
            h = feed(h, uchar(0x80 | (c & 0x3F)));
            n += 2;
        } else if (c < 0x10000) {
            h = feed(h, uchar(0xE0 | (c >> 12)));
            h = feed(h, uchar(0x80 | ((c >> 6) & 0x3F)));
            h = feed(h, uchar(0x80 | (c & 0x3F)));
            n += 3;
        } else {
            h = feed(h, uchar(0xF0 | (c >> 18)));
            h = feed(h, uchar(0x80 | ((c >> 12) & 0x3F)));
            h = feed(h, uchar(0x80 | ((c >> 6) & 0x3F)));
            h = feed(h, uchar(0x80 | (c & 0x3F)));
            n += 4;
        }
    }
    length = n;
    // The cast keeps all 64 bits, so a hash with its top bit set is held, compared and written as
    // a negative number.
    hash = qint64(h);
}

// Hashes the bytes as they stand, without checking that they are valid UTF-8. The result equals
// the stamp of a text only if the bytes are exactly that text's encoding.
ContentStamp ContentStamp::ofUtf8(const char *bytes, qsizetype size)
{
    quint64 h = offsetBasis;
    for (qsizetype i = 0; i < size; ++i)
        h = feed(h, uchar(bytes[i]));
    return ContentStamp(qint64(size), qint64(h));
}

qint64 ContentStamp::utf8Length(QStringView text)
{
    qint64 n = 0;
    const QChar *p = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = p[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < size && p[i + 1].isLowSurrogate()) {
            // Four bytes for two UTF-16 units, hence the extra step. A lone surrogate counts one,
            // for the "?" the constructor feeds.
            n += 4;
            ++i;
        } else if (QChar::isSurrogate(c))
            n += 1;
        else
            n += 3;
    }
    return n;
}

QJsonObject ContentStamp::toJson() const
{
    return QJsonObject{{QStringLiteral("length"), QJsonValue(length)}, {QStringLiteral("hash"), QJsonValue(hash)}};
}

// The first field that fails decides the message. Neither number is checked for range, so a
// negative length is accepted.
Result<ContentStamp> ContentStamp::fromJson(const QJsonObject &object)
{
    const auto length = integerValue(object, QStringLiteral("length"));
    if (!length)
        return Result<ContentStamp>::failure(QStringLiteral("The content stamp has no whole number under \"length\"."));
    const auto hash = integerValue(object, QStringLiteral("hash"));
    if (!hash)
        return Result<ContentStamp>::failure(QStringLiteral("The content stamp has no whole number under \"hash\"."));
    return ContentStamp(*length, *hash);
}

size_t qHash(const ContentStamp &stamp, size_t seed) noexcept
{
    return qHashMulti(seed, stamp.length, stamp.hash);
}
