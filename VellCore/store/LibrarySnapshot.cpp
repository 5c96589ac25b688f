#include "store/LibrarySnapshot.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <shared_mutex>
#include <sys/stat.h>

#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/Workers.h"
#include "store/MappedFile.h"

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
    w.append(t.text());
    w.append(t.key());
    w.append(t.done);
    w.append(qint64(t.indent));
    w.append(t.isToday);
    w.append(t.isEvening);
    w.append(t.isSomeday);
    appendDate(w, t.when);
    appendDate(w, t.remind);
    appendDate(w, t.due);
    if (const auto rule = t.recurrence())
        w.append(QCborValue::fromJsonValue(rule->toJson()).toCbor());
    else
        w.appendNull();
    appendDate(w, t.snoozedFrom());
    if (t.parentLine)
        w.append(qint64(*t.parentLine));
    else
        w.appendNull();
    w.append(qint64(t.depth));
    appendString(w, t.assignee());
    const auto state = t.agentState();
    appendString(w, state ? std::optional<QString>(NoteTask::rawValue(*state)) : std::nullopt);
    appendString(w, t.agentNote());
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

// A date in the user's zone from its milliseconds. Such a date keeps its data on the heap, and the
// to-dos of a library repeat a few hundred dates: each decoding thread hands out copies of the
// dates it made last, which share that data.
QDateTime sharedDate(qint64 msecs)
{
    struct Slot
    {
        qint64 msecs = 0;
        QDateTime date;
    };
    thread_local Slot slots_[256];
    thread_local QTimeZone zone;
    const QTimeZone current = Clock::timeZone();
    if (!(current == zone)) {
        std::fill(std::begin(slots_), std::end(slots_), Slot());
        zone = current;
    }
    // Mixed before it picks a slot: the dates of a library are mostly whole days, whose minutes
    // share their low bits, and would crowd a few slots.
    Slot &slot = slots_[(quint64(msecs) * 0x9E3779B97F4A7C15ULL) >> 56];
    static_assert(std::size(slots_) == 256);
    if (!slot.date.isValid() || slot.msecs != msecs)
        slot = {msecs, QDateTime::fromMSecsSinceEpoch(msecs, current)};
    return slot.date;
}

// Reads the CBOR this file writes straight from its bytes: definite lengths only (all the
// writers above produce), strings decoded in one step into their final room. Any other form, a
// length past the end or an item of the wrong type fails the read, and the snapshot with it.
class EntryReader
{
public:
    explicit EntryReader(QByteArrayView bytes)
        : m_at(reinterpret_cast<const uchar *>(bytes.data()))
        , m_end(m_at + bytes.size())
    { }

    bool ok = true;

    bool atEnd() const { return m_at >= m_end; }

