#include "store/LibrarySnapshot.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QtConcurrent>

#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"

namespace {

// One entry is a CBOR array of the snapshot's fields in their declared order (the head's eight
// texts flattened at its end), dates as milliseconds since 1970 and the to-dos as one embedded
// CBOR document; read field by field without building any intermediate document.
constexpr int kEntryFields = 22;

constexpr int kTaskFields = 18;

void appendDate(QCborStreamWriter &w, const std::optional<QDateTime> &date)
{
    if (date)
        w.append(date->toMSecsSinceEpoch());
    else
        w.appendNull();
}

void appendString(QCborStreamWriter &w, const std::optional<QString> &text)
{
    if (text)
        w.append(*text);
    else
        w.appendNull();
}

void encodeTask(QCborStreamWriter &w, const NoteTask &t)
{
    w.startArray(kTaskFields);
    w.append(qint64(t.line));
    w.append(t.text);
    w.append(t.key);
    w.append(t.done);
    w.append(qint64(t.indent));
    w.append(t.isToday);
    w.append(t.isEvening);
    w.append(t.isSomeday);
    appendDate(w, t.when);
    appendDate(w, t.remind);
    appendDate(w, t.due);
    if (t.recurrence)
        w.append(QCborValue::fromJsonValue(t.recurrence->toJson()).toCbor());
    else
        w.appendNull();
    appendDate(w, t.snoozedFrom);
    if (t.parentLine)
        w.append(qint64(*t.parentLine));
    else
        w.appendNull();
    w.append(qint64(t.depth));
    appendString(w, t.assignee);
    appendString(w, t.agentState ? std::optional<QString>(NoteTask::rawValue(*t.agentState)) : std::nullopt);
    appendString(w, t.agentNote);
    w.endArray();
}

QByteArray encodeEntry(const Note::Snapshot &s)
{
    QByteArray out;
    QCborStreamWriter w(&out);
    w.startArray(kEntryFields);
    w.append(s.id.toRfc4122());
    w.append(s.path);
    w.append(s.folderPath);
    w.append(s.created.toMSecsSinceEpoch());
    w.append(s.modified.toMSecsSinceEpoch());
    w.append(s.stamp.length);
    w.append(s.stamp.hash);
    w.startArray(s.tags.size());
    for (const QString &tag : s.tags)
        w.append(tag);
    w.endArray();
    w.startArray(s.tasks.size());
    for (const NoteTask &task : s.tasks)
        encodeTask(w, task);
    w.endArray();
    w.append(qint64(s.todoDone));
    w.append(qint64(s.wordCount));
    w.append(s.isLocked);
    w.append(s.isEffectivelyEmpty);
    w.startArray(s.linkTargets.size());
    for (const QString &target : s.linkTargets)
        w.append(target);
    w.endArray();
    w.append(s.head.first);
    w.append(s.head.firstStripped);
    if (s.head.headingTitle)
        w.append(*s.head.headingTitle);
    else
        w.appendNull();
    if (s.head.lockedTitle)
        w.append(*s.head.lockedTitle);
    else
        w.appendNull();
    w.append(s.head.snippetAll);
    w.append(s.head.snippetRest);
    w.append(s.head.previewAll);
    w.append(s.head.previewRest);
    w.endArray();
    return out;
}

struct EntryReader
{
    QCborStreamReader r;
    bool ok = true;

    // A null item after the document keeps the reader from reporting the end of the data as an
    // error when it steps past the last item of the outermost container.
    explicit EntryReader(const QByteArray &bytes) : r(bytes + char(0xF6)) { }

