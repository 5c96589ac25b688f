/*
 * Makes damaged inputs for the fuzz targets in two ways: changes to the structure of parsed JSON,
 * and blind edits of bytes. mutateJsonText joins them: it parses a seed, lets mutateJson change
 * the tree over a few rounds, writes it out and may pass the text on to mutateBytes. New values
 * come from randomJson and randomText, which draw on tables of edge cases and on the target's
 * dictionary. Nothing but constant tables is kept between calls; what varies comes from the
 * caller's Rng, so adding, dropping or reordering a draw changes which input a seed and number
 * stand for.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "Fuzz.h"

namespace {

using Fuzz::Rng;

const QList<QByteArray> &interestingBytes()
{
    // The zero byte is given with its length: taken from a C string it would be an empty array,
    // and inserting it would change nothing.
    static const QList<QByteArray> bytes = {
        QByteArray(1, '\0'),
        "\xFF",
        "\x7F",
        "\x80",
        "\xC3",
        "\xE2\x80",
        "\xF0\x9F\x98",
        "\"",
        "\\",
        "{",
        "}",
        "[",
        "]",
        ":",
        ",",
        ";",
        "\n",
        "\r",
        "\r\n",
        " ",
        "\t",
        "<",
        ">",
        "&",
        "/",
        "=",
        "-",
        "0",
        "9",
        "e",
        "#",
    };
    return bytes;
}

// Texts that readers get wrong: empty and long ones, blanks, controls, combining marks, lone
// surrogates, right-to-left marks, path steps, markers and escapes of the formats around.
const QStringList &oddTexts()
{
    // The lone surrogates are built from QChar because a string literal may not name them.
    static const QStringList texts = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("\t\n\r"),
        QStringLiteral("\u0000"),
        QStringLiteral("e\u0301\u0301\u0301"),
        QString(QChar(0xD800)),
        QString(QChar(0xDFFF)) + QStringLiteral("x"),
        QStringLiteral("\u202Eabc"),
        QStringLiteral("\U0001F600\U0001F3FD"),
        QStringLiteral("../../etc/passwd"),
        QStringLiteral("/absolute"),
        QStringLiteral(".hidden"),
        QStringLiteral("a\\b"),
        QStringLiteral("- [ ] @today @remind(2025-01-01 09:00) #tag"),
        QStringLiteral("<script>x</script>"),
        QStringLiteral("&amp;lt;&#x110000;&#0;&#xD800;"),
        QStringLiteral("P1Y2M3DT4H5M6S"),
        QStringLiteral("PT99999999999999999999H"),
        QStringLiteral("2025-02-30T25:61:61Z"),
        QStringLiteral("today"),
        QStringLiteral("vell-note:x"),
        QStringLiteral("%s%n%x"),
    };
    return texts;
}

// Several values sit at limits: 2147483648 and -2147483649 are each one step outside a 32-bit int,
// and 9007199254740993 is 2^53 + 1, which a double rounds to 2^53. All are finite, as JSON has no
// infinity or NaN.
double oddNumber(Rng &rng)
{
    static const double numbers[] = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     0.5,
                                     2.0,
                                     49.0,
                                     50.0,
                                     51.0,
                                     300.0,
                                     1e9,
                                     9007199254740993.0,
                                     9.2e18,
                                     1e300,
                                     -1e300,
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::min(),
                                     std::numeric_limits<double>::denorm_min(),
                                     2147483648.0,
                                     -2147483649.0};
    return numbers[rng.below(std::size(numbers))];
}

} // namespace

namespace Fuzz {

QString randomText(Rng &rng, const QList<QByteArray> &dictionary)
{
    switch (rng.below(5)) {
    case 0: return oddTexts()[rng.below(oddTexts().size())];
    case 1:
        // pick() would index an empty list out of range, so without a dictionary this case becomes
        // the random text below.
        if (!dictionary.isEmpty())
            return QString::fromUtf8(rng.pick(dictionary));
        [[fallthrough]];
    case 2: {
        QString out;
        // Up to 40 UTF-16 units, often only a few: 80 % printable ASCII (0x20 to 0x7E), the rest
        // from the whole 16-bit range, unpaired surrogates included.
        const qsizetype n = rng.skewed(40);
        for (qsizetype i = 0; i < n; ++i)
            out += QChar(char16_t(rng.chance(80) ? 0x20 + rng.below(0x5F) : rng.below(0x10000)));
        return out;
    }
    case 3: {
        // Long: the bounds of the readers (60, 300, 1000 characters and beyond).
        static const qsizetype lengths[] = {59, 60, 61, 299, 300, 301, 1000, 1001, 4096, 20000};
        return QString(lengths[rng.below(std::size(lengths))], QChar(u"aé\u0301 \U0001F600"[rng.below(4)]));
    }
    default: return QString::number(rng.below(1000));
    }
}

QJsonValue randomJson(Rng &rng, const QList<QByteArray> &dictionary, int depth)
{
    // At depth 0 only the six scalar cases can be drawn, which ends the recursion. From depth 2, a
    // container may hold containers, and those hold scalars only.
    switch (rng.below(depth > 0 ? 8 : 6)) {
    case 0: return QJsonValue(QJsonValue::Null);
    case 1: return QJsonValue(rng.chance(50));
    case 2: return QJsonValue(oddNumber(rng));
    case 3: return QJsonValue(qint64(rng.below(2000)) - 1000);
    case 4:
    case 5: return QJsonValue(randomText(rng, dictionary));
    case 6: {
        QJsonArray a;
        const qsizetype n = rng.skewed(8);
        for (qsizetype i = 0; i < n; ++i)
            a.append(randomJson(rng, dictionary, depth - 1));
        return a;
    }
    default: {
        QJsonObject o;
        // A key drawn twice overwrites the earlier member, so the object may end up with fewer
        // than n.
        const qsizetype n = rng.skewed(6);
        for (qsizetype i = 0; i < n; ++i)
            o.insert(randomText(rng, dictionary), randomJson(rng, dictionary, depth - 1));
        return o;
    }
    }
}

namespace {

// Counts the values of a tree, containers included.
qsizetype countValues(const QJsonValue &value)
{
    // The value itself counts, so the result is at least 1 and a draw below it names a value
    // changeAt can reach. {"a": [1, 2]} gives 4: the object, the array and two numbers; keys don't
    // count.
    qsizetype n = 1;
    if (value.isArray())
        for (const QJsonValue &v : value.toArray())
            n += countValues(v);
    else if (value.isObject())
        for (const QJsonValue &v : value.toObject())
            n += countValues(v);
    return n;
}

QJsonValue changeOne(Rng &rng, const QJsonValue &value, const QList<QByteArray> &dictionary);

// The value with its `target`-th value (in pre-order; `at` counts) changed.
QJsonValue changeAt(Rng &rng, const QJsonValue &value, qsizetype target, qsizetype &at,
                    const QList<QByteArray> &dictionary)
{
    // The walk must visit the values countValues counts, or a drawn target could lie past the end.
    // In {"a": [1, 2]} with target 2, the object is 0, the array 1 and the first number 2; once
    // that is changed, `at` is 3 and the loops at every level stop.
    if (at++ == target)
        return changeOne(rng, value, dictionary);
    if (value.isArray()) {
        // A copy is changed and returned; the caller stores it over the old child, which carries
        // the change up to the root.
        QJsonArray a = value.toArray();
        for (qsizetype i = 0; i < a.size() && at <= target; ++i)
            a[i] = changeAt(rng, a[i], target, at, dictionary);
        return a;
    }
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end() && at <= target; ++it)
            it.value() = changeAt(rng, it.value(), target, at, dictionary);
        return o;
    }
    return value;
}

// A container is changed inside 60 % of the time; otherwise, like a scalar, it is wrapped, buried
// or replaced whole. An empty container, or an element swapped with itself, can come back
// unchanged.
QJsonValue changeOne(Rng &rng, const QJsonValue &value, const QList<QByteArray> &dictionary)
{
    if (value.isArray() && rng.chance(60)) {
        QJsonArray a = value.toArray();
        switch (rng.below(4)) {
        case 0:
            if (!a.isEmpty()) {
                // Repeated: the counts the readers bound (50 blocks, 300 cards, many nodes).
                const QJsonValue element = a[rng.below(a.size())];
                const qsizetype times = rng.chance(70) ? rng.skewed(60) : rng.skewed(400);
                for (qsizetype i = 0; i < times; ++i)
                    a.append(element);
            }
            break;
        case 1:
            if (!a.isEmpty())
                a.removeAt(rng.below(a.size()));
            break;
        // The index may be one past the last element, so an empty array can grow too.
        case 2: a.insert(rng.below(a.size() + 1), randomJson(rng, dictionary, 2)); break;
        default:
            if (a.size() > 1) {
                const qsizetype i = rng.below(a.size()), j = rng.below(a.size());
                // Held as a value: a[i] refers into the array and would read the new element after
                // the next line.
                const QJsonValue held = a[i];
                a[i] = a[j];
                a[j] = held;
            }
        }
        return a;
    }
    if (value.isObject() && rng.chance(60)) {
        QJsonObject o = value.toObject();
        switch (rng.below(3)) {
        case 0:
            // below(0) answers 0, so an empty key list would be indexed without this check.
            if (!o.isEmpty())
                o.remove(o.keys()[rng.below(o.size())]);
            break;
        case 1: {
            const QString key
                = dictionary.isEmpty() ? randomText(rng, dictionary) : QString::fromUtf8(rng.pick(dictionary));
            // A key already present gets its value replaced. Three times in ten, if there are
            // members, the value is copied from one of them, so a plausible value can land under
            // the wrong key.
            o.insert(key,
                     rng.chance(30) && !o.isEmpty() ? o.value(o.keys()[rng.below(o.size())])
                                                    : randomJson(rng, dictionary, 2));
            break;
        }
        default:
            if (!o.isEmpty())
                o[o.keys()[rng.below(o.size())]] = randomJson(rng, dictionary, 2);
        }
        return o;
    }
    switch (rng.below(4)) {
    case 0: return QJsonArray{value};
    case 1: {
        QJsonValue deep = value;
        // 0 to 200 levels, built from the inside out, with the old value innermost.
        const qsizetype levels = rng.skewed(200);
        for (qsizetype i = 0; i < levels; ++i)
            deep = rng.chance(50) ? QJsonValue(QJsonArray{deep}) : QJsonValue(QJsonObject{{QStringLiteral("a"), deep}});
        return deep;
    }
    default: return randomJson(rng, dictionary, 2);
    }
}

} // namespace

QJsonValue mutateJson(Rng &rng, const QJsonValue &value, const QList<QByteArray> &dictionary)
{
    QJsonValue out = value;
    const int rounds = 1 + int(rng.skewed(6));
    for (int i = 0; i < rounds; ++i) {
        // Position and count start anew each round, as the round before may have grown or shrunk
        // the tree. The root can be drawn too, so an object may come back as a scalar.
        qsizetype at = 0;
        out = changeAt(rng, out, rng.below(countValues(out)), at, dictionary);
    }
    return out;
}

QByteArray mutateBytes(Rng &rng, QByteArray bytes, const QList<QByteArray> &seeds, const QList<QByteArray> &dictionary,
                       qsizetype limit)
{
    const int rounds = 1 + int(rng.skewed(8));
    for (int round = 0; round < rounds; ++round) {
        const qsizetype size = bytes.size();
        // The size itself is included, so that an insertion can go at the very end; a removal or
        // truncation there changes nothing.
        const qsizetype at = rng.below(size + 1);
        switch (rng.below(9)) {
        case 0:
            if (size)
                bytes[rng.below(size)] = char(bytes[rng.below(size)] ^ char(1 << rng.below(8)));
            break;
        case 1:
            if (size)
                bytes[rng.below(size)] = char(rng.below(256));
            break;
        case 2: bytes.insert(at, rng.pick(interestingBytes())); break;
        case 3:
            // The length may run past the end, where remove() stops: with size 10 and at 7 it is 1
            // to 4 for the 3 bytes left.
            if (size)
                bytes.remove(at, 1 + rng.skewed(std::max<qsizetype>(size - at, 1)));
            break;
        case 4:
            if (size) {
                // A piece repeated: long lines, many entries.
                const qsizetype from = rng.below(size);
                const QByteArray piece = bytes.mid(from, 1 + rng.skewed(std::min<qsizetype>(size - from, 256)));
                // The piece has at most 257 bytes, so the rare long repeat can reach 257 × 4097 =
                // 1,052,929 bytes before the limit cuts it.
                const qsizetype times = 1 + rng.skewed(rng.chance(90) ? 16 : 4096);
                bytes.insert(at, piece.repeated(times));
            }
            break;
        case 5:
            if (!seeds.isEmpty()) {
                const QByteArray &other = rng.pick(seeds);
                // An empty seed works too: both draws give 0, mid() returns nothing and the
                // insertion has no effect.
                const qsizetype from = rng.below(other.size());
                bytes.insert(at, other.mid(from, 1 + rng.skewed(other.size() - from)));
            }
            break;
        case 6:
        case 7:
            if (!dictionary.isEmpty())
                bytes.insert(at, rng.pick(dictionary));
            break;
        default: bytes.truncate(at);
        }
        // Cut in every round, not once at the end, so that growth can't add up from round to
        // round.
        if (bytes.size() > limit)
            bytes.truncate(limit);
    }
    return bytes;
}

QByteArray mutateJsonText(Rng &rng, const QByteArray &seed, const QList<QByteArray> &seeds,
                          const QList<QByteArray> &dictionary, qsizetype limit)
{
    QByteArray text = seed;
    if (rng.chance(70)) {
        const QJsonDocument doc = QJsonDocument::fromJson(seed);
        // A seed that doesn't parse leaves the text equal to the seed, which the check below sends
        // on to byte changes.
        if (!doc.isNull()) {
            const QJsonValue root = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
            const QJsonValue changed = mutateJson(rng, root, dictionary);
            const auto format = rng.chance(50) ? QJsonDocument::Compact : QJsonDocument::Indented;
            // The document is built from an array or an object, so a scalar root is put in an
            // array: 5 is written as [5].
            text = changed.isArray() ? QJsonDocument(changed.toArray()).toJson(format)
                : changed.isObject() ? QJsonDocument(changed.toObject()).toJson(format)
                                     : QJsonDocument(QJsonArray{changed}).toJson(format);
        }
    }
    // Equal text means the structure was left alone or the change didn't show. One in four of the
    // changed texts gets byte edits on top, which often leaves almost valid JSON.
    if (text == seed || rng.chance(25))
        text = mutateBytes(rng, text, seeds, dictionary, limit);
    // Bounds the text that skipped mutateBytes, since repeated elements can outgrow the limit. The
    // cut may fall inside a value and leave JSON that ends early.
    if (text.size() > limit)
        text.truncate(limit);
    return text;
}

} // namespace Fuzz