    bool isNull() const { return ok && m_at < m_end && *m_at == 0xF6; }
    bool null()
    {
        if (!isNull())
            return false;
        ++m_at;
        return true;
    }
    qint64 integer()
    {
        const int major = peekMajor();
        quint64 value = 0;
        if ((major != 0 && major != 1) || !head(major, value) || value > quint64(std::numeric_limits<qint64>::max()))
            return fail(), 0;
        return major == 0 ? qint64(value) : -1 - qint64(value);
    }
    bool boolean()
    {
        if (!ok || m_at >= m_end || (*m_at != 0xF4 && *m_at != 0xF5))
            return fail(), false;
        return *m_at++ == 0xF5;
    }
    QString string()
    {
        const QByteArrayView text = payload(3);
        return ok ? QString::fromUtf8(text) : QString();
    }
    // The next text, sharing `earlier` (read from `earlierBytes`) when it is the same.
    QString string(const QString &earlier, QByteArrayView earlierBytes)
    {
        const QByteArrayView text = payload(3);
        if (!ok)
            return QString();
        return text == earlierBytes ? earlier : QString::fromUtf8(text);
    }
    // The next text's UTF-8 bytes, not decoded.
    QByteArrayView stringBytes() { return payload(3); }
    // The bytes between this reader's place and a later one's.
    QByteArrayView spanTo(const EntryReader &later) const
    {
        return QByteArrayView(reinterpret_cast<const char *>(m_at), later.m_at - m_at);
    }
    QByteArrayView peekString() const
    {
        EntryReader ahead = *this;
        return ahead.payload(3);
    }
    std::optional<QString> optionalString()
    {
        if (null())
            return std::nullopt;
        return string();
    }
    QByteArrayView bytes() { return payload(2); }
    // The number of items of an array (major type 4) or pairs of a map (5); -1 on failure.
    qsizetype container(int major)
    {
        quint64 count = 0;
        if (!head(major, count) || count > quint64(m_end - m_at))
            return fail(), -1;
        return qsizetype(count);
    }
    QStringList strings()
    {
        const qsizetype count = container(4);
        QStringList out;
        if (count <= 0)
            return out;
        out.reserve(count);
        for (qsizetype i = 0; ok && i < count; ++i)
            out.append(string());
        return out;
    }
    std::optional<QDateTime> date()
    {
        if (null())
            return std::nullopt;
        return sharedDate(integer());
    }
    // Steps over one item of any kind.
    void skip(int depth = 0)
    {
        const int major = peekMajor();
        quint64 value = 0;
        if (major < 0 || depth > 32 || !head(major, value))
            return fail();
        switch (major) {
        case 2:
        case 3:
            if (value > quint64(m_end - m_at))
                return fail();
            m_at += value;
            return;
        case 4:
        case 5:
            if (value > quint64(m_end - m_at))
                return fail();
            for (quint64 i = 0; ok && i < (major == 5 ? value * 2 : value); ++i)
                skip(depth + 1);
            return;
        case 6: return skip(depth + 1); // the tagged item
        default: return; // integers and simple values: the head is the whole item
        }
    }
    std::optional<NoteTask> task();

private:
    void fail() { ok = false; }
    int peekMajor() const { return ok && m_at < m_end ? *m_at >> 5 : -1; }
    // Reads the head of an item of type `major`: its argument (a length, a count or a value).
    bool head(int major, quint64 &argument)
    {
        if (peekMajor() != major)
            return false;
        const uchar info = *m_at++ & 0x1f;
        if (info < 24) {
            argument = info;
            return true;
        }
        if (info > 27 || major == 7)
            return false; // indefinite lengths, reserved values and floats are never written
        const int width = 1 << (info - 24);
        if (m_end - m_at < width)
            return false;
        argument = 0;
        for (int i = 0; i < width; ++i)
            argument = (argument << 8) | *m_at++;
        return true;
    }
    QByteArrayView payload(int major)
    {
        quint64 length = 0;
        if (!head(major, length) || length > quint64(m_end - m_at))
            return fail(), QByteArrayView();
        const QByteArrayView out(reinterpret_cast<const char *>(m_at), qsizetype(length));
        m_at += length;
        return out;
    }

    const uchar *m_at;
    const uchar *m_end;
};

// A repeat rule from its CBOR bytes: the to-dos of a library share a handful of rules, each parsed
// once per decoding thread.
TaskFields::SharedOptional<Recurrence> recurrenceOf(QByteArrayView bytes)
{
    thread_local QHash<QByteArray, TaskFields::SharedOptional<Recurrence>> known;
    const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size());
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;
    const QCborValue rule = QCborValue::fromCbor(key);
    Result<Recurrence> recurrence = Recurrence::fromJson(rule.toMap().toJsonObject());
    if (!recurrence.ok())
        return std::nullopt;
    TaskFields::SharedOptional<Recurrence> shared(std::move(recurrence).value());
    if (known.size() < 256)
        known.insert(QByteArray(bytes.data(), bytes.size()), shared);
    return shared;
}

std::optional<NoteTask> EntryReader::task()
{
    if (container(4) != kTaskFields)
        return fail(), std::nullopt;
    NoteTask t;
    t.line = int(integer());
    // The key is the text but for emphasis marks, and mostly the very same: one string serves both.
    const QByteArrayView textBytes = peekString();
    const QString text = NoteTask::sharedText(string());
    QString key = string(text, textBytes);
    if (key.constData() != text.constData())
        key = NoteTask::sharedText(std::move(key));
    t.setKeyAndText(std::move(key), text);
    t.done = boolean();
    t.indent = int(integer());
    t.isToday = boolean();
    t.isEvening = boolean();
    t.isSomeday = boolean();
    t.when = date();
    t.remind = date();
    t.due = date();
    NoteTask::RareValues rare;
    if (!null()) {
        const QByteArrayView rule = bytes();
        if (ok) {
            rare.recurrence = recurrenceOf(rule);
            ok = rare.recurrence.has_value();
        }
    }
    rare.snoozedFrom = date();
    if (!null())
        t.parentLine = int(integer());
    t.depth = int(integer());
    if (!null())
        rare.assignee = NoteTask::sharedName(string());
    if (const std::optional<QString> state = optionalString()) {
        rare.agentState = NoteTask::agentStateFromRaw(*state);
        ok = ok && rare.agentState.has_value();
    }
    rare.agentNote = optionalString();
    if (!ok)
        return std::nullopt;
    t.setRareValues(rare);
    return t;
}