    QString string()
    {
        if (!ok || !r.isString()) {
            ok = false;
            return {};
        }
        QString out;
        auto chunk = r.readString();
        while (chunk.status == QCborStreamReader::Ok) {
            out += chunk.data;
            chunk = r.readString();
        }
        ok = chunk.status != QCborStreamReader::Error;
        return out;
    }
    std::optional<QString> optionalString()
    {
        if (ok && r.isNull()) {
            r.next();
            return std::nullopt;
        }
        return string();
    }
    QByteArray bytes()
    {
        if (!ok || !r.isByteArray()) {
            ok = false;
            return {};
        }
        QByteArray out;
        auto chunk = r.readByteArray();
        while (chunk.status == QCborStreamReader::Ok) {
            out += chunk.data;
            chunk = r.readByteArray();
        }
        ok = chunk.status != QCborStreamReader::Error;
        return out;
    }
    qint64 integer()
    {
        if (!ok || !r.isInteger()) {
            ok = false;
            return 0;
        }
        const qint64 v = r.toInteger();
        r.next();
        return v;
    }
    bool boolean()
    {
        if (!ok || !r.isBool()) {
            ok = false;
            return false;
        }
        const bool v = r.toBool();
        r.next();
        return v;
    }
    // Empty containers are stepped over: entering and leaving one fails in this Qt version.
    bool emptyContainer()
    {
        if (ok && r.isContainer() && r.isLengthKnown() && r.length() == 0) {
            ok = r.next();
            return true;
        }
        return false;
    }
    bool null()
    {
        if (ok && r.isNull()) {
            r.next();
            return true;
        }
        return false;
    }
    std::optional<QDateTime> date()
    {
        if (null())
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(integer(), Clock::timeZone());
    }
    std::optional<NoteTask> task()
    {
        if (!ok || !r.isArray() || !r.isLengthKnown() || r.length() != kTaskFields || !r.enterContainer()) {
            ok = false;
            return std::nullopt;
        }
        NoteTask t;
        t.line = int(integer());
        t.text = string();
        t.key = string();
        t.done = boolean();
        t.indent = int(integer());
        t.isToday = boolean();
        t.isEvening = boolean();
        t.isSomeday = boolean();
        t.when = date();
        t.remind = date();
        t.due = date();
        if (!null()) {
            const QCborValue rule = QCborValue::fromCbor(bytes());
            Result<Recurrence> recurrence = Recurrence::fromJson(rule.toMap().toJsonObject());
            if (!recurrence.ok())
                ok = false;
            else
                t.recurrence = std::move(recurrence).value();
        }
        t.snoozedFrom = date();
        if (!null())
            t.parentLine = int(integer());
        t.depth = int(integer());
        t.assignee = optionalString();
        if (const std::optional<QString> state = optionalString()) {
            t.agentState = NoteTask::agentStateFromRaw(*state);
            ok = ok && t.agentState.has_value();
        }
        t.agentNote = optionalString();
        ok = ok && r.leaveContainer();
        if (!ok)
            return std::nullopt;
        return t;
    }
    QStringList strings()
    {
        QStringList out;
        if (emptyContainer())
            return out;
        if (!ok || !r.isArray() || !r.enterContainer()) {
            ok = false;
            return out;
        }
        while (ok && r.hasNext())
            out.append(string());
        ok = ok && r.leaveContainer();
        return out;
    }
};

std::optional<Note::Snapshot> decodeBytes(const QByteArray &bytes)
{
    EntryReader in(bytes);
    if (!in.r.isArray() || !in.r.isLengthKnown() || in.r.length() != kEntryFields || !in.r.enterContainer())
        return std::nullopt;
    Note::Snapshot s;
    const QByteArray id = in.bytes();
    s.id = QUuid::fromRfc4122(id);
    s.path = in.string();
    s.folderPath = in.string();
    s.created = QDateTime::fromMSecsSinceEpoch(in.integer(), Qt::UTC);
    s.modified = QDateTime::fromMSecsSinceEpoch(in.integer(), Qt::UTC);
    s.stamp.length = in.integer();
    s.stamp.hash = in.integer();
    s.tags = in.strings();
    if (!in.r.isArray())
        return std::nullopt;
    if (!in.emptyContainer()) {
        // Every note keeps its list for good: room for exactly its to-dos, not a grown list's spare.
        if (in.r.isLengthKnown())
            s.tasks.reserve(qsizetype(std::min<quint64>(in.r.length(), quint64(bytes.size()))));
        if (!in.r.enterContainer())
            return std::nullopt;
        while (in.ok && in.r.hasNext()) {
            if (std::optional<NoteTask> task = in.task())
                s.tasks.append(std::move(*task));
        }
        in.ok = in.ok && in.r.leaveContainer();
    }
    s.todoDone = int(in.integer());
    s.wordCount = int(in.integer());
    s.isLocked = in.boolean();
    s.isEffectivelyEmpty = in.boolean();
    const QStringList targets = in.strings();
    s.head.first = in.string();
    s.head.firstStripped = in.string();
    s.head.headingTitle = in.optionalString();
    s.head.lockedTitle = in.optionalString();
    s.head.snippetAll = in.string();
    s.head.snippetRest = in.string();
    s.head.previewAll = in.string();
    s.head.previewRest = in.string();
    if (!in.ok || id.size() != 16)
        return std::nullopt;
    s.linkTargets = Note::linkTargetSet(std::move(targets));
    return s;
}

// The previous write's entries: a note whose file, dates and text are unchanged is not encoded again.
struct CachedEntry
{
    ContentStamp stamp;
    QDateTime created;
    QDateTime modified;
    QString path;
    QString folderPath;
    QByteArray bytes;
};

QMutex g_cacheLock;
QHash<QUuid, CachedEntry> &entryCache()
{
    static QHash<QUuid, CachedEntry> cache;
    return cache;
}

QByteArray assemble(const QString &root, const QStringList &folders, const QList<QByteArray> &entries)
{
    QCborArray notes;
    for (const QByteArray &entry : entries)
        notes.append(entry);
    QCborMap map;
    map.insert(QStringLiteral("version"), LibrarySnapshot::currentVersion);
    map.insert(QStringLiteral("root"), root);
    map.insert(QStringLiteral("folders"), QCborArray::fromStringList(folders));
    map.insert(QStringLiteral("notes"), notes);
    return QCborValue(map).toCbor();
}

struct Header
{
    int version = 0;
    QString root;
    QStringList folders;
    QList<QByteArray> notes;
};

// Walks the outer map with a stream reader: the entries stay byte strings until they are decoded
// in parallel. Unknown keys are skipped; all four known keys are required.
std::optional<Header> readHeader(const QByteArray &bytes)
{
    EntryReader in(bytes);
    QCborStreamReader &r = in.r;
    if (!r.isMap() || !r.enterContainer())
        return std::nullopt;
    Header header;
    int found = 0;
    while (in.ok && r.hasNext()) {
        const QString key = in.string();
        if (!in.ok)
            return std::nullopt;
        if (key == QLatin1String("version")) {
            header.version = int(in.integer());
            found |= 1;
        } else if (key == QLatin1String("root")) {
            header.root = in.string();
            found |= 2;
        } else if (key == QLatin1String("folders")) {
            header.folders = in.strings();
            found |= 4;
        } else if (key == QLatin1String("notes")) {
            if (!r.isArray())
                return std::nullopt;
            found |= 8;
            if (in.emptyContainer())
                continue;
            const qsizetype expected = r.isLengthKnown() ? qsizetype(r.length()) : -1;
            if (!r.enterContainer())
                return std::nullopt;
            if (expected > 0)
                header.notes.reserve(expected);
            while (in.ok && r.hasNext())
                header.notes.append(in.bytes());
            // Leaving the last container of the document reports the end of the data as an error.
            r.leaveContainer();
            if (!in.ok || (expected >= 0 && header.notes.size() != expected))
                return std::nullopt;
        } else {
            in.ok = r.next();
        }
    }
    if (!in.ok || found != 15)
        return std::nullopt;
    return header;
}

// Decodes every entry in parallel; fails when any entry does.
template<class Out, class Make>
std::optional<QList<Out>> decodeAll(const QList<QByteArray> &entries, Make make)
{
    QList<std::optional<Out>> decoded(entries.size());
    QList<qsizetype> indexes(entries.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [&](qsizetype i) {
        if (std::optional<Note::Snapshot> snapshot = decodeBytes(entries.at(i)))
            decoded[i] = make(std::move(*snapshot));
    });
    QList<Out> out;
    out.reserve(decoded.size());
    for (auto &entry : decoded) {
        if (!entry)
            return std::nullopt;
        out.append(std::move(*entry));
    }
    return out;
}

} // namespace

