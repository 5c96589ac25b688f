/*
 * Reads and writes the built-in library's JSON one row at a time. read() moves a forward-only
 * cursor over the file's bytes and yields rows whose fields are decoded but whose text is just an
 * offset, a length and an escape mark; textAt() or textOf() turns those bytes into a string later.
 * The first thing the reader refuses ends the whole read with none, so a caller never gets part of
 * a list. To write, a caller joins the pieces in order: start(), then for each row beforeText(),
 * the text's escaped bytes and afterText(), and last end() with the row count.
 */
#include "store/BuiltInRows.h"

#include <QVarLengthArray>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "notes/Note.h"

namespace {

// Deeper than any file this application writes: such a file is left to the general parser.
constexpr int kMaxDepth = 256;

// The first byte from `p` that ends a run of plain string bytes: a quote, a backslash or a control
// character. The texts are almost all of a file's bytes, so they are crossed sixteen at a time.
const char *stringStop(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // SSE2 has no unsigned less-than for bytes, so a control character is found by max(v,
        // 0x1F) == 0x1F, which holds just for 0x00 to 0x1F. The max is unsigned, so UTF-8 bytes
        // from 0x80 up aren't taken for control characters.
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                           _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
        // Bit i of the mask stands for byte i, so the lowest set bit is the earliest stop: a quote
        // at byte 5 gives 0x20, whose count of trailing zeros is 5.
        if (const int mask = _mm_movemask_epi8(stops))
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    // Crosses the last fifteen bytes or fewer, or the whole run where SSE2 isn't there. Both loops
    // must stop at the same bytes, and both give `end` when nothing stops them.
    while (p < end && *p != '"' && *p != '\\' && uchar(*p) >= 0x20)
        ++p;
    return p;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes only what isHex() has accepted. Setting bit 0x20 folds upper case into lower, so 'A' and
// 'a' both give 10.
int hexValue(char c)
{
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) into `out`,
// which has room for one code unit per byte; the end of what was written, or null.
char16_t *decodeUtf8(const uchar *p, const uchar *end, char16_t *out)
{
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // A byte of 0x80 or more sets its top bit in the mask, whatever the machine's byte
            // order. The character at `p` is then decoded alone below, and the run of eight is
            // tried again after it.
            if (word & 0x8080808080808080ULL)
                break;
            for (int i = 0; i < 8; ++i)
                out[i] = char16_t(p[i]);
            out += 8;
            p += 8;
        }
        if (p >= end)
            break;
        const uchar c = *p;
        if (c < 0x80) {
            *out++ = c;
            ++p;
            continue;
        }
        // The lead byte gives the first bits, the number of bytes to follow and the least code
        // point that needs this length. For C3 A9: C3 leaves 3, one byte follows, and (3 << 6) |
        // 0x29 is U+00E9. The leads C0, C1 and F5 to FF fall through to the refusal.
        char32_t code = 0;
        int more = 0;
        char32_t least = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            code = c & 0x1F;
            more = 1;
            least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            code = c & 0x0F;
            more = 2;
            least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            code = c & 0x07;
            more = 3;
            least = 0x10000;
        } else {
            return nullptr;
        }
        // The lead byte and its `more` followers must all lie before `end`; a sequence cut short
        // is refused before its bytes are read.
        if (end - p <= more)
            return nullptr;
        for (int i = 1; i <= more; ++i) {
            const uchar next = p[i];
            if ((next & 0xC0) != 0x80)
                return nullptr;
            code = (code << 6) | (next & 0x3F);
        }
        // The lead byte alone doesn't rule out every bad form: E0 80 80 decodes to 0, under its
        // least of 0x800, and F4 90 80 80 to 0x110000, past the last code point.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return nullptr;
        p += more + 1;
        if (code >= 0x10000) {
            // Past U+FFFF a character takes two units: U+1F600 leaves 0xF600, whose upper ten bits
            // give D83D and lower ten DE00. Four bytes were read for these two units, so the
            // output still fits one unit per byte.
            code -= 0x10000;
            *out++ = char16_t(0xD800 + (code >> 10));
            *out++ = char16_t(0xDC00 + (code & 0x3FF));
        } else {
            *out++ = char16_t(code);
        }
    }
    return out;
}

