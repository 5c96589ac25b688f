#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/Result.h"

// Reading one record of a strict JSON format: keys matched exactly, keys the record doesn't name
// ignored, a required member that is missing or null failing, an optional member that is missing
// or null absent, and a member of another JSON type failing. The first failure sticks: the reads
// after it give empty values, and it fails the whole record, and the records holding it, with a
// sentence that names the path of keys and list positions to the value ("blocks[2].limit must be
// a whole number").
class JsonRead
{
public:
    // `value` is the record; `path` names it in failures (empty at the top).
    JsonRead(const QJsonValue &value, QString path);

    bool ok() const { return m_failure->isEmpty(); }
    const QString &failure() const { return *m_failure; }
    // Fails the record with a sentence of the reader's own, unless it failed already.
    void fail(const QString &sentence);

    QString text(QLatin1StringView key);
    std::optional<QString> optionalText(QLatin1StringView key);
    std::optional<bool> optionalBool(QLatin1StringView key);
    std::optional<qint64> optionalInteger(QLatin1StringView key);
    // An ISO 8601 date-time text.
    std::optional<QDateTime> optionalMoment(QLatin1StringView key);
    std::optional<QStringList> optionalTexts(QLatin1StringView key);

    // A nested record or a list of records, each read by `read(JsonRead &)`.
    template<class Read>
    auto record(QLatin1StringView key, Read &&read) -> decltype(read(std::declval<JsonRead &>()));
    template<class Read>
    auto optionalRecord(QLatin1StringView key, Read &&read)
        -> std::optional<decltype(read(std::declval<JsonRead &>()))>;
    template<class Read>
    auto list(QLatin1StringView key, Read &&read) -> QList<decltype(read(std::declval<JsonRead &>()))>;
    template<class Read>
    auto optionalList(QLatin1StringView key, Read &&read)
        -> std::optional<QList<decltype(read(std::declval<JsonRead &>()))>>;

    // A whole record read from a value, or the failure.
    template<class T, class Read>
    static Result<T> decode(const QJsonValue &value, const QString &path, Read &&read);

    // The value of a JSON text, or none with the parser's sentence in `failure`.
    static std::optional<QJsonValue> parse(const QByteArray &bytes, QString *failure);

    // The JSON form of a moment: UTC to the whole second, with the zone letter Z.
    static QString momentText(const QDateTime &moment);
    static std::optional<QDateTime> parseMoment(const QString &text);

private:
    JsonRead(const QJsonValue &value, QString path, std::shared_ptr<QString> failure);
    QString pathOf(QLatin1StringView key) const;
    // The member, or none for a missing or null one; a required one that is absent fails.
    std::optional<QJsonValue> member(QLatin1StringView key, bool required);
    void wrongType(QLatin1StringView key, const char *expected);
    JsonRead nested(const QJsonValue &value, const QString &path) const { return JsonRead(value, path, m_failure); }

    QJsonObject m_object;
    QString m_path;
    std::shared_ptr<QString> m_failure;
};

template<class Read>
auto JsonRead::record(QLatin1StringView key, Read &&read) -> decltype(read(std::declval<JsonRead &>()))
{
    const auto value = member(key, true);
    JsonRead in = nested(value.value_or(QJsonValue(QJsonObject())), pathOf(key));
    return read(in);
}

template<class Read>
auto JsonRead::optionalRecord(QLatin1StringView key, Read &&read)
    -> std::optional<decltype(read(std::declval<JsonRead &>()))>
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    JsonRead in = nested(*value, pathOf(key));
    return read(in);
}

template<class Read>
auto JsonRead::list(QLatin1StringView key, Read &&read) -> QList<decltype(read(std::declval<JsonRead &>()))>
{
    if (ok() && !member(key, true))
        return {};
    return optionalList(key, read).value_or(QList<decltype(read(std::declval<JsonRead &>()))>());
}

template<class Read>
auto JsonRead::optionalList(QLatin1StringView key, Read &&read)
    -> std::optional<QList<decltype(read(std::declval<JsonRead &>()))>>
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        wrongType(key, "a list");
        return std::nullopt;
    }
    const QJsonArray array = value->toArray();
    QList<decltype(read(std::declval<JsonRead &>()))> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size() && ok(); ++i) {
        JsonRead in = nested(array[i], pathOf(key) + u'[' + QString::number(i) + u']');
        out.append(read(in));
    }
    return out;
}

template<class T, class Read>
Result<T> JsonRead::decode(const QJsonValue &value, const QString &path, Read &&read)
{
    JsonRead in(value, path);
    T made = read(in);
    if (!in.ok())
        return Result<T>::failure(in.failure());
    return made;
}

// Writing the optional members of a record: nothing for an absent one, never a null.
namespace JsonWrite {
inline void put(QJsonObject &o, QLatin1StringView key, const std::optional<QString> &v)
{
    if (v)
        o.insert(key, *v);
}
inline void put(QJsonObject &o, QLatin1StringView key, const std::optional<bool> &v)
{
    if (v)
        o.insert(key, *v);
}
inline void put(QJsonObject &o, QLatin1StringView key, const std::optional<qint64> &v)
{
    if (v)
        o.insert(key, *v);
}
inline void put(QJsonObject &o, QLatin1StringView key, const std::optional<QStringList> &v)
{
    if (v)
        o.insert(key, QJsonArray::fromStringList(*v));
}
template<class T>
void putRecord(QJsonObject &o, QLatin1StringView key, const std::optional<T> &v)
{
    if (v)
        o.insert(key, v->toJson());
}
template<class T>
void putList(QJsonObject &o, QLatin1StringView key, const std::optional<QList<T>> &v)
{
    if (!v)
        return;
    QJsonArray array;
    for (const T &element : *v)
        array.append(element.toJson());
    o.insert(key, array);
}
} // namespace JsonWrite
