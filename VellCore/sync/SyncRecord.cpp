/*
 * Carries records, deletions, references and server metadata between memory and their written
 * forms. Metadata becomes a CBOR map that holds its bytes as they are; the others are read from
 * JSON, where bytes travel as Base64 text. Writers and readers come in pairs that share the
 * helpers at the top, so a change on one side needs its match on the other. Damaged metadata
 * decodes to nothing, while damaged JSON gives a failure whose sentence names the part at fault.
 */
#include "sync/SyncRecord.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>

namespace {

// These serve as keys in both the CBOR map and the JSON. Renaming one would make stored metadata
// decode without that member and with no error, since unknown keys are passed over.
const QString kChangeTag = QStringLiteral("changeTag");
const QString kSystemFields = QStringLiteral("systemFields");

// An absent key reads as an undefined value, so it fails the same test as a number or a null.
// Empty text passes.
Result<QString> requiredText(const QJsonObject &json, const QString &key, const char *what)
{
    const QJsonValue v = json.value(key);
    if (!v.isString())
        return Result<QString>::failure(QStringLiteral("The %1 has no text under \"%2\".").arg(what, key));
    return v.toString();
}

// An optional member: absent is fine, present must be of its kind.
Result<std::optional<QString>> optionalText(const QJsonObject &json, const QString &key, const char *what)
{
    if (!json.contains(key))
        return std::optional<QString>();
    if (!json.value(key).isString())
        return Failure{QStringLiteral("The %1's \"%2\" isn't text.").arg(what, key)};
    return std::optional<QString>(json.value(key).toString());
}

Result<std::optional<QByteArray>> optionalBytes(const QJsonObject &json, const QString &key, const char *what)
{
    if (!json.contains(key))
        return std::optional<QByteArray>();
    const auto decoded = QByteArray::fromBase64Encoding(json.value(key).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The kind has to be tested as well as the decoding: a number under the key turns into empty
    // text above, and empty text decodes without error to no bytes.
    if (!json.value(key).isString() || !decoded)
        return Failure{QStringLiteral("The %1's \"%2\" isn't Base64 bytes.").arg(what, key)};
    return std::optional<QByteArray>(*decoded);
}

// What is absent is left out instead of written as null, because the optional readers take a null
// that is present for a value of the wrong kind and refuse it.
void putOptional(QJsonObject &json, const std::optional<QString> &tag, const std::optional<QByteArray> &fields)
{
    if (tag)
        json.insert(kChangeTag, *tag);
    if (fields)
        json.insert(kSystemFields, QString::fromLatin1(fields->toBase64()));
}

} // namespace

// With neither member set this gives an empty map, the single byte A0, which decodes to metadata
// with both members unset and not to none.
QByteArray SyncRecordMetadata::encoded() const
{
    QCborMap map;
    if (changeTag)
        map.insert(kChangeTag, *changeTag);
    if (systemFields)
        map.insert(kSystemFields, *systemFields);
    return map.toCborValue().toCbor();
}

std::optional<SyncRecordMetadata> SyncRecordMetadata::decode(const std::optional<QByteArray> &bytes)
{
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(*bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    SyncRecordMetadata out;
    // A member of the wrong kind discards the other one too, so the caller gets the metadata whole
    // or not at all.
    if (map.contains(kChangeTag)) {
        if (!map.value(kChangeTag).isString())
            return std::nullopt;
        out.changeTag = map.value(kChangeTag).toString();
    }
    if (map.contains(kSystemFields)) {
        if (!map.value(kSystemFields).isByteArray())
            return std::nullopt;
        out.systemFields = map.value(kSystemFields).toByteArray();
    }
    return out;
}

// A name "a:b:c" without a type gives the type "a". A given type wins even when it is empty, and
// the name is copied, not moved, so that the type can still be cut from it.
SyncRecord::SyncRecord(const QString &name, const std::optional<QString> &type, Fields fields,
                       std::optional<QString> changeTag, std::optional<QByteArray> systemFields, QString zone)
    : name(name)
    , type(type ? *type : (name.contains(u':') ? name.left(name.indexOf(u':')) : QString()))
    , fields(std::move(fields))
    , changeTag(std::move(changeTag))
    , systemFields(std::move(systemFields))
    , zone(std::move(zone))
{ }

// Hands out a copy: changing it leaves the record as it was, and a new value has to go through
// set.
std::optional<SyncValue> SyncRecord::operator[](const QString &field) const
{
    const auto it = fields.constFind(field);
    if (it == fields.constEnd())
        return std::nullopt;
    return *it;
}

void SyncRecord::set(const QString &field, const std::optional<SyncValue> &value)
{
    if (value)
        fields.insert(field, *value);
    else
        fields.remove(field);
}

// The type is written even where the name implies it, since reading demands it and doesn't derive
// it. The zone is written when empty for the same reason.
QJsonObject SyncRecord::toJson() const
{
    QJsonObject values;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        values.insert(it.key(), it.value().toJson());
    QJsonObject json{{QStringLiteral("name"), name},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("fields"), values},
                     {QStringLiteral("zone"), zone}};
    putOptional(json, changeTag, systemFields);
    return json;
}

Result<SyncRecord> SyncRecord::fromJson(const QJsonObject &json)
{
    const auto name = requiredText(json, QStringLiteral("name"), "record");
    const auto type = requiredText(json, QStringLiteral("type"), "record");
    const auto zone = requiredText(json, QStringLiteral("zone"), "record");
    const auto tag = optionalText(json, kChangeTag, "record");
    const auto systemFields = optionalBytes(json, kSystemFields, "record");
    // An empty error text counts as success here. The first error in this order is the one
    // reported, and the dereferences further down rely on the five parts having passed.
    for (const QString &error : {name.error(), type.error(), zone.error(), tag.error(), systemFields.error()})
        if (!error.isEmpty())
            return Failure{error};
    const QJsonValue values = json.value(QStringLiteral("fields"));
    // An empty object passes as a record without fields; a missing member, a null or an array
    // doesn't.
    if (!values.isObject())
        return Failure{QStringLiteral("The record %1 has no fields.").arg(*name)};
    Fields fields;
    const QJsonObject object = values.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        auto value = SyncValue::fromJson(it.value());
        if (!value)
            return Failure{QStringLiteral("The field \"%1\" of the record %2 can't be read: %3")
                               .arg(it.key(), *name, value.error())};
        fields.insert(it.key(), value.value());
    }
    // One star opens the Result. For the tag and the system fields an optional remains inside, so
    // their absence is passed on as it is.
    return SyncRecord(*name, *type, std::move(fields), *tag, *systemFields, *zone);
}

