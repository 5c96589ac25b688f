#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

#include "platform/Result.h"
#include "sync/SyncValue.h"

// What a record keeps of its server copy between passes: the server's version tag and the
// transport's own data about the record. Stored in a row's `systemFields` as `encoded()`.
struct SyncRecordMetadata
{
    std::optional<QString> changeTag;
    std::optional<QByteArray> systemFields;

    // A CBOR map with "changeTag" (text) and "systemFields" (bytes), each only when present.
    QByteArray encoded() const;
    // None for no bytes, empty bytes, or anything that isn't such a map.
    static std::optional<SyncRecordMetadata> decode(const std::optional<QByteArray> &bytes);

    bool operator==(const SyncRecordMetadata &) const = default;
};

// One record as a transport sees it: a name unique in its zone, a type, named field values,
// and the server metadata it was last seen with.
struct SyncRecord
{
    using Fields = QMap<QString, SyncValue>;

    QString name;
    QString type;
    Fields fields;
    std::optional<QString> changeTag;
    std::optional<QByteArray> systemFields;
    QString zone;

    SyncRecord() = default;
    // Without a type, the type is the text of the name before its first ":", or empty when the
    // name has none; a given type is kept as it is.
    SyncRecord(const QString &name, const std::optional<QString> &type, Fields fields = {},
               std::optional<QString> changeTag = std::nullopt, std::optional<QByteArray> systemFields = std::nullopt,
               QString zone = QString());

    std::optional<SyncValue> operator[](const QString &field) const;
    // Sets the field, or removes it for none.
    void set(const QString &field, const std::optional<SyncValue> &value);

    SyncRecordMetadata metadata() const { return {changeTag, systemFields}; }

    // The keyed form: "name", "type", "fields", "changeTag" and "systemFields" (Base64; each only
    // when present), "zone". Reading refuses the whole record when any part of it is missing or
    // of the wrong kind.
    QJsonObject toJson() const;
    static Result<SyncRecord> fromJson(const QJsonObject &json);

    bool operator==(const SyncRecord &) const = default;
};

// A record the sender asks the transport to delete, with what it knows of the server copy.
struct SyncDelete
{
    QString name;
    std::optional<QString> changeTag;
    std::optional<QByteArray> systemFields;
    QString zone;

    QJsonObject toJson() const;
    static Result<SyncDelete> fromJson(const QJsonObject &json);

    bool operator==(const SyncDelete &) const = default;
};

// The identity of one record: its name within its zone.
struct SyncRef
{
    QString name;
    QString zone;

    SyncRef() = default;
    SyncRef(const QString &name, const QString &zone) : name(name), zone(zone) { }

    QJsonObject toJson() const { return {{QStringLiteral("name"), name}, {QStringLiteral("zone"), zone}}; }
    static Result<SyncRef> fromJson(const QJsonObject &json);

    bool operator==(const SyncRef &) const = default;
};

inline size_t qHash(const SyncRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.name, ref.zone);
}