bool isValidUtf8(QByteArrayView bytes)
{
    // Short texts only (names, unknown members): decoded into a scratch buffer and dropped.
    QVarLengthArray<char16_t, 256> scratch(bytes.size() + 1);
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    return decodeUtf8(p, p + bytes.size(), scratch.data()) != nullptr;
}

// A cursor over the file's bytes, which it doesn't own: they must outlive it. take() and word()
// leave the cursor in place when they don't match, which lets callers try one thing after another.
// A failure in the larger methods may leave it midway, so it has to end the read. Whitespace isn't
// skipped by take() or string(); callers call space() first.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : m_begin(bytes.data()), m_p(bytes.data()), m_end(bytes.data() + bytes.size())
    { }

    std::optional<QList<BuiltInRows::Row>> rows()
    {
        space();
        if (!take('['))
            return std::nullopt;
        QList<BuiltInRows::Row> out;
        space();
        // An empty array is a good file and gives an empty list, which is not the same as none.
        if (!take(']')) {
            for (;;) {
                std::optional<BuiltInRows::Row> row = this->row();
                if (!row)
                    return std::nullopt;
                out.append(std::move(*row));
                space();
                // After a comma another row has to follow, so a trailing comma before the bracket
                // fails in row().
                if (take(','))
                    continue;
                if (take(']'))
                    break;
                return std::nullopt;
            }
        }
        space();
        // Nothing but whitespace may follow the array; leftover bytes refuse the file.
        if (m_p != m_end)
            return std::nullopt;
        return out;
    }

