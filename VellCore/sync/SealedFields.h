#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "sync/SyncRecord.h"

// Which fields of a record say what a note says, and their sealed form on the way to the sync
// server: each such value is sealed on its own with the content key of its zone, the zone, the
// record name and the field name bound to it as additional data, so that a value moved to another
// record, field or zone doesn't open. A sealed value travels as ["e", Base64] of a format byte,
// the key's generation (4 bytes, big-endian), the value's kind ('s' text, 'x' bytes, bound to it
// as additional data too) and the sealed value; only text and bytes are sealed.
namespace SealedFields {

// Every record kind keeps these sealed, except a shared folder, whose fields are the folder's
// name and place (and "byName" stays plain everywhere).
bool isSealed(const QString &type, const QString &field);
QStringList names();

// The zone as every account that reads it names it: its name, "|" and its owner's account.
QString zoneIdentity(const QString &zone, const QString &me);
QByteArray additionalData(const QString &zoneIdentity, const QString &recordName, const QString &field);

// The wire form of the record's fields, the fields that say what a note says sealed with `key`.
QByteArray wireJson(const SyncRecord &record, const QString &zoneIdentity, quint32 generation, const QByteArray &key);
QJsonObject wire(const SyncRecord &record, const QString &zoneIdentity, quint32 generation, const QByteArray &key);

// The generation of the sealed values in a record's wire form; none when it holds none.
std::optional<quint32> generationIn(const QJsonObject &wire);

struct Opened
{
    enum class Problem {
        none,
        missingKey, // sealed with a generation of the zone's key this device hasn't been given
        unopenable, // doesn't open with the zone's key for this record and field: moved or changed
        plain, // a field that is always sealed came in the clear
        newer, // sealed in a form a later Tobu writes
        malformed, // not a record's fields at all
    };
    SyncRecord::Fields fields;
    Problem problem = Problem::none;
    QString field; // the field of the problem
    quint32 generation = 0; // of a missing key
    QString why; // of a malformed record
};

// Opens the fields of a record from the server; `keyFor` answers the zone's key of a generation.
Opened open(QByteArrayView json, const QString &type, const QString &zoneIdentity, const QString &recordName,
            const std::function<std::optional<QByteArray>(quint32 generation)> &keyFor);

} // namespace SealedFields