// The texts the notes of one library repeat: each note's folder, and its tags, most often one of
// a few dozen lists of a few dozen names. The notes of one read share one copy of each, as notes
// copied from one another do; read from the entries' bytes, so a repeat is not decoded at all.
// Keys point into the snapshot's bytes: a table lives no longer than the read it serves.
class SharedTexts
{
public:
    QString text(QByteArrayView utf8)
    {
        const QByteArray key = QByteArray::fromRawData(utf8.data(), utf8.size());
        {
            // The decoding threads nearly always find what they look for: they look it up side by side.
            std::shared_lock locker(m_lock);
            if (const auto it = m_texts.constFind(key); it != m_texts.constEnd())
                return *it;
        }
        const QString made = QString::fromUtf8(utf8);
        std::unique_lock locker(m_lock);
        auto it = m_texts.constFind(key);
        if (it == m_texts.constEnd())
            it = m_texts.insert(key, made);
        return *it;
    }

    // The tag list that starts at the reader's place; fails as the reader's own list would.
    QStringList tags(EntryReader &in)
    {
        EntryReader after = in;
        after.skip();
        if (!after.ok)
            return in.strings();
        const QByteArrayView span = in.spanTo(after);
        const QByteArray key = QByteArray::fromRawData(span.data(), span.size());
        {
            std::shared_lock locker(m_lock);
            if (const auto it = m_lists.constFind(key); it != m_lists.constEnd()) {
                in = after;
                return *it;
            }
        }
        const qsizetype count = in.container(4);
        QStringList list;
        if (count > 0)
            list.reserve(count);
        for (qsizetype i = 0; in.ok && i < count; ++i)
            list.append(text(in.stringBytes()));
        if (!in.ok || count < 0)
            return {};
        std::unique_lock locker(m_lock);
        auto it = m_lists.constFind(key);
        if (it == m_lists.constEnd())
            it = m_lists.insert(key, list);
        return *it;
    }

private:
    // The standard library's: a race detector sees through it, as it can't through Qt's.
    std::shared_mutex m_lock;
    QHash<QByteArray, QString> m_texts;
    QHash<QByteArray, QStringList> m_lists;
};

std::optional<Note::Snapshot> decodeBytes(QByteArrayView bytes, SharedTexts *shared = nullptr)
{
    EntryReader in(bytes);
    if (in.container(4) != kEntryFields)
        return std::nullopt;
    Note::Snapshot s;
    const QByteArrayView id = in.bytes();
    if (!in.ok || id.size() != 16)
        return std::nullopt;
    s.id = QUuid::fromRfc4122(id);
    s.path = in.string();
    s.folderPath = shared ? shared->text(in.stringBytes()) : in.string();
    s.created = QDateTime::fromMSecsSinceEpoch(in.integer(), Qt::UTC);
    s.modified = QDateTime::fromMSecsSinceEpoch(in.integer(), Qt::UTC);
    s.stamp.length = in.integer();
    s.stamp.hash = in.integer();
    s.tags = shared ? shared->tags(in) : in.strings();
    const qsizetype tasks = in.container(4);
    // Every note keeps its list for good: room for exactly its to-dos, not a grown list's spare.
    if (tasks > 0)
        s.tasks.reserve(tasks);
    for (qsizetype i = 0; in.ok && i < tasks; ++i) {
        if (std::optional<NoteTask> task = in.task())
            s.tasks.append(std::move(*task));
    }
    s.todoDone = int(in.integer());
    s.wordCount = int(in.integer());
    s.isLocked = in.boolean();
    s.isEffectivelyEmpty = in.boolean();
    QStringList targets = in.strings();
    const QByteArrayView firstBytes = in.peekString();
    s.head.first = in.string();
    const QByteArrayView strippedBytes = in.peekString();
    s.head.firstStripped = in.string(s.head.first, firstBytes);
    if (!in.null())
        s.head.headingTitle = in.string(s.head.firstStripped, strippedBytes);
    s.head.lockedTitle = in.optionalString();
    const QByteArrayView snippetBytes = in.peekString();
    s.head.snippetAll = in.string();
    s.head.snippetRest = in.string(s.head.snippetAll, snippetBytes);
    const QByteArrayView previewBytes = in.peekString();
    s.head.previewAll = in.string();
    s.head.previewRest = in.string(s.head.previewAll, previewBytes);
    if (!in.ok || !in.atEnd())
        return std::nullopt;
    s.linkTargets = Note::linkTargetSet(std::move(targets));
    return s;
}