QString LibrarySnapshot::fileURL(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    return AppSupport::directory() + QStringLiteral("/Snapshots/") + QString::number(fnv1a(path.toUtf8()), 16)
        + QStringLiteral(".cbor");
}

quint64 LibrarySnapshot::fnv1a(const QByteArray &bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= quint8(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

QByteArray LibrarySnapshot::encode() const
{
    QList<QByteArray> entries;
    entries.reserve(notes.size());
    for (const Note::Snapshot &note : notes)
        entries.append(encodeEntry(note));
    QCborArray list;
    QCborMap map;
    map.insert(QStringLiteral("version"), version);
    map.insert(QStringLiteral("root"), root);
    map.insert(QStringLiteral("folders"), QCborArray::fromStringList(folders));
    for (const QByteArray &entry : entries)
        list.append(entry);
    map.insert(QStringLiteral("notes"), list);
    return QCborValue(map).toCbor();
}

std::optional<LibrarySnapshot> LibrarySnapshot::decode(const QByteArray &bytes)
{
    std::optional<Header> header = readHeader(bytes);
    if (!header)
        return std::nullopt;
    auto notes = decodeAll<Note::Snapshot>(header->notes, [](Note::Snapshot s) { return s; });
    if (!notes)
        return std::nullopt;
    LibrarySnapshot snapshot;
    snapshot.version = header->version;
    snapshot.root = header->root;
    snapshot.folders = header->folders;
    snapshot.notes = std::move(*notes);
    return snapshot;
}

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
    if (!snapshot || snapshot->version != currentVersion || snapshot->root != QDir::cleanPath(folder))
        return std::nullopt;
    return snapshot;
}

void LibrarySnapshot::writeLibrary(const QList<Note> &notes, const QSet<QUuid> &skip, QStringList folders,
                                   const QString &folder)
{
    const QString root = QDir::cleanPath(folder);
    folders.sort();
    QList<qsizetype> indexes;
    indexes.reserve(notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (!skip.contains(notes[i].id()))
            indexes.append(i);
    }
    QList<QByteArray> entries(indexes.size());
    QList<qsizetype> slots_(indexes.size());
    std::iota(slots_.begin(), slots_.end(), 0);
    QtConcurrent::blockingMap(slots_, [&](qsizetype slot) {
        const Note &note = notes[indexes[slot]];
        const std::optional<QString> &path = note.fileURL();
        if (!path || note.isPlaceholder())
            return;
        {
            QMutexLocker locker(&g_cacheLock);
            const auto it = entryCache().constFind(note.id());
            if (it != entryCache().constEnd() && it->stamp == note.contentStamp() && it->created == note.created()
                && it->modified == note.modified() && it->path == *path && it->folderPath == note.folderPath()) {
                entries[slot] = it->bytes;
                return;
            }
        }
        const std::optional<Note::Snapshot> snapshot = note.snapshot();
        if (!snapshot)
            return;
        QByteArray bytes = encodeEntry(*snapshot);
        entries[slot] = bytes;
        QMutexLocker locker(&g_cacheLock);
        entryCache().insert(
            note.id(),
            {note.contentStamp(), note.created(), note.modified(), *path, note.folderPath(), std::move(bytes)});
    });
    entries.removeIf([](const QByteArray &entry) { return entry.isEmpty(); });
    {
        // Only the notes of the library just written are worth keeping encoded.
        QSet<QUuid> written;
        written.reserve(indexes.size());
        for (const qsizetype i : std::as_const(indexes))
            written.insert(notes[i].id());
        QMutexLocker locker(&g_cacheLock);
        entryCache().removeIf([&](const auto &entry) { return !written.contains(entry.key()); });
    }

    const QString path = fileURL(root);
    QDir().mkpath(QFileInfo(path).path());
    (void)FileIO::writeData(assemble(root, folders, entries), path, FileIO::privatePermissions());
}

std::optional<LibrarySnapshot::Listed> LibrarySnapshot::readLibrary(const QString &folder,
                                                                    const std::shared_ptr<BodyLoader> &loader)
{
    QFile file(fileURL(folder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Header> header = readHeader(file.readAll());
    if (!header || header->version != currentVersion || header->root != QDir::cleanPath(folder))
        return std::nullopt;
    auto notes = decodeAll<Note>(header->notes, [&](Note::Snapshot s) { return Note(s, loader); });
    if (!notes)
        return std::nullopt;
    return Listed{std::move(*notes), header->folders};
}
