#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "platform/Result.h"
#include "sync/SyncRecord.h"

// How record fields travel to and from the sync server: a JSON object of [kind, text] pairs, each
// value's kind kept apart ("s" text, "i" int, "d" double, "b" bool, "t" date as milliseconds since
// 1970, "x" bytes in Base64), and the checks a record from the server passes before it is handed
// on: bounded names, sizes and paths.
namespace PostgresWire {

// Fields whose names begin with "_" are the server's to give and stay out.
QJsonObject fields(const SyncRecord::Fields &fields);
Result<SyncRecord::Fields> fields(QByteArrayView json);

// Why a record from the server can't be handed on, or none: a name, type, zone or field name out
// of bounds, or a path field ("relPath", "mount") that would lead outside its folder.
std::optional<QString> boundsProblem(const SyncRecord &record);
// The empty string, or a zone name and an owner joined by "|", within bounds.
bool isZone(const QString &zone);
// A relative path that stays inside whatever folder it is resolved in: an InsidePath in its normal
// form, no longer than a path may be.
bool staysInside(const QString &path);

} // namespace PostgresWire