// Where each note's entry lies in the file the last write left: a note whose file, dates and text
// are unchanged since is copied from there instead of being encoded again. Only the places are
// kept between writes, not the entries: a library's encoded entries are tens of megabytes.
struct WrittenEntry
{
    ContentStamp stamp;
    QDateTime created;
    QDateTime modified;
    QString path;
    QString folderPath;
    qint64 at = 0;
    qint64 length = 0;
};

struct LastWrite
{
    QString file;
    qint64 size = -1;
    QDateTime modified; // of the file, as the write left it
    QHash<QUuid, WrittenEntry> entries;
};

QMutex g_cacheLock;
LastWrite &lastWrite()
{
    static LastWrite last;
    return last;
}

// The head of a CBOR item in its shortest form, as Qt's encoder writes it.
void appendHead(QByteArray &out, quint8 major, quint64 value)
{
    const auto type = char(major << 5);
    if (value < 24) {
        out.append(char(type | char(value)));
        return;
    }
    int bytes = 8;
    char extra = 27;
    if (value <= 0xFF) {
        bytes = 1;
        extra = 24;
    } else if (value <= 0xFFFF) {
        bytes = 2;
        extra = 25;
    } else if (value <= 0xFFFFFFFFu) {
        bytes = 4;
        extra = 26;
    }
    out.append(char(type | extra));
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

void appendText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    appendHead(out, 3, quint64(utf8.size()));
    out.append(utf8);
}

// The file up to its first entry: the map's version, root and folders, then the head of the list
// of `count` entries. Each entry follows as a byte string, so the file is never held whole: the
// entries and a copy of them in one buffer took twice the snapshot's size at once.
QByteArray fileLead(const QString &root, const QStringList &folders, qsizetype count,
                    const std::optional<QByteArray> &builtIn)
{
    QByteArray out;
    appendHead(out, 5, builtIn ? 5 : 4);
    appendText(out, QStringLiteral("version"));
    appendHead(out, 0, LibrarySnapshot::currentVersion);
    appendText(out, QStringLiteral("root"));
    appendText(out, root);
    appendText(out, QStringLiteral("folders"));
    appendHead(out, 4, quint64(folders.size()));
    for (const QString &folder : folders)
        appendText(out, folder);
    if (builtIn) {
        appendText(out, QStringLiteral("builtIn"));
        appendHead(out, 2, quint64(builtIn->size()));
        out.append(*builtIn);
    }
    appendText(out, QStringLiteral("notes"));
    appendHead(out, 4, quint64(count));
    return out;
}

struct Header
{
    int version = 0;
    QString root;
    QStringList folders;
    QList<QByteArrayView> notes; // into the file's bytes
    std::optional<QByteArrayView> builtIn; // the built-in library's own part, into the file's bytes
};

// Walks the outer map: the entries are only located, and decoded later in parallel straight from
// `bytes`. Unknown keys are skipped; all four known keys are required, and nothing may follow.
std::optional<Header> readHeader(QByteArrayView bytes)
{
    EntryReader in(bytes);
    const qsizetype pairs = in.container(5);
    Header header;
    int found = 0;
    for (qsizetype i = 0; in.ok && i < pairs; ++i) {
        const QString key = in.string();
        if (key == QLatin1String("version")) {
            header.version = int(in.integer());
            found |= 1;
        } else if (key == QLatin1String("root")) {
            header.root = in.string();
            found |= 2;
        } else if (key == QLatin1String("folders")) {
            header.folders = in.strings();
            found |= 4;
        } else if (key == QLatin1String("builtIn")) {
            header.builtIn = in.bytes();
        } else if (key == QLatin1String("notes")) {
            const qsizetype count = in.container(4);
            found |= 8;
            if (count > 0)
                header.notes.reserve(count);
            for (qsizetype n = 0; in.ok && n < count; ++n)
                header.notes.append(in.bytes());
        } else {
            in.skip();
        }
    }
    if (!in.ok || !in.atEnd() || found != 15)
        return std::nullopt;
    return header;
}

// Two threads: a decode is bound by the system handing out fresh memory, which more threads only
// wait on, while they would take the processors the window needs to draw its first list.
WorkerPool &decodingPool()
{
    static WorkerPool pool(QStringLiteral("snapshot decoding"), 2);
    return pool;
}

