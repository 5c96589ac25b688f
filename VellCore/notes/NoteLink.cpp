/*
 * Turns note titles into link URLs and back, and gives the key by which titles compare. `url`
 * keeps letters and numbers and percent-encodes everything else, "%" included, so `title` can take
 * every "%" as the start of an escape. The QVariant overload of `title` only brings its value to a
 * string for the other one.
 */
#include "notes/NoteLink.h"
#include "platform/TextCase.h"

namespace {
const QString kPrefix = QStringLiteral("vell-note:");

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

std::optional<QUrl> NoteLink::url(const QString &title)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    for (qsizetype i = 0; i < title.size();) {
        char32_t cp = title[i].unicode();
        qsizetype units = 1;
        // A surrogate pair is taken as one code point; split in two, its halves would have no
        // valid UTF-8 of their own.
        if (title[i].isHighSurrogate() && i + 1 < title.size() && title[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(title[i], title[i + 1]);
            units = 2;
        }
        const QByteArray bytes = title.mid(i, units).toUtf8();
        if (QChar::isLetterOrNumber(cp)) {
            encoded += bytes;
        } else {
            // Each byte gives two hex digits: "A b" becomes "vell-note:A%20b".
            for (char b : bytes) {
                encoded += '%';
                encoded += hex[(uchar(b) >> 4) & 0xF];
                encoded += hex[uchar(b) & 0xF];
            }
        }
        i += units;
    }
    QUrl url(kPrefix + QString::fromUtf8(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> NoteLink::title(const QString &text)
{
    if (!text.startsWith(kPrefix))
        return std::nullopt;
    const QByteArray rest = text.mid(kPrefix.size()).toUtf8();
    QByteArray decoded;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        // Both digits are checked first because `fromHex` skips characters that aren't hex, and
        // could leave no byte for `at(0)`.
        if (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2]))
            return std::nullopt;
        decoded += char(QByteArray::fromHex(rest.mid(i + 1, 2)).at(0));
        i += 2;
    }
    const QString out = QString::fromUtf8(decoded);
    // Bytes that aren't UTF-8 are as malformed as a broken escape.
    if (out.toUtf8() != decoded)
        return std::nullopt;
    return out;
}

std::optional<QString> NoteLink::title(const QVariant &value)
{
    // Fully encoded, the URL's letters arrive as escapes too, and decode to the same title.
    if (value.metaType() == QMetaType::fromType<QUrl>())
        return title(value.toUrl().toString(QUrl::FullyEncoded));
    if (value.metaType() == QMetaType::fromType<QString>())
        return title(value.toString());
    return std::nullopt;
}

QString NoteLink::key(const QString &title)
{
    // A title of blanks alone gives an empty key: the second loop stops at `start`.
    qsizetype start = 0, end = title.size();
    while (start < end && (title[start] == u' ' || title[start] == u'\t'))
        ++start;
    while (end > start && (title[end - 1] == u' ' || title[end - 1] == u'\t'))
        --end;
    return TextCase::lower(title.mid(start, end - start));
}
