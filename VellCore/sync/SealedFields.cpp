/*
 * Turns a record's fields into the JSON kept by the sync server and back, sealing the text and
 * bytes that would reveal a note. Going out, wireJson splits the fields in two: the plain ones
 * pass through PostgresWire, the others are sealed one by one and spliced into the same JSON
 * object. Coming in, open takes the sealed entries out, opens each with the key of its own
 * generation, leaves the rest to PostgresWire and joins both parts. The two directions share
 * isSealed and additionalData, so a change to either function affects what can still be read.
 */
#include "sync/SealedFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include "sync/PostgresWire.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncZone.h"

namespace {

// Stands in the first byte of a sealed value; open reports a value with another first byte as
// newer, not as damaged.
constexpr char kSealedFormat = 1;
// The format, the key's generation (big-endian) and the kind of the value ('s' text, 'x' bytes).
constexpr qsizetype kSealedHead = 1 + 4 + 1;
// wireJson writes this tag as a literal inside its JSON text, so the two must change together.
const QString kSealedKind = QStringLiteral("e");

} // namespace

namespace SealedFields {

// For a SharedFolder or a Share no field is sealed, whatever its name; for other types the field's
// name alone decides.
bool isSealed(const QString &type, const QString &field)
{
    static const QStringList sealed = names();
    return type != QLatin1String("SharedFolder") && type != QLatin1String("Share") && sealed.contains(field);
}

QStringList names()
{
    // The text and everything made of it: its path (named after its title), its content hash, a
    // picture with its hash, and a setting's value (favourites name notes by their paths).
    return {QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("relPath"), QStringLiteral("contentHash"),
            QStringLiteral("file"),  QStringLiteral("hash"), QStringLiteral("value")};
}

// Writer and reader must arrive at the same text, since it is bound to each sealed value. With the
// zone "Z" owned by "a1", the owner gets "Z|a1" through `me`, a participant gets the same through
// the owner part.
QString zoneIdentity(const QString &zone, const QString &me)
{
    if (zone.isEmpty())
        return QStringLiteral("VellZone|") + me;
    const auto parts = SyncZone::parts(zone);
    if (!parts)
        return zone;
    return parts->name + u'|' + (SyncZone::isOwned(zone) ? me : parts->owner);
}

// The zero bytes keep the parts apart: "ab" with "c" and "a" with "bc" give different bytes.
// Callers add one more zero byte and the value's kind. A value opens only with the bytes it was
// sealed with, so this layout belongs to the stored format.
QByteArray additionalData(const QString &zoneIdentity, const QString &recordName, const QString &field)
{
    QByteArray ad("tobu sealed field 1");
    ad += '\0';
    ad += zoneIdentity.toUtf8();
    ad += '\0';
    ad += recordName.toUtf8();
    ad += '\0';
    ad += field.toUtf8();
    return ad;
}

QByteArray wireJson(const SyncRecord &record, const QString &zoneIdentity, quint32 generation, const QByteArray &key)
{
    SyncRecord::Fields plain;
    QByteArray sealed;
    for (auto it = record.fields.constBegin(); it != record.fields.constEnd(); ++it) {
        const SyncValue &v = it.value();
        const bool text = v.kind() == SyncValue::Kind::string;
        // A field with a sealed name still goes out plain when its value is neither text nor
        // bytes; open refuses only the kinds "s" and "x" in the clear.
        if (!isSealed(record.type, it.key()) || (!text && v.kind() != SyncValue::Kind::data)) {
            plain.insert(it.key(), v);
            continue;
        }
        const char kind = text ? 's' : 'x';
        // The head is six bytes: text under generation 3 starts with 1, 0, 0, 0, 3, 's'. The
        // sealed bytes are appended behind it.
        QByteArray value(kSealedHead, '\0');
        value[0] = kSealedFormat;
        qToBigEndian(generation, value.data() + 1);
        value[5] = kind;
        QByteArray ad = additionalData(zoneIdentity, record.name, it.key());
        ad += '\0';
        ad += kind;
        if (text)
            SyncCrypto::sealAppend(key, std::get<QString>(v.payload()).toUtf8(), ad, value);
        else
            SyncCrypto::sealAppend(key, std::get<QByteArray>(v.payload()), ad, value);
        // The sealed names are plain words: they need no escaping in JSON.
        sealed += ",\"";
        sealed += it.key().toLatin1();
        sealed += "\":[\"e\",\"";
        // Base64 has no quotes or backslashes, so it can stand in the JSON text unescaped.
        sealed += value.toBase64();
        sealed += "\"]";
    }
    QByteArray out = QJsonDocument(PostgresWire::fields(plain)).toJson(QJsonDocument::Compact);
    if (sealed.isEmpty())
        return out;
    // Fields the server gives ("_by") leave the plain part empty too.
    const bool nothingPlain = out == "{}";
    // The closing brace makes room for the sealed part, which starts with a comma: {"a":…} becomes
    // {"a":…,"title":["e","…"]}. After an empty plain part that comma is dropped.
    out.chop(1);
    out += nothingPlain ? QByteArrayView(sealed).sliced(1) : QByteArrayView(sealed);
    out += '}';
    return out;
}

QJsonObject wire(const SyncRecord &record, const QString &zoneIdentity, quint32 generation, const QByteArray &key)
{
    return QJsonDocument::fromJson(wireJson(record, zoneIdentity, generation, key)).object();
}

// Looks only at the head of each value and opens nothing. The first sealed value long enough and
// of the known format decides; others are passed over.
std::optional<quint32> generationIn(const QJsonObject &wire)
{
    for (auto it = wire.constBegin(); it != wire.constEnd(); ++it) {
        const QJsonArray pair = it.value().toArray();
        if (pair.at(0).toString() != kSealedKind)
            continue;
        const QByteArray value = QByteArray::fromBase64(pair.at(1).toString().toLatin1());
        if (value.size() >= kSealedHead && value[0] == kSealedFormat)
            return qFromBigEndian<quint32>(value.constData() + 1);
    }
    return std::nullopt;
}

// All or nothing: the first problem ends the work and the result then carries no fields, even if
// earlier ones opened.
Opened open(QByteArrayView json, const QString &type, const QString &zoneIdentity, const QString &recordName,
            const std::function<std::optional<QByteArray>(quint32 generation)> &keyFor)
{
    Opened out;
    // Sets only the problem and its field and clears the fields, so `why` and `generation` must be
    // filled in before the call.
    const auto fail = [&out](Opened::Problem problem, const QString &field) {
        out.problem = problem;
        out.field = field;
        out.fields.clear();
        return out;
    };
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray());
    if (!doc.isObject()) {
        out.why = QStringLiteral("its fields aren't a JSON object");
        return fail(Opened::Problem::malformed, QString());
    }
    QJsonObject object = doc.object();
    SyncRecord::Fields opened;
    // The loop header has no step, because erase already returns the next entry; only plain
    // entries step on by themselves.
    for (auto it = object.begin(); it != object.end();) {
        const QJsonArray pair = it.value().toArray();
        const QString kind = pair.at(0).toString();
        if (kind != kSealedKind) {
            // Without this check, text that was never sealed could take the place of a sealed
            // value unnoticed.
            if (isSealed(type, it.key()) && (kind == QLatin1String("s") || kind == QLatin1String("x")))
                return fail(Opened::Problem::plain, it.key());
            ++it;
            continue;
        }
        const auto decoded
            = QByteArray::fromBase64Encoding(pair.at(1).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray *value = &decoded.decoded;
        // The length is checked before the head's bytes 0 to 5 are read.
        if (!decoded || value->size() < kSealedHead)
            return fail(Opened::Problem::unopenable, it.key());
        // The format comes before the generation, since another format may lay out the remaining
        // bytes differently.
        if (value->at(0) != kSealedFormat)
            return fail(Opened::Problem::newer, it.key());
        const quint32 generation = qFromBigEndian<quint32>(value->constData() + 1);
        const char valueKind = value->at(5);
        if (valueKind != 's' && valueKind != 'x')
            return fail(Opened::Problem::newer, it.key());
        // Asked anew for each field, so one record may hold values of several generations.
        const std::optional<QByteArray> key = keyFor(generation);
        if (!key) {
            out.generation = generation;
            return fail(Opened::Problem::missingKey, it.key());
        }
        QByteArray ad = additionalData(zoneIdentity, recordName, it.key());
        ad += '\0';
        ad += valueKind;
        const auto inner = SyncCrypto::open(*key, QByteArrayView(*value).sliced(kSealedHead), ad);
        if (!inner)
            return fail(Opened::Problem::unopenable, it.key());
        if (valueKind == 's')
            opened.insert(it.key(), SyncValue::string(QString::fromUtf8(*inner)));
        else
            opened.insert(it.key(), SyncValue::data(*inner));
        // What was opened leaves the object, so PostgresWire is given only the plain entries.
        it = object.erase(it);
    }
    auto rest = PostgresWire::fields(object);
    if (!rest) {
        out.why = rest.error();
        return fail(Opened::Problem::malformed, QString());
    }
    out.fields = std::move(rest.value());
    for (auto it = opened.constBegin(); it != opened.constEnd(); ++it)
        out.fields.insert(it.key(), it.value());
    return out;
}

} // namespace SealedFields
