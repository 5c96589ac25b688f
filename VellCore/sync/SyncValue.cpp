/*
 * Converts a field value to and from its keyed JSON form, and reads it as a wanted kind. The
 * variant's index is the kind, and the kind is also the index into kNames: toJson writes that name
 * as the single key, and fromJson looks it up again and checks the payload against it. A failed
 * check comes back as an error that names the kind, not as a default value.
 */
#include "sync/SyncValue.h"

#include <array>
#include <cmath>
#include <limits>

#include "sync/SqlValue.h"

namespace {

// In the order of Kind and of the variant's alternatives. All three must change together, or a
// value would be written under another kind's name.
constexpr std::array<const char *, 6> kNames = {"string", "int", "double", "bool", "date", "data"};
const QString kPayload = QStringLiteral("_0");

Result<SyncValue> mismatch(const char *kind, const char *wanted)
{
    return Result<SyncValue>::failure(QStringLiteral("The %1 value doesn't hold %2.").arg(kind, wanted));
}

} // namespace

QString SyncValue::kindName(Kind kind)
{
    return QString::fromLatin1(kNames[size_t(kind)]);
}

std::optional<QString> SyncValue::string() const
{
    if (const auto *text = std::get_if<QString>(&m_payload))
        return *text;
    return std::nullopt;
}

std::optional<bool> SyncValue::bool_() const
{
    if (const auto *b = std::get_if<bool>(&m_payload))
        return *b;
    if (const auto *i = std::get_if<qint64>(&m_payload))
        return *i != 0;
    return std::nullopt;
}

std::optional<QDateTime> SyncValue::date() const
{
    if (const auto *d = std::get_if<QDateTime>(&m_payload))
        return *d;
    if (const auto *s = std::get_if<double>(&m_payload))
        return SqlRow::date(*s);
    return std::nullopt;
}

QJsonObject SyncValue::toJson() const
{
    QJsonValue payload;
    switch (kind()) {
    case Kind::string: payload = std::get<QString>(m_payload); break;
    case Kind::int_: payload = std::get<qint64>(m_payload); break;
    case Kind::double_: {
        const double d = std::get<double>(m_payload);
        // JSON has no number for NaN or the infinities, so they travel as text that fromJson turns
        // back.
        if (std::isnan(d))
            payload = QStringLiteral("nan");
        else if (std::isinf(d))
            payload = d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        else
            payload = d;
        break;
    }
    case Kind::bool_: payload = std::get<bool>(m_payload); break;
    case Kind::date: payload = SqlRow::seconds(std::get<QDateTime>(m_payload)); break;
    case Kind::data: payload = QString::fromLatin1(std::get<QByteArray>(m_payload).toBase64()); break;
    }
    return QJsonObject{{kindName(kind()), QJsonObject{{kPayload, payload}}}};
}

Result<SyncValue> SyncValue::fromJson(const QJsonValue &json)
{
    const QJsonObject object = json.toObject();
    std::optional<size_t> found;
    int count = 0;
    // Only the six kind names are counted: "int" together with "bool" is refused, while a key that
    // names no kind is passed over.
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (object.contains(QLatin1String(kNames[i]))) {
            found = i;
            ++count;
        }
    }
    if (!json.isObject() || count != 1)
        return Result<SyncValue>::failure(QStringLiteral("Invalid number of keys found, expected one."));
    const char *name = kNames[*found];
    const QJsonValue inner = object.value(QLatin1String(name));
    if (!inner.isObject() || !inner.toObject().contains(kPayload))
        return Result<SyncValue>::failure(QStringLiteral("The %1 value has no \"_0\".").arg(QLatin1String(name)));
    const QJsonValue v = inner.toObject().value(kPayload);
    switch (Kind(*found)) {
    case Kind::string:
        if (!v.isString())
            return mismatch(name, "text");
        return SyncValue::string(v.toString());
    case Kind::int_: {
        // A whole number within 64 bits: the two fallbacks differ when it is none.
        const qint64 i = v.toInteger(0);
        // For 1.5 toInteger gives back each fallback, 0 and then 1, so the value is refused. A
        // real 0 gives 0 both times and passes.
        if (!v.isDouble() || (i == 0 && v.toInteger(1) != 0))
            return mismatch(name, "a whole number");
        return SyncValue::int_(i);
    }
    case Kind::double_:
        if (v.isDouble())
            return SyncValue::double_(v.toDouble());
        // For anything but a string toString is empty, so true or an object matches none of the
        // three texts and ends in the mismatch.
        if (v.toString() == QLatin1String("nan"))
            return SyncValue::double_(std::numeric_limits<double>::quiet_NaN());
        if (v.toString() == QLatin1String("inf"))
            return SyncValue::double_(std::numeric_limits<double>::infinity());
        if (v.toString() == QLatin1String("-inf"))
            return SyncValue::double_(-std::numeric_limits<double>::infinity());
        return mismatch(name, "a number");
    case Kind::bool_:
        if (!v.isBool())
            return mismatch(name, "true or false");
        return SyncValue::bool_(v.toBool());
    case Kind::date:
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return mismatch(name, "seconds since 1970");
        return SyncValue::date(SqlRow::date(v.toDouble()));
    case Kind::data: {
        const auto decoded
            = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // A number would read as empty text, which decodes without error to no bytes, so the
        // string test is needed beside the decoding.
        if (!v.isString() || !decoded)
            return mismatch(name, "Base64 bytes");
        return SyncValue::data(*decoded);
    }
    }
    return mismatch(name, "a value");
}