// Decodes every entry in parallel, each straight into its place in the list; fails when any
// entry does. Slots `done` says are filled already are left as they are.
template<class Out, class Make>
std::optional<QList<Out>> decodeAll(const QList<QByteArrayView> &entries, Make make, SharedTexts &shared,
                                    QList<Out> out = {}, const QList<bool> &done = {})
{
    // The list is the library's for good: room for exactly its notes, not a grown list's spare.
    out.reserve(entries.size());
    out.resize(entries.size());
    std::atomic<bool> failed = false;
    QList<qsizetype> indexes;
    indexes.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (done.isEmpty() || !done[i])
            indexes.append(i);
    }
    Out *slots_ = out.data();
    decodingPool().blockingMap(indexes, [&](qsizetype i) {
        // A quit gives the decoding up: a half-decoded library is no library.
        if (failed.load(std::memory_order_relaxed) || Workers::stopping()) {
            failed = true;
            return;
        }
        if (std::optional<Note::Snapshot> snapshot = decodeBytes(entries.at(i), &shared))
            slots_[i] = make(std::move(*snapshot), i);
        else
            failed = true;
    });
    if (failed)
        return std::nullopt;
    return out;
}

// The modification date of an entry, read without decoding the rest; none when it doesn't read.
std::optional<qint64> modifiedOf(QByteArrayView entry)
{
    EntryReader in(entry);
    if (in.container(4) != kEntryFields)
        return std::nullopt;
    in.skip(); // id
    in.skip(); // path
    in.skip(); // folder
    in.skip(); // created
    const qint64 modified = in.integer();
    return in.ok ? std::optional<qint64>(modified) : std::nullopt;
}

// The indexes of the `count` most recently modified entries.
QList<qsizetype> newest(const QList<QByteArrayView> &entries, qsizetype count)
{
    QList<std::pair<qint64, qsizetype>> dated;
    dated.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        dated.append({modifiedOf(entries[i]).value_or(std::numeric_limits<qint64>::min()), i});
    count = std::min(count, dated.size());
    std::nth_element(dated.begin(), dated.begin() + count, dated.end(), std::greater<>());
    QList<qsizetype> out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        out.append(dated[i].second);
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
    SharedTexts shared;
    auto notes = decodeAll<Note::Snapshot>(
        header->notes, [](Note::Snapshot s, qsizetype) { return s; }, shared);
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
    writeEntries(notes, skip, std::move(folders), folder, std::nullopt);
}

