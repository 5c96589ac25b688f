/*
 * Stores a library's folders and notes as one CBOR file per library folder and loads them back.
 * The file name comes from a hash of the cleaned folder path, and the root kept inside the file is
 * checked against that path on reading. Anything malformed, of a different version or for a
 * different root reads as no snapshot at all, so a caller gets the whole snapshot or nothing.
 */
#include "LibrarySnapshot.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/AppSupport.h"
#include "platform/FileIO.h"

QString LibrarySnapshot::fileURL(const QString &folder)
{
    // Cleaning first makes "/a/b/" and "/a/b" share one file.
    const QString path = QDir::cleanPath(folder);
    return AppSupport::directory() + QStringLiteral("/Snapshots/") + QString::number(fnv1a(path.toUtf8()), 16)
        + QStringLiteral(".cbor");
}

quint64 LibrarySnapshot::fnv1a(const QByteArray &bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise widen to a
        // negative value and flip the upper bits of the hash.
        hash ^= quint8(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The keys and value types here must match what decode looks up; a change to either needs the
// other changed too.
QByteArray LibrarySnapshot::encode() const
{
    QCborArray entries;
    for (const Note::Snapshot &note : notes)
        entries.append(QCborMap::fromJsonObject(note.toJson()));
    QCborMap map;
    map.insert(QStringLiteral("version"), version);
    map.insert(QStringLiteral("root"), root);
    map.insert(QStringLiteral("folders"), QCborArray::fromStringList(folders));
    map.insert(QStringLiteral("notes"), entries);
    return QCborValue(map).toCbor();
}

std::optional<LibrarySnapshot> LibrarySnapshot::decode(const QByteArray &bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    const QCborValue version = map.value(QStringLiteral("version"));
    const QCborValue root = map.value(QStringLiteral("root"));
    const QCborValue folders = map.value(QStringLiteral("folders"));
    const QCborValue notes = map.value(QStringLiteral("notes"));
    // A missing key gives an undefined value, which fails these type tests just like a value of
    // the wrong type.
    if (!version.isInteger() || !root.isString() || !folders.isArray() || !notes.isArray())
        return std::nullopt;
    LibrarySnapshot snapshot;
    snapshot.version = int(version.toInteger());
    snapshot.root = root.toString();
    for (const QCborValue &folder : folders.toArray()) {
        if (!folder.isString())
            return std::nullopt;
        snapshot.folders.append(folder.toString());
    }
    const QCborArray entries = notes.toArray();
    snapshot.notes.reserve(entries.size());
    for (const QCborValue &entry : entries) {
        if (!entry.isMap())
            return std::nullopt;
        // One bad note rejects the whole snapshot instead of leaving a list with a silent gap.
        Result<Note::Snapshot> note = Note::Snapshot::fromJson(entry.toMap().toJsonObject());
        if (!note.ok())
            return std::nullopt;
        snapshot.notes.append(std::move(note).value());
    }
    return snapshot;
}

// The snapshot's root is written as it is, so the caller must have set it to the cleaned folder
// path, or read will refuse the file. The outcome of the write is not reported.
void LibrarySnapshot::write(const LibrarySnapshot &snapshot, const QString &folder)
{
    const QString path = fileURL(folder);
    const QByteArray bytes = snapshot.encode();
    QDir().mkpath(QFileInfo(path).path());
    (void)FileIO::writeData(bytes, path, FileIO::privatePermissions());
}

std::optional<LibrarySnapshot> LibrarySnapshot::read(const QString &folder)
{
    QFile file(fileURL(folder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<LibrarySnapshot> snapshot = decode(file.readAll());
    // The root test also catches two folders whose paths hash to the same file name: the file then
    // belongs to whichever was written last. The version is tested only here, as decode accepts
    // any integer.
    if (!snapshot || snapshot->version != currentVersion || snapshot->root != QDir::cleanPath(folder))
        return std::nullopt;
    return snapshot;
}
