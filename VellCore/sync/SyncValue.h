#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <variant>

#include "platform/Result.h"

// One field value of a sync record. Its kind travels with it: int 1, double 1.0 and bool true
// are three different values, and nothing converts one kind into another on the way.
class SyncValue
{
public:
    // In the order of the kinds; the trailing "_" only keeps C++ keywords apart.
    enum class Kind { string, int_, double_, bool_, date, data };
    using Payload = std::variant<QString, qint64, double, bool, QDateTime, QByteArray>;

    static SyncValue string(const QString &text) { return SyncValue(Payload(std::in_place_index<0>, text)); }
    static SyncValue int_(qint64 value) { return SyncValue(Payload(std::in_place_index<1>, value)); }
    static SyncValue double_(double value) { return SyncValue(Payload(std::in_place_index<2>, value)); }
    static SyncValue bool_(bool value) { return SyncValue(Payload(std::in_place_index<3>, value)); }
    static SyncValue date(const QDateTime &value) { return SyncValue(Payload(std::in_place_index<4>, value)); }
    static SyncValue data(const QByteArray &value) { return SyncValue(Payload(std::in_place_index<5>, value)); }

    Kind kind() const { return Kind(m_payload.index()); }
    // The kind's name in the keyed form: "string", "int", "double", "bool", "date" or "data".
    static QString kindName(Kind kind);
    const Payload &payload() const { return m_payload; }

    // The text of a string; none for every other kind.
    std::optional<QString> string() const;
    // A bool as it is, an int as "not 0"; none for the other kinds.
    std::optional<bool> bool_() const;
    // A date as it is, a double as seconds since 1970; none for the other kinds.
    std::optional<QDateTime> date() const;

    // The keyed form: one key, the kind's name, holding {"_0": payload}. A date is its seconds
    // since 1970, bytes are Base64, and a double that is no finite number is "nan", "inf" or "-inf".
    QJsonObject toJson() const;
    // Refuses anything but exactly one kind key with a payload of that kind.
    static Result<SyncValue> fromJson(const QJsonValue &json);

    friend bool operator==(const SyncValue &a, const SyncValue &b) { return a.m_payload == b.m_payload; }

private:
    explicit SyncValue(Payload payload) : m_payload(std::move(payload)) { }
    Payload m_payload;
};
