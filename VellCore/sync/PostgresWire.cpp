/*
 * Turns record fields into a JSON object of text pairs and back, and holds what the server sent
 * against fixed bounds. Writing leaves out what has no business on the wire, while reading is
 * strict: the first field that fails rejects the whole set with a reason. The check of a record's
 * name, type, zone and paths is a separate call on the finished record, so a record needs both
 * steps before it is handed on. Nothing is kept between calls.
 */
#include "sync/PostgresWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "platform/InsidePath.h"
#include "sync/SyncZone.h"

namespace {

// Lengths count UTF-16 units, as QString::size() does, so an emoji usually takes two or more.
constexpr qsizetype kMaxName = 1024;
constexpr qsizetype kMaxType = 255;
constexpr qsizetype kMaxFieldName = 255;
constexpr qsizetype kMaxFields = 256;
// Room for a zone name, the "|" and an owner: 319 units.
constexpr qsizetype kMaxZone = 255 + 1 + 63;
constexpr qsizetype kMaxPath = 4096;

QString doubleText(double d)
{
    // Spelled out here so that doubleFrom() finds the same words; QString::number() would write
    // "nan" and "inf".
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Seventeen significant digits bring any finite double back unchanged: 0.1 travels as
    // 0.10000000000000001.
    return QString::number(d, 'g', 17);
}

std::optional<double> doubleFrom(const QString &text)
{
    if (text == QLatin1String("NaN"))
        return std::nan("");
    if (text == QLatin1String("Infinity"))
        return INFINITY;
    if (text == QLatin1String("-Infinity"))
        return -INFINITY;
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

bool hasControl(const QString &text)
{
    // This category covers NUL, tab, line breaks and U+007F to U+009F; invisible format
    // characters, such as the zero-width joiner, pass.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

} // namespace

namespace PostgresWire {

QJsonObject fields(const SyncRecord::Fields &fields)
{
    QJsonObject out;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (it.key().startsWith(u'_'))
            continue;
        const SyncValue::Payload &p = it.value().payload();
        QJsonArray pair;
        switch (it.value().kind()) {
        case SyncValue::Kind::string: pair = {QStringLiteral("s"), std::get<QString>(p)}; break;
        // Text keeps all 64 bits, where a reader that takes JSON numbers as doubles would turn
        // 9007199254740993 into 9007199254740992.
        case SyncValue::Kind::int_: pair = {QStringLiteral("i"), QString::number(std::get<qint64>(p))}; break;
        case SyncValue::Kind::double_: pair = {QStringLiteral("d"), doubleText(std::get<double>(p))}; break;
        case SyncValue::Kind::bool_:
            pair = {QStringLiteral("b"), std::get<bool>(p) ? QStringLiteral("1") : QStringLiteral("0")};
            break;
        case SyncValue::Kind::date: {
            const QDateTime &d = std::get<QDateTime>(p);
            // A date that is no date has nothing to send.
            if (!d.isValid())
                continue;
            // Only the instant travels; the date's own time zone is lost, and the reader gets UTC.
            pair = {QStringLiteral("t"), QString::number(d.toMSecsSinceEpoch())};
            break;
        }
        case SyncValue::Kind::data:
            pair = {QStringLiteral("x"), QString::fromLatin1(std::get<QByteArray>(p).toBase64())};
            break;
        }
        out.insert(it.key(), pair);
    }
    return out;
}

Result<SyncRecord::Fields> fields(QByteArrayView json)
{
    const auto bad = [](const QString &why) {
        return Result<SyncRecord::Fields>::failure(why);
    };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &error);
    // A text that doesn't parse gives a null document, so this one test also catches syntax
    // errors.
    if (!doc.isObject())
        return bad(QStringLiteral("its fields aren't a JSON object"));
    const QJsonObject object = doc.object();
    if (object.size() > kMaxFields)
        return bad(QStringLiteral("it has more than %1 fields").arg(kMaxFields));
    SyncRecord::Fields out;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A leading "_" is accepted here, unlike on the way out, because such fields come from the
        // server.
        if (it.key().isEmpty() || it.key().size() > kMaxFieldName || hasControl(it.key()))
            return bad(QStringLiteral("a field name is empty, too long or holds control characters"));
        // Anything but an array becomes an empty one, and at() past the end gives an undefined
        // value, so both reads can come before the size test.
        const QJsonArray pair = it.value().toArray();
        const QString kind = pair.at(0).toString();
        const QJsonValue value = pair.at(1);
        if (pair.size() != 2 || !value.isString())
            return bad(QStringLiteral("its field \"%1\" isn't a kind and a value").arg(it.key()));
        const QString text = value.toString();
        // Stays empty when the kind is unknown or the text doesn't fit its kind; the single test
        // after the branches rejects both.
        std::optional<SyncValue> v;
        if (kind == QLatin1String("s")) {
            v = SyncValue::string(text);
        } else if (kind == QLatin1String("i")) {
            bool ok = false;
            // A number out of range clears ok: 9223372036854775808 is one too many and fails the
            // field instead of being clamped.
            const qint64 i = text.toLongLong(&ok);
            if (ok)
                v = SyncValue::int_(i);
        } else if (kind == QLatin1String("d")) {
            if (const auto d = doubleFrom(text))
                v = SyncValue::double_(*d);
        } else if (kind == QLatin1String("b")) {
            if (text == QLatin1String("1") || text == QLatin1String("0"))
                v = SyncValue::bool_(text == QLatin1String("1"));
        } else if (kind == QLatin1String("t")) {
            bool ok = false;
            const qint64 ms = text.toLongLong(&ok);
            if (ok)
                v = SyncValue::date(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        } else if (kind == QLatin1String("x")) {
            // Without the abort option, decoding would skip foreign characters and return altered
            // bytes. Characters outside Latin-1 become "?", which isn't Base64 either.
            auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                v = SyncValue::data(*decoded);
        }
        if (!v)
            return bad(QStringLiteral("its field \"%1\" holds no value of kind \"%2\"").arg(it.key(), kind));
        out.insert(it.key(), *v);
    }
    return out;
}

bool staysInside(const QString &path)
{
    return path.size() <= kMaxPath && InsidePath::isNormal(path);
}

bool isZone(const QString &zone)
{
    // The empty string is the main zone and has no parts to split, so it is let through before
    // SyncZone::parts() is asked.
    return zone.size() <= kMaxZone && !hasControl(zone) && (zone.isEmpty() || SyncZone::parts(zone));
}

std::optional<QString> boundsProblem(const SyncRecord &record)
{
    // The first problem found is the one reported. A name is required, while an empty type passes
    // the next test.
    if (record.name.isEmpty() || record.name.size() > kMaxName || hasControl(record.name))
        return QStringLiteral("its name is empty, too long or holds control characters");
    if (record.type.size() > kMaxType || hasControl(record.type))
        return QStringLiteral("its type is too long or holds control characters");
    if (!isZone(record.zone))
        return QStringLiteral("its zone isn't a zone");
    for (const char *key : {"relPath", "mount"}) {
        const auto value = record[QLatin1String(key)];
        // The kind is tested before string() is dereferenced; a record without the field has
        // nothing to check.
        if (value && value->kind() == SyncValue::Kind::string && !staysInside(*value->string()))
            return QStringLiteral("its \"%1\" leads outside its folder").arg(QLatin1String(key));
    }
    return std::nullopt;
}

} // namespace PostgresWire