QJsonObject SyncDelete::toJson() const
{
    QJsonObject json{{QStringLiteral("name"), name}, {QStringLiteral("zone"), zone}};
    putOptional(json, changeTag, systemFields);
    return json;
}

Result<SyncDelete> SyncDelete::fromJson(const QJsonObject &json)
{
    const auto name = requiredText(json, QStringLiteral("name"), "deletion");
    const auto zone = requiredText(json, QStringLiteral("zone"), "deletion");
    const auto tag = optionalText(json, kChangeTag, "deletion");
    const auto systemFields = optionalBytes(json, kSystemFields, "deletion");
    for (const QString &error : {name.error(), zone.error(), tag.error(), systemFields.error()})
        if (!error.isEmpty())
            return Failure{error};
    // The values are matched to members by position, so this order must follow the declaration:
    // name, tag, system fields, zone.
    return SyncDelete{*name, *tag, *systemFields, *zone};
}

Result<SyncRef> SyncRef::fromJson(const QJsonObject &json)
{
    const auto name = requiredText(json, QStringLiteral("name"), "reference");
    const auto zone = requiredText(json, QStringLiteral("zone"), "reference");
    // When both are missing, the name's error is the one returned.
    if (!name || !zone)
        return Failure{name ? zone.error() : name.error()};
    return SyncRef(*name, *zone);
}