private:
    void space()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool take(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    // Doesn't look at what follows the word: in "trueX" the X is left for the caller, which finds
    // neither a comma nor a closing bracket there.
    bool word(const char *text, qsizetype length)
    {
        if (m_end - m_p < length || std::memcmp(m_p, text, size_t(length)) != 0)
            return false;
        m_p += length;
        return true;
    }

    // A string at the reader's place: its contents as written, and whether they hold escapes.
    bool string(QByteArrayView &contents, bool &escaped)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        escaped = false;
        for (;;) {
            const char *stop = stringStop(m_p, m_end);
            // Running out of bytes before the closing quote and meeting a raw control character
            // both refuse the string. The end is tested first, since `stop` can't be read there.
            if (stop >= m_end || uchar(*stop) < 0x20)
                return false;
            if (*stop == '"') {
                contents = QByteArrayView(start, stop - start);
                m_p = stop + 1;
                return true;
            }
            // A backslash: one of the escapes JSON defines.
            escaped = true;
            // The escape is stepped over whole, so the quote in \" isn't taken for the end of the
            // string. Only its form is checked here; textOf() decodes it.
            if (m_end - stop < 2)
                return false;
            const char e = stop[1];
            if (e == 'u') {
                if (m_end - stop < 6 || !isHex(stop[2]) || !isHex(stop[3]) || !isHex(stop[4]) || !isHex(stop[5]))
                    return false;
                m_p = stop + 6;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                m_p = stop + 2;
            } else {
                return false;
            }
        }
    }
    // A string holding no escape, as Latin-1 text (ids and dates are ASCII).
    std::optional<QString> plain()
    {
        QByteArrayView contents;
        bool escaped = false;
        if (!string(contents, escaped) || escaped)
            return std::nullopt;
        return QString::fromLatin1(contents);
    }
    // A member's value this reader doesn't look into. Numbers are the general parser's to judge:
    // this application never writes one.
    bool skip(int depth)
    {
        // Arrays and objects recurse through here, so the limit bounds the call stack a deeply
        // nested file can use. A member's own value counts as depth 1.
        if (depth > kMaxDepth)
            return false;
        space();
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '"': {
            QByteArrayView contents;
            bool escaped = false;
            return string(contents, escaped) && isValidUtf8(contents);
        }
        case 't': return word("true", 4);
        case 'f': return word("false", 5);
        case 'n': return word("null", 4);
        case '[': {
            ++m_p;
            space();
            if (take(']'))
                return true;
            for (;;) {
                if (!skip(depth + 1))
                    return false;
                space();
                if (take(','))
                    continue;
                return take(']');
            }
        }
        case '{': {
            ++m_p;
            space();
            if (take('}'))
                return true;
            for (;;) {
                space();
                QByteArrayView name;
                bool escaped = false;
                if (!string(name, escaped) || !isValidUtf8(name))
                    return false;
                space();
                if (!take(':') || !skip(depth + 1))
                    return false;
                space();
                if (take(','))
                    continue;
                return take('}');
            }
        }
        default: return false;
        }
    }
    // true, false, or null for false.
    std::optional<bool> flag()
    {
        if (word("true", 4))
            return true;
        if (word("false", 5) || word("null", 4))
            return false;
        return std::nullopt;
    }
    std::optional<QDateTime> date()
    {
        const std::optional<QString> text = plain();
        if (!text)
            return std::nullopt;
        // This format reads seconds with or without a fraction, so the whole seconds written by
        // dateText() are read back too.
        QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (!date.isValid())
            return std::nullopt;
        return date;
    }

    // Reads one object, its members in whatever order they come. Each known member sets a bit in
    // `seen`, which serves to refuse duplicates and, at the end, to find missing members.
    std::optional<BuiltInRows::Row> row()
    {
        space();
        if (!take('{'))
            return std::nullopt;
        enum : int { id = 1, text = 2, created = 4, modified = 8, pinned = 16, archived = 32, trashed = 64 };
        // The required bits add up to 15. A row without "text" ends with at most 13 of them and is
        // refused, while missing flags keep the false that Row starts with.
        constexpr int required = id | text | created | modified;
        BuiltInRows::Row row;
        int seen = 0;
        space();
        if (!take('}')) {
            for (;;) {
                space();
                QByteArrayView name;
                bool escapedName = false;
                if (!string(name, escapedName) || escapedName)
                    return std::nullopt;
                space();
                if (!take(':'))
                    return std::nullopt;
                space();
                int member = 0;
                if (name == "id")
                    member = id;
                else if (name == "text")
                    member = text;
                else if (name == "created")
                    member = created;
                else if (name == "modified")
                    member = modified;
                else if (name == "pinned")
                    member = pinned;
                else if (name == "archived")
                    member = archived;
                else if (name == "trashed")
                    member = trashed;
                // A member named twice takes its last value there: the general parser's to read.
                if (member & seen)
                    return std::nullopt;
                // An unknown member has the value 0: it sets no bit and is never counted as a
                // duplicate.
                seen |= member;
                switch (member) {
                case id: {
                    const std::optional<QString> value = plain();
                    if (!value)
                        return std::nullopt;
                    // fromString() gives a null id for text it can't parse, so a null result is
                    // refused unless the text spells that id out.
                    row.id = QUuid::fromString(*value);
                    if (row.id.isNull() && *value != QLatin1String("00000000-0000-0000-0000-000000000000"))
                        return std::nullopt;
                    break;
                }
                case text: {
                    QByteArrayView contents;
                    bool escaped = false;
                    if (!string(contents, escaped))
                        return std::nullopt;
                    // Kept as an offset from the file's first byte, not a pointer, so it still
                    // holds once these bytes are gone. In [{"text":"ab" the place is at 10 with
                    // length 2, without the quotes. The bytes aren't checked as UTF-8 here;
                    // textOf() does that when it decodes them.
                    row.text = BuiltInRows::Place{contents.data() - m_begin, contents.size(), escaped};
                    break;
                }
                case created:
                case modified: {
                    std::optional<QDateTime> value = date();
                    if (!value)
                        return std::nullopt;
                    (member == created ? row.created : row.modified) = std::move(*value);
                    break;
                }
                case pinned:
                case archived:
                case trashed: {
                    const std::optional<bool> value = flag();
                    if (!value)
                        return std::nullopt;
                    (member == pinned ? row.pinned : member == archived ? row.archived : row.trashed) = *value;
                    break;
                }
                default:
                    // The value is dropped, but it still has to be well formed, since the cursor
                    // must land exactly behind it.
                    if (!isValidUtf8(name) || !skip(1))
                        return std::nullopt;
                }
                space();
                if (take(','))
                    continue;
                if (take('}'))
                    break;
                return std::nullopt;
            }
        }
        if ((seen & required) != required)
            return std::nullopt;
        return row;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
};