void LibrarySnapshot::writeEntries(const QList<Note> &notes, const QSet<QUuid> &skip, QStringList folders,
                                   const QString &folder, const std::optional<QByteArray> &builtIn)
{
    // The built-in library's notes have no files: every note is in its snapshot.
    const bool withoutFiles = builtIn.has_value();
    const QString root = QDir::cleanPath(folder);
    const QString path = fileURL(root);
    folders.sort();
    QList<qsizetype> indexes;
    indexes.reserve(notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (!skip.contains(notes[i].id()))
            indexes.append(i);
    }

    // The earlier entries are read from the file only while it is the one the last write left.
    // It is read, not mapped: the pages of a mapping read through count as the process's own
    // memory until it is closed, and the whole snapshot would be resident during every write.
    QMutexLocker cacheLocker(&g_cacheLock);
    LastWrite &last = lastWrite();
    QFile earlier(path);
    bool reuse = false;
    if (last.file == path && !last.entries.isEmpty()) {
        const QFileInfo info(path);
        reuse = info.exists() && info.size() == last.size && info.lastModified() == last.modified
            && earlier.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && earlier.size() == last.size;
    }
    if (!reuse)
        last.entries.clear();

    // An unchanged note's entry is copied from the earlier file (which stays readable after the
    // new file is renamed over it) as it is written; only changed notes are encoded anew, a block
    // at a time just before their pieces are written: all of them at once would hold the whole
    // file's size in memory while the library is at its largest.
    struct Entry
    {
        qsizetype note = 0; // into `notes`
        qint64 earlierAt = -1;
        qint64 length = 0; // known once encoded, for a changed note
        QByteArray encoded;
    };
    QList<Entry> entries;
    entries.reserve(indexes.size());
    for (const qsizetype i : std::as_const(indexes)) {
        const Note &note = notes[i];
        const std::optional<QString> &notePath = note.fileURL();
        // What Note::snapshot() leaves out.
        if (!withoutFiles && (!notePath || note.isPlaceholder()))
            continue;
        Entry entry;
        entry.note = i;
        const auto it = last.entries.constFind(note.id());
        if (reuse && it != last.entries.constEnd() && it->stamp == note.contentStamp() && it->created == note.created()
            && it->modified == note.modified() && it->path == notePath.value_or(QString())
            && it->folderPath == note.folderPath() && it->at >= 0 && it->length > 0
            && it->at + it->length <= last.size) {
            entry.earlierAt = it->at;
            entry.length = it->length;
        }
        entries.append(std::move(entry));
    }

    QDir().mkpath(QFileInfo(path).path());
    // The file is written piece by piece: the lead, then each entry's head and bytes. Where each
    // entry lands is known as the pieces are laid out.
    constexpr qsizetype kEncodedBlock = 256;
    const QByteArray lead = fileLead(root, folders, entries.size(), builtIn);
    QList<qint64> at(entries.size());
    qint64 position = lead.size();
    qsizetype blockStart = 0, blockEnd = 0;
    const auto encodeBlock = [&](qsizetype n) {
        for (qsizetype k = blockStart; k < blockEnd; ++k)
            entries[k].encoded = QByteArray();
        blockStart = n;
        blockEnd = std::min(n + kEncodedBlock, entries.size());
        QList<qsizetype> block;
        for (qsizetype k = blockStart; k < blockEnd; ++k) {
            if (entries[k].earlierAt < 0)
                block.append(k);
        }
        Workers::general().blockingMap(block, [&](qsizetype k) {
            const Note &note = notes[entries[k].note];
            if (const std::optional<Note::Snapshot> snapshot
                = withoutFiles ? std::optional<Note::Snapshot>(note.snapshotWithoutFile()) : note.snapshot()) {
                entries[k].encoded = encodeEntry(*snapshot);
                entries[k].length = entries[k].encoded.size();
            }
        });
    };
    QByteArray head;
    QByteArray copied;
    const auto piece = [&](qsizetype i) -> std::optional<QByteArrayView> {
        // A write still under way at quit is given up, leaving the file it would replace.
        if (Workers::stopping())
            return std::nullopt;
        if (i == 0)
            return QByteArrayView(lead);
        const qsizetype n = (i - 1) / 2;
        Entry &entry = entries[n];
        if (i % 2 == 1) {
            if (n >= blockEnd)
                encodeBlock(n);
            if (entry.length <= 0)
                return std::nullopt;
            head.resize(0);
            appendHead(head, 2, quint64(entry.length));
            position += head.size();
            at[n] = position;
            position += entry.length;
            return QByteArrayView(head);
        }
        if (entry.earlierAt < 0)
            return QByteArrayView(entry.encoded);
        copied.resize(entry.length);
        if (!earlier.seek(entry.earlierAt) || earlier.read(copied.data(), entry.length) != entry.length)
            return std::nullopt;
        return QByteArrayView(copied);
    };
    last.entries.clear();
    last.file.clear();
    const bool saved = FileIO::writeData(1 + 2 * entries.size(), piece, path, FileIO::privatePermissions()).ok();
    earlier.close();
    if (!saved)
        return;
    last.entries.reserve(entries.size());
    for (qsizetype n = 0; n < entries.size(); ++n) {
        const Note &note = notes[entries[n].note];
        last.entries.insert(note.id(),
                            {note.contentStamp(), note.created(), note.modified(), note.fileURL().value_or(QString()),
                             note.folderPath(), at[n], entries[n].length});
    }
    entries.clear();
    const QFileInfo info(path);
    last.file = path;
    last.size = info.size();
    last.modified = info.lastModified();
}

namespace {

void rememberRead(const QString &path, const QFileInfo &before, QByteArrayView bytes,
                  const QList<QByteArrayView> &entries, const QList<Note> &notes)
{
    // Only for the very file that was read: one written over meanwhile says nothing of its entries.
    const QFileInfo after(path);
    if (entries.size() != notes.size() || !before.exists() || after.size() != before.size()
        || after.lastModified() != before.lastModified() || after.size() != bytes.size())
        return;
    QMutexLocker cacheLocker(&g_cacheLock);
    LastWrite &last = lastWrite();
    last.entries.clear();
    last.entries.reserve(notes.size());
    for (qsizetype n = 0; n < notes.size(); ++n) {
        const Note &note = notes[n];
        last.entries.insert(note.id(),
                            {note.contentStamp(), note.created(), note.modified(), note.fileURL().value_or(QString()),
                             note.folderPath(), qint64(entries[n].data() - bytes.data()), entries[n].size()});
    }
    last.file = path;
    last.size = after.size();
    last.modified = after.lastModified();
}

} // namespace

