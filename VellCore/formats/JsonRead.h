#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Result.h"

// Reading one record of a strict JSON format: keys matched exactly, keys the record doesn't name
// ignored, a required member that is missing or null failing, an optional member that is missing
// or null absent, and a member of another JSON type failing. The first failure sticks: the reads
// after it give empty values, and it fails the whole record, and the records holding it, with a
// sentence that names the path of keys and list positions to the value ("blocks[2].limit must be
// a whole number").
//
// A forgiving read, for input whose reader has defaults and sentences of its own, fails on none of
// these: what a strict read would fail on, and an optional null, it leaves out of the record (a
// required text empty, a required record read from nothing) and keeps in `JsonLeftovers`, with
// the keys each record doesn't name. The reader then judges the record it got with those beside it.
class JsonLeftovers;
class JsonRead
{
public:
    // `value` is the record; `path` names it in failures (empty at the top).
    JsonRead(const QJsonValue &value, QString path);
    // A forgiving read of the record `object`; `leftovers` outlives the read.
    JsonRead(const QJsonObject &object, JsonLeftovers &leftovers);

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
    // A whole record read forgivingly from an object.
    template<class Read>
    static auto forgive(const QJsonObject &object, JsonLeftovers &leftovers, Read &&read)
        -> decltype(read(std::declval<JsonRead &>()));

    // The value of a JSON text, or none with the parser's sentence in `failure`.
    static std::optional<QJsonValue> parse(const QByteArray &bytes, QString *failure);

    // The JSON form of a moment: UTC to the whole second, with the zone letter Z.
    static QString momentText(const QDateTime &moment);
    static std::optional<QDateTime> parseMoment(const QString &text);

private:
    JsonRead(const QJsonValue &value, QString path, std::shared_ptr<QString> failure, JsonLeftovers *leftovers);
    // A record inside `parent`, its member `key` or the element `index` of that list. Its path is
    // made only when a sentence or the leftovers need it, while the parent reads it.
    JsonRead(const QJsonValue &value, const JsonRead &parent, QLatin1StringView key, qsizetype index);
    const QString &path() const;
    QString pathOf(QLatin1StringView key) const;
    // Ends the read of the record: a forgiving read keeps the keys it wasn't asked for.
    void finish();
    // The member, or none for a missing or null one; a required one that is absent fails.
    std::optional<QJsonValue> member(QLatin1StringView key, bool required);
    void wrongType(QLatin1StringView key, const QJsonValue &value, const char *expected);
    // Fails the read, or in a forgiving one keeps the member aside with the sentence it would fail with.
    void refuse(QLatin1StringView key, const QJsonValue &value, const QString &sentence);
    // A member that must be a record: whether it is one, else refused.
    bool isRecord(QLatin1StringView key, const QJsonValue &value);
    JsonRead nested(const QJsonValue &value, QLatin1StringView key, qsizetype index = -1) const
    {
        return JsonRead(value, *this, key, index);
    }

    QJsonObject m_object;
    std::shared_ptr<QString> m_failure;
    JsonLeftovers *m_leftovers = nullptr;
    const JsonRead *m_parent = nullptr;
    QLatin1StringView m_key;
    qsizetype m_index = -1;
    mutable QString m_path;
    mutable bool m_hasPath = false;
    // The keys read that the object has.
    QVarLengthArray<QLatin1StringView, 16> m_found;
};

// What a forgiving read left out, by the path of the record it met it in ("" at the top,
// "blocks[2]", "blocks[2].items[0]"). Only records with something left out have one.
class JsonLeftovers
{
public:
    // A member missing though required (an undefined value), null, or of another JSON type than
    // the record takes (a list holding something other than a record included), with the sentence
    // a strict read fails on it; empty for an optional null, which a strict read takes as absent.
    struct Member
    {
        QJsonValue value;
        QString sentence;
    };
    struct Record
    {
        // The keys of the record that it doesn't name, in the object's order.
        QStringList unread;
        // In the order the record reads them.
        QList<std::pair<QString, Member>> members;
        const Member *member(QLatin1StringView key) const;
    };
    const Record *record(const QString &path) const;

private:
    friend class JsonRead;
    QHash<QString, Record> m_records;
};

template<class Read>
auto JsonRead::record(QLatin1StringView key, Read &&read) -> decltype(read(std::declval<JsonRead &>()))
{
    const auto value = member(key, true);
    const bool given = value && isRecord(key, *value);
    JsonRead in = nested(given ? *value : QJsonValue(QJsonObject()), key);
    auto made = read(in);
    in.finish();
    return made;
}

template<class Read>
auto JsonRead::optionalRecord(QLatin1StringView key, Read &&read)
    -> std::optional<decltype(read(std::declval<JsonRead &>()))>
{
    const auto value = member(key, false);
    if (!value || !isRecord(key, *value))
        return std::nullopt;
    JsonRead in = nested(*value, key);
    auto made = read(in);
    in.finish();
    return made;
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
        wrongType(key, *value, "a list");
        return std::nullopt;
    }
    const QJsonArray array = value->toArray();
    if (m_leftovers) {
        // A list with anything but records in it is left out whole.
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array[i].isObject()) {
                refuse(key, *value, pathOf(key) + u'[' + QString::number(i) + QStringLiteral("] must be an object"));
                return std::nullopt;
            }
        }
    }
    QList<decltype(read(std::declval<JsonRead &>()))> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size() && ok(); ++i) {
        JsonRead in = nested(array[i], key, i);
        out.append(read(in));
        in.finish();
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

template<class Read>
auto JsonRead::forgive(const QJsonObject &object, JsonLeftovers &leftovers, Read &&read)
    -> decltype(read(std::declval<JsonRead &>()))
{
    JsonRead in(object, leftovers);
    auto made = read(in);
    in.finish();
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