constexpr char hexDigits[] = "0123456789abcdef";

// Writes no comma or line break after the value; the callers add what their place in the row
// needs.
void appendFlag(QByteArray &out, const char *name, bool value)
{
    out.append("        \"");
    out.append(name);
    out.append(value ? "\": true" : "\": false");
}

// Turned to UTC first, so the text ends in Z and doesn't depend on the machine's time zone.
// Fractions of a second are dropped.
QByteArray dateText(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODate).toLatin1();
}

} // namespace

std::optional<QList<BuiltInRows::Row>> BuiltInRows::read(QByteArrayView bytes)
{
    return Reader(bytes).rows();
}

std::optional<QString> BuiltInRows::textOf(QByteArrayView raw, bool escaped)
{
    // One unit per byte is room enough: UTF-8 never yields more units than bytes, and an escape
    // turns two or six bytes into one unit. The writes below rely on this and check no bounds.
    QString out(raw.size(), Qt::Uninitialized);
    auto *write = reinterpret_cast<char16_t *>(out.data());
    const auto *p = reinterpret_cast<const uchar *>(raw.data());
    const auto *end = p + raw.size();
    if (!escaped) {
        write = decodeUtf8(p, end, write);
        if (!write)
            return std::nullopt;
    } else {
        while (p < end) {
            // Searching for the raw byte is sound because every byte of a multi-byte UTF-8
            // character is 0x80 or more, so a backslash is never part of one. The run before it is
            // decoded as plain UTF-8.
            const auto *slash = static_cast<const uchar *>(std::memchr(p, '\\', size_t(end - p)));
            const uchar *runEnd = slash ? slash : end;
            write = decodeUtf8(p, runEnd, write);
            if (!write)
                return std::nullopt;
            if (!slash)
                break;
            if (end - slash < 2)
                return std::nullopt;
            switch (slash[1]) {
            case '"': *write++ = u'"'; break;
            case '\\': *write++ = u'\\'; break;
            case '/': *write++ = u'/'; break;
            case 'b': *write++ = u'\b'; break;
            case 'f': *write++ = u'\f'; break;
            case 'n': *write++ = u'\n'; break;
            case 'r': *write++ = u'\r'; break;
            case 't': *write++ = u'\t'; break;
            case 'u': {
                if (end - slash < 6)
                    return std::nullopt;
                // Four digits build one unit, four bits at a time: 00e9 gives 0x00E9. A character
                // past U+FFFF is written as two such escapes, and their units, stored one after
                // the other, form the surrogate pair without further work.
                char16_t unit = 0;
                for (int i = 2; i < 6; ++i) {
                    if (!isHex(char(slash[i])))
                        return std::nullopt;
                    unit = char16_t((unit << 4) | hexValue(char(slash[i])));
                }
                *write++ = unit;
                p = slash + 6;
                continue;
            }
            default: return std::nullopt;
            }
            p = slash + 2;
        }
    }
    // Cuts the string from its greatest possible length to the units actually written.
    out.resize(write - reinterpret_cast<const char16_t *>(out.constData()));
    return out;
}

