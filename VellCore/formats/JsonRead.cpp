#include "formats/JsonRead.h"

#include <QJsonDocument>
#include <QVariant>

#include <cmath>

JsonRead::JsonRead(const QJsonValue &value, QString path)
    : JsonRead(value, std::move(path), std::make_shared<QString>())
{ }

JsonRead::JsonRead(const QJsonValue &value, QString path, std::shared_ptr<QString> failure)
    : m_object(value.toObject())
    , m_path(std::move(path))
    , m_failure(std::move(failure))
{
    if (!value.isObject())
        fail(m_path.isEmpty() ? QStringLiteral("not a JSON object") : m_path + QStringLiteral(" must be an object"));
}

void JsonRead::fail(const QString &sentence)
{
    if (ok())
        *m_failure = sentence;
}

QString JsonRead::pathOf(QLatin1StringView key) const
{
    return m_path.isEmpty() ? QString(key) : m_path + u'.' + key;
}

std::optional<QJsonValue> JsonRead::member(QLatin1StringView key, bool required)
{
    if (!ok())
        return std::nullopt;
    const auto found = m_object.constFind(key);
    if (found == m_object.constEnd() || found->isNull()) {
        if (required)
            fail(pathOf(key)
                 + (found == m_object.constEnd() ? QStringLiteral(" is missing") : QStringLiteral(" is null")));
        return std::nullopt;
    }
    return found.value();
}

void JsonRead::wrongType(QLatin1StringView key, const char *expected)
{
    fail(pathOf(key) + QStringLiteral(" must be ") + QLatin1String(expected));
}

QString JsonRead::text(QLatin1StringView key)
{
    const auto value = member(key, true);
    if (value && !value->isString())
        wrongType(key, "text");
    return value ? value->toString() : QString();
}

std::optional<QString> JsonRead::optionalText(QLatin1StringView key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        wrongType(key, "text");
        return std::nullopt;
    }
    return value->toString();
}

std::optional<bool> JsonRead::optionalBool(QLatin1StringView key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isBool()) {
        wrongType(key, "true or false");
        return std::nullopt;
    }
    return value->toBool();
}

std::optional<qint64> JsonRead::optionalInteger(QLatin1StringView key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        wrongType(key, "a whole number");
        return std::nullopt;
    }
    // Whole numbers in the text stay exact integers; others are doubles, whole only without a
    // fraction and inside the 64-bit range (whose top, 2^63, is itself out of it).
    const QVariant number = value->toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double d = value->toDouble();
    if (d != std::floor(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        wrongType(key, "a whole number that fits in 64 bits");
        return std::nullopt;
    }
    return qint64(d);
}

std::optional<QDateTime> JsonRead::optionalMoment(QLatin1StringView key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    const auto moment = value->isString() ? parseMoment(value->toString()) : std::nullopt;
    if (!moment)
        wrongType(key, "an ISO 8601 date-time text");
    return moment;
}

std::optional<QStringList> JsonRead::optionalTexts(QLatin1StringView key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        wrongType(key, "a list of texts");
        return std::nullopt;
    }
    const QJsonArray array = value->toArray();
    QStringList out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isString()) {
            fail(pathOf(key) + u'[' + QString::number(i) + QStringLiteral("] must be text"));
            return std::nullopt;
        }
        out.append(array[i].toString());
    }
    return out;
}

std::optional<QJsonValue> JsonRead::parse(const QByteArray &bytes, QString *failure)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        if (failure)
            *failure = QStringLiteral("not JSON: ") + error.errorString();
        return std::nullopt;
    }
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

QString JsonRead::momentText(const QDateTime &moment)
{
    const qint64 ms = moment.toMSecsSinceEpoch();
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

std::optional<QDateTime> JsonRead::parseMoment(const QString &text)
{
    // A date-time with its zone: one without names no instant.
    if (!text.contains(u'T'))
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid() || moment.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return moment;
}