std::optional<LibrarySnapshot::Listed> LibrarySnapshot::readLibrary(const QString &folder,
                                                                    const std::shared_ptr<BodyLoader> &loader,
                                                                    const std::function<void(const Listed &)> &first)
{
    return readEntries(
        folder, [](const std::optional<QByteArrayView> &builtIn) { return !builtIn; },
        [&loader](const Note::Snapshot &s, qsizetype) { return Note(s, loader); }, first);
}

std::optional<LibrarySnapshot::Listed>
LibrarySnapshot::readEntries(const QString &folder,
                             const std::function<bool(const std::optional<QByteArrayView> &)> &accept,
                             const std::function<Note(const Note::Snapshot &, qsizetype)> &makeNote,
                             const std::function<void(const Listed &)> &first)
{
    const QString path = fileURL(folder);
    const QFileInfo before(path);
    const MappedFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    std::optional<Header> header = readHeader(file.bytes());
    if (!header || header->version != currentVersion || header->root != QDir::cleanPath(folder)
        || !accept(header->builtIn))
        return std::nullopt;
    SharedTexts shared;
    QList<Note> early;
    QList<bool> done;
    if (first && header->notes.size() > firstBatch) {
        const QList<qsizetype> chosen = newest(header->notes, firstBatch);
        QList<QByteArrayView> entries;
        entries.reserve(chosen.size());
        for (const qsizetype i : chosen)
            entries.append(header->notes[i]);
        std::optional<QList<Note>> decoded = decodeAll<Note>(
            entries, [&](const Note::Snapshot &s, qsizetype n) { return makeNote(s, chosen[n]); }, shared);
        if (!decoded)
            return std::nullopt;
        first(Listed{*decoded, header->folders});
        early.reserve(header->notes.size());
        early.resize(header->notes.size());
        done.resize(header->notes.size(), false);
        for (qsizetype n = 0; n < chosen.size(); ++n) {
            early[chosen[n]] = std::move((*decoded)[n]);
            done[chosen[n]] = true;
        }
    }
    auto notes = decodeAll<Note>(header->notes, makeNote, shared, std::move(early), done);
    if (!notes)
        return std::nullopt;
    // The next write takes every entry that is still its note's from this file, as it would from
    // a file it wrote itself: a start from the snapshot does not encode the whole library again.
    rememberRead(path, before, file.bytes(), header->notes, *notes);
    return Listed{std::move(*notes), header->folders};
}

// ---- The built-in library ----

namespace {

void appendNumber(QByteArray &out, quint64 value)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

quint64 numberAt(const char *p)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value |= quint64(quint8(p[i])) << (8 * i);
    return value;
}

// The built-in part of the snapshot: the file (device, inode, size, modification in ns), the
// number of rows, then each row's text place (start, length) and a byte of flags.
constexpr qsizetype kFileBytes = 4 * 8;
constexpr qsizetype kRowBytes = 8 + 8 + 1;
enum : quint8 { escapedFlag = 1, pinnedFlag = 2, archivedFlag = 4, trashedFlag = 8 };

QByteArray builtInPart(const QList<LibrarySnapshot::BuiltInRow> &rows, const LibrarySnapshot::BuiltInFile &file)
{
    QByteArray out;
    out.reserve(kFileBytes + 8 + rows.size() * kRowBytes);
    appendNumber(out, file.device);
    appendNumber(out, file.inode);
    appendNumber(out, quint64(file.size));
    appendNumber(out, quint64(file.modifiedNs));
    appendNumber(out, quint64(rows.size()));
    for (const LibrarySnapshot::BuiltInRow &row : rows) {
        appendNumber(out, quint64(row.textAt));
        appendNumber(out, quint64(row.textLength));
        out.append(char((row.escaped ? escapedFlag : 0) | (row.pinned ? pinnedFlag : 0)
                        | (row.archived ? archivedFlag : 0) | (row.trashed ? trashedFlag : 0)));
    }
    return out;
}