std::optional<QString> BuiltInRows::textAt(QByteArrayView file, const Place &place)
{
    // A place reaching past the end of these bytes gives none instead of a read beyond them.
    if (!place.isValid() || place.at + place.length > file.size())
        return std::nullopt;
    return textOf(file.sliced(place.at, place.length), place.escaped);
}

QByteArray BuiltInRows::start()
{
    return QByteArray("[\n");
}

// The comma that parts two rows is written ahead of the later one, so `index` must be 0 for the
// first row and more for the others. The members go out in alphabetical order, and the piece ends
// inside the open quote of "text", where the escaped text has to follow directly.
QByteArray BuiltInRows::beforeText(const Note &note, qsizetype index)
{
    QByteArray out;
    out.reserve(256);
    if (index > 0)
        out.append(",\n");
    out.append("    {\n");
    appendFlag(out, "archived", note.archived());
    out.append(",\n        \"created\": \"");
    out.append(dateText(note.created()));
    out.append("\",\n        \"id\": \"");
    out.append(note.id().toString(QUuid::WithoutBraces).toUpper().toLatin1());
    out.append("\",\n        \"modified\": \"");
    out.append(dateText(note.modified()));
    out.append("\",\n");
    appendFlag(out, "pinned", note.pinned());
    out.append(",\n        \"text\": \"");
    return out;
}

// Begins by closing the quote beforeText() left open. "trashed" is written here because it sorts
// after "text".
QByteArray BuiltInRows::afterText(const Note &note)
{
    QByteArray out("\",\n");
    appendFlag(out, "trashed", note.trashed());
    out.append("\n    }");
    return out;
}

// afterText() leaves the last row without a line break, so one is added before the bracket when
// there are rows. With none, start() has already written it, and the file is "[", a line break and
// "]".
QByteArray BuiltInRows::end(qsizetype rows)
{
    return rows ? QByteArray("\n]\n") : QByteArray("]\n");
}

// Makes UTF-8 from UTF-16, escaping what JSON needs escaped; textOf() with `escaped` set turns the
// result back into the same units, lone surrogates included.
QByteArray BuiltInRows::escaped(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 16);
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
    while (p < end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            // Plain ASCII goes out as it is, the slash and 0x7F included. What passes this test is
            // a quote, a backslash or a control character.
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                out.append(char(u));
                continue;
            }
            out.append('\\');
            switch (u) {
            case u'"': out.append('"'); break;
            case u'\\': out.append('\\'); break;
            case u'\b': out.append('b'); break;
            case u'\f': out.append('f'); break;
            case u'\n': out.append('n'); break;
            case u'\r': out.append('r'); break;
            case u'\t': out.append('t'); break;
            default:
                out.append("u00");
                out.append(hexDigits[u >> 4]);
                out.append(hexDigits[u & 0xF]);
            }
            continue;
        }
        char32_t code = u;
        if (u >= 0xD800 && u <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            // Joins the pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200,
            // or U+1F600. The second half is consumed here, or the next round would escape it as a
            // lone one.
            code = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p) - 0xDC00);
            ++p;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A lone half of a pair has no UTF-8 form: the general writer escapes it.
            out.append("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(hexDigits[(u >> shift) & 0xF]);
            continue;
        }
        // The size of the code point picks two, three or four bytes, the reverse of decodeUtf8():
        // U+20AC is under 0x10000 and becomes E2 82 AC.
        if (code < 0x800) {
            out.append(char(0xC0 | (code >> 6)));
            out.append(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.append(char(0xE0 | (code >> 12)));
            out.append(char(0x80 | ((code >> 6) & 0x3F)));
            out.append(char(0x80 | (code & 0x3F)));
        } else {
            out.append(char(0xF0 | (code >> 18)));
            out.append(char(0x80 | ((code >> 12) & 0x3F)));
            out.append(char(0x80 | ((code >> 6) & 0x3F)));
            out.append(char(0x80 | (code & 0x3F)));
        }
    }
    return out;
}
