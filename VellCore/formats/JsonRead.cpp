/*
 * Turns JSON objects into typed values, one keyed read at a time. The typed reads fetch their
 * value through `member()`, which notes the keys it found, and hand a value of the wrong type to
 * `refuse()`, which either sets the failure or files the value in the leftovers. A nested reader
 * shares its parent's failure string and leftovers, so one failure stops the whole tree of
 * readers. `finish()` has to run after the last read, because it takes the keys not yet asked for
 * as unread. Parsing bytes and converting moments stand apart as static helpers.
 */
#include "formats/JsonRead.h"

#include <QJsonDocument>
#include <QVariant>

#include <algorithm>
#include <cmath>

JsonRead::JsonRead(const QJsonValue &value, QString path)
    : JsonRead(value, std::move(path), std::make_shared<QString>(), nullptr)
{ }

JsonRead::JsonRead(const QJsonObject &object, JsonLeftovers &leftovers)
    : JsonRead(object, QString(), std::make_shared<QString>(), &leftovers)
{ }

// A value that isn't an object becomes an empty `m_object`, so reads on it stay harmless. The path
// is already known here, hence `m_hasPath` is true and `path()` never follows the null `m_parent`.
JsonRead::JsonRead(const QJsonValue &value, QString path, std::shared_ptr<QString> failure, JsonLeftovers *leftovers)
    : m_object(value.toObject())
    , m_failure(std::move(failure))
    , m_leftovers(leftovers)
    , m_path(std::move(path))
    , m_hasPath(true)
{
    if (!value.isObject())
        fail(m_path.isEmpty() ? QStringLiteral("not a JSON object") : m_path + QStringLiteral(" must be an object"));
}

// Keeps a bare pointer to `parent` and a view of `key`, so both must outlive this reader.
JsonRead::JsonRead(const QJsonValue &value, const JsonRead &parent, QLatin1StringView key, qsizetype index)
    : m_object(value.toObject())
    , m_failure(parent.m_failure)
    , m_leftovers(parent.m_leftovers)
    , m_parent(&parent)
    , m_key(key)
    , m_index(index)
{
    if (!value.isObject())
        fail(path() + QStringLiteral(" must be an object"));
}

const QString &JsonRead::path() const
{
    // Built on first use and then cached: key "items" at index 0 under the parent "blocks[2]"
    // gives "blocks[2].items[0]". An index of -1 marks a single record, which gets no brackets.
    if (!m_hasPath) {
        m_path = m_parent->pathOf(m_key);
        if (m_index >= 0)
            m_path += u'[' + QString::number(m_index) + u']';
        m_hasPath = true;
    }
    return m_path;
}

void JsonRead::fail(const QString &sentence)
{
    // An empty string means no failure, so a sentence passed here must not be empty if it is to
    // stop the read.
    if (ok())
        *m_failure = sentence;
}

QString JsonRead::pathOf(QLatin1StringView key) const
{
    return path().isEmpty() ? QString(key) : path() + u'.' + key;
}

std::optional<QJsonValue> JsonRead::member(QLatin1StringView key, bool required)
{
    if (!ok())
        return std::nullopt;
    // Once every key of the object was found, any other is missing without a look.
    const bool seen = std::find(m_found.cbegin(), m_found.cend(), key) != m_found.cend();
    auto found = m_object.constEnd();
    if (seen || m_found.size() < m_object.size())
        found = m_object.constFind(key);
    const bool missing = found == m_object.constEnd();
    // A null member counts as found too, so `finish()` won't list it as unread. Each key goes in
    // once, even when read twice, since the sizes of `m_found` and `m_object` are compared.
    if (!missing && !seen)
        m_found.append(key);
    if (missing || found->isNull()) {
        if (required)
            refuse(key, missing ? QJsonValue(QJsonValue::Undefined) : QJsonValue(),
                   pathOf(key) + (missing ? QStringLiteral(" is missing") : QStringLiteral(" is null")));
        else if (!missing && m_leftovers)
            refuse(key, QJsonValue(), QString());
        return std::nullopt;
    }
    return found.value();
}