std::optional<QList<LibrarySnapshot::BuiltInRow>> readBuiltInPart(QByteArrayView bytes,
                                                                  const LibrarySnapshot::BuiltInFile &expected)
{
    if (bytes.size() < kFileBytes + 8)
        return std::nullopt;
    const char *p = bytes.data();
    LibrarySnapshot::BuiltInFile file;
    file.device = numberAt(p);
    file.inode = numberAt(p + 8);
    file.size = qint64(numberAt(p + 16));
    file.modifiedNs = qint64(numberAt(p + 24));
    const quint64 count = numberAt(p + 32);
    if (!(file == expected) || count > quint64((bytes.size() - kFileBytes - 8) / kRowBytes)
        || bytes.size() != kFileBytes + 8 + qsizetype(count) * kRowBytes)
        return std::nullopt;
    QList<LibrarySnapshot::BuiltInRow> rows;
    rows.reserve(qsizetype(count));
    for (const char *row = p + kFileBytes + 8; row < bytes.data() + bytes.size(); row += kRowBytes) {
        const auto flags = quint8(row[16]);
        LibrarySnapshot::BuiltInRow r{qint64(numberAt(row)),    qint64(numberAt(row + 8)),  bool(flags & escapedFlag),
                                      bool(flags & pinnedFlag), bool(flags & archivedFlag), bool(flags & trashedFlag)};
        if (r.textAt < 0 || r.textLength < 0 || r.textAt + r.textLength > file.size)
            return std::nullopt;
        rows.append(r);
    }
    return rows;
}

} // namespace

namespace {
std::optional<LibrarySnapshot::BuiltInFile> fileOf(int result, const struct stat &st)
{
    if (result != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return LibrarySnapshot::BuiltInFile{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                                        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
} // namespace

std::optional<LibrarySnapshot::BuiltInFile> LibrarySnapshot::BuiltInFile::at(const QString &path)
{
    struct stat st
    {
    };
    const int result = ::stat(QFile::encodeName(path).constData(), &st);
    return fileOf(result, st);
}

std::optional<LibrarySnapshot::BuiltInFile> LibrarySnapshot::BuiltInFile::of(int descriptor)
{
    struct stat st
    {
    };
    const int result = ::fstat(descriptor, &st);
    return fileOf(result, st);
}

void LibrarySnapshot::writeBuiltIn(const QList<Note> &notes, const QList<BuiltInRow> &rows, const BuiltInFile &file,
                                   const QString &libraryFile)
{
    if (rows.size() != notes.size())
        return;
    writeEntries(notes, {}, {}, libraryFile, builtInPart(rows, file));
}

std::optional<LibrarySnapshot::ListedBuiltIn>
LibrarySnapshot::readBuiltIn(const QString &libraryFile, const BuiltInFile &file,
                             const std::shared_ptr<BodyLoader> &loader,
                             const std::function<void(const ListedBuiltIn &)> &first)
{
    QList<BuiltInRow> rows;
    // Which note each row is, as the entries are decoded (each slot by one thread).
    std::vector<QUuid> ids;
    const auto accept = [&](const std::optional<QByteArrayView> &part) {
        if (!part)
            return false;
        std::optional<QList<BuiltInRow>> read = readBuiltInPart(*part, file);
        if (!read)
            return false;
        rows = std::move(*read);
        ids.resize(size_t(rows.size()));
        return true;
    };
    const auto make = [&](const Note::Snapshot &s, qsizetype i) {
        Note note(s, loader);
        if (i < rows.size()) {
            ids[size_t(i)] = s.id;
            note.setPinned(rows[i].pinned);
            note.setArchived(rows[i].archived);
            note.setTrashed(rows[i].trashed);
        }
        return note;
    };
    const auto shown = [&](const Listed &listed) {
        if (!first)
            return;
        QHash<QUuid, qsizetype> rowOf;
        for (size_t i = 0; i < ids.size(); ++i)
            if (!ids[i].isNull())
                rowOf.insert(ids[i], qsizetype(i));
        ListedBuiltIn part{listed.notes, {}};
        for (const Note &note : listed.notes)
            part.rows.append(rows.value(rowOf.value(note.id(), -1)));
        first(part);
    };
    std::optional<Listed> listed = readEntries(libraryFile, accept, make, shown);
    if (!listed || listed->notes.size() != rows.size())
        return std::nullopt;
    return ListedBuiltIn{std::move(listed->notes), std::move(rows)};
}

std::optional<qsizetype> LibrarySnapshot::builtInNotes(const QString &libraryFile)
{
    const std::optional<BuiltInFile> file = BuiltInFile::at(libraryFile);
    if (!file)
        return std::nullopt;
    const MappedFile snapshot(fileURL(libraryFile));
    if (!snapshot.isOpen())
        return std::nullopt;
    const std::optional<Header> header = readHeader(snapshot.bytes());
    if (!header || header->version != currentVersion || header->root != QDir::cleanPath(libraryFile)
        || !header->builtIn)
        return std::nullopt;
    const std::optional<QList<BuiltInRow>> rows = readBuiltInPart(*header->builtIn, *file);
    if (!rows || rows->size() != header->notes.size())
        return std::nullopt;
    return rows->size();
}