void JsonRead::wrongType(QLatin1StringView key, const QJsonValue &value, const char *expected)
{
    refuse(key, value, pathOf(key) + QStringLiteral(" must be ") + QLatin1String(expected));
}

void JsonRead::refuse(QLatin1StringView key, const QJsonValue &value, const QString &sentence)
{
    if (!m_leftovers) {
        fail(sentence);
        return;
    }
    // `m_failure` stays untouched here, so `ok()` still holds and the reads that follow go on.
    m_leftovers->m_records[path()].members.append({QString(key), {value, sentence}});
}

bool JsonRead::isRecord(QLatin1StringView key, const QJsonValue &value)
{
    if (value.isObject())
        return true;
    refuse(key, value, pathOf(key) + QStringLiteral(" must be an object"));
    return false;
}

void JsonRead::finish()
{
    // Equal sizes mean that every key was asked for, as `m_found` holds only distinct keys the
    // object has.
    if (!m_leftovers || m_found.size() == m_object.size())
        return;
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it) {
        const QString key = it.key();
        if (std::find(m_found.cbegin(), m_found.cend(), key) == m_found.cend())
            m_leftovers->m_records[path()].unread.append(key);
    }
}

const JsonLeftovers::Member *JsonLeftovers::Record::member(QLatin1StringView key) const
{
    for (const auto &[name, member] : members) {
        if (name == key)
            return &member;
    }
    return nullptr;
}

// The pointer leads into the hash, so don't keep it across a further read into the same leftovers.
const JsonLeftovers::Record *JsonLeftovers::record(const QString &path) const
{
    const auto found = m_records.constFind(path);
    return found == m_records.constEnd() ? nullptr : &found.value();
}

QString JsonRead::text(QLatin1StringView key)
{
    const auto value = member(key, true);
    if (value && !value->isString())
        wrongType(key, *value, "text");
    // A value of another type gives an empty string here as well, because `toString()` doesn't
    // convert.
    return value ? value->toString() : QString();
}

std::optional<QString> JsonRead::optionalText(QLatin1StringView key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        wrongType(key, *value, "text");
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
        wrongType(key, *value, "true or false");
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
        wrongType(key, *value, "a whole number");
        return std::nullopt;
    }
    // Whole numbers in the text stay exact integers; others are doubles, whole only without a
    // fraction and inside the 64-bit range (whose top, 2^63, is itself out of it).
    const QVariant number = value->toVariant();
    // Going through a double would round integers beyond 2^53: 9007199254740993 would come back as
    // 9007199254740992.
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double d = value->toDouble();
    // 2.5 fails the floor test, and so does NaN, which equals nothing. The range test must come
    // before the cast below, which is undefined for a double outside 64 bits.
    if (d != std::floor(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        wrongType(key, *value, "a whole number that fits in 64 bits");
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
        wrongType(key, *value, "an ISO 8601 date-time text");
    return moment;
}

std::optional<QStringList> JsonRead::optionalTexts(QLatin1StringView key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        wrongType(key, *value, "a list of texts");
        return std::nullopt;
    }
    const QJsonArray array = value->toArray();
    QStringList out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isString()) {
            // One bad element drops the whole list: for ["a", 5] under "tags" the sentence names
            // "tags[1]", while the value kept aside is the full array.
            refuse(key, *value, pathOf(key) + u'[' + QString::number(i) + QStringLiteral("] must be text"));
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
    // An array passes here and is refused only when a reader is made from it.
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

QString JsonRead::momentText(const QDateTime &moment)
{
    const qint64 ms = moment.toMSecsSinceEpoch();
    // Division truncates towards zero, so a negative remainder takes one more second off to round
    // down: -1500 ms gives -1 - 1 = -2, while -2000 ms stays -2 and 1500 ms gives 1.
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

std::optional<QDateTime> JsonRead::parseMoment(const QString &text)
{
    // A date-time with its zone: one without names no instant.
    if (!text.contains(u'T'))
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Qt reads a text without a zone as local time, so "2024-05-01T10:00:00" is refused, while the
    // same text ending in Z or +02:00 passes.
    if (!moment.isValid() || moment.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return moment;
}
