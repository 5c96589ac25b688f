/*
 * Holds the list of post-its in memory, mirrors it as JSON in the settings and announces changes
 * by signals. show(), close(), move(), setColor() and rekey() edit the list, then save, then emit,
 * so listeners run after the write. Spots and notes are tied together only by a key string: key()
 * gets it from the store, and note() turns it back into a note. The list's order matters as well,
 * since its last entry decides the next colour.
 */
#include "postits/PostItBoard.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <cmath>

#include "platform/Defaults.h"
#include "postits/PostItLayout.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"

namespace {
// The two kinds of key that note() can resolve: the first is followed by the note's id, the second
// by its file's path.
const QString kNotePrefix = QStringLiteral("note:");
const QString kFilePrefix = QStringLiteral("file:");
} // namespace

PostItBoard &PostItBoard::shared()
{
    // Made on the first call and never deleted, so it stays valid while other statics are torn
    // down at exit.
    static PostItBoard *board = new PostItBoard(Defaults::standard());
    return *board;
}

PostItBoard::PostItBoard(Defaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    load();
}

// Changes only the list in memory; the settings follow at the next save(), which writes the whole
// list.
void PostItBoard::setSpots(const QList<Spot> &spots)
{
    m_spots = spots;
    emit spotsChanged();
}

void PostItBoard::setHidden(bool hidden)
{
    // Told every time, so the windows come forward even when they were shown already.
    m_hidden = hidden;
    emit hiddenChanged();
}

void PostItBoard::setFocusKey(const std::optional<QString> &key)
{
    // Announced even when the key is the same as before, so the same post-it can be asked to take
    // the keyboard again.
    m_focusKey = key;
    emit focusKeyChanged();
}

void PostItBoard::load()
{
    const std::optional<QByteArray> stored = m_defaults.data(storageKey);
    if (!stored)
        return;
    // An unreadable list is no list; it stays stored until the next save replaces it.
    if (auto spots = decode(*stored))
        m_spots = *spots;
}

void PostItBoard::save()
{
    // When encode() answers none, the list stored earlier stays in place.
    if (const auto json = encode(m_spots))
        m_defaults.setData(storageKey, *json);
}

std::optional<QList<PostItBoard::Spot>> PostItBoard::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<Spot> spots;
    for (const QJsonValue &v : doc.array()) {
        // One bad entry rejects the whole list instead of being left out, here and in the checks
        // below.
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue key = o.value(QLatin1String("key"));
        const QJsonValue frame = o.value(QLatin1String("frame"));
        const QJsonValue color = o.value(QLatin1String("color"));
        if (!key.isString() || !frame.isArray() || !color.isString())
            return std::nullopt;
        const QJsonArray parts = frame.toArray();
        if (parts.size() != 2 || !parts[0].isArray() || !parts[1].isArray())
            return std::nullopt;
        const QJsonArray origin = parts[0].toArray(), size = parts[1].toArray();
        if (origin.size() != 2 || size.size() != 2)
            return std::nullopt;
        for (const QJsonValue &n : {origin[0], origin[1], size[0], size[1]})
            if (!n.isDouble())
                return std::nullopt;
        const auto c = PostItColor::fromRawValue(color.toString());
        if (!c)
            return std::nullopt;
        spots << Spot{key.toString(),
                      QRectF(origin[0].toDouble(), origin[1].toDouble(), size[0].toDouble(), size[1].toDouble()), *c};
    }
    return spots;
}

std::optional<QByteArray> PostItBoard::encode(const QList<Spot> &spots)
{
    // Written by hand so the members keep the order key, frame, color.
    QByteArray out = "[";
    for (qsizetype i = 0; i < spots.size(); ++i) {
        const Spot &s = spots[i];
        const double numbers[] = {s.frame.x(), s.frame.y(), s.frame.width(), s.frame.height()};
        // JSON has no way to write infinity or NaN.
        for (double n : numbers)
            if (!std::isfinite(n))
                return std::nullopt;
        // A QJsonDocument holds an array or an object, not a bare value, so the number is wrapped
        // in an array and the brackets are cut off: 300 becomes "[300]", then "300".
        const auto number = [](double n) {
            return QJsonDocument(QJsonArray{n}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        };
        if (i > 0)
            out += ',';
        // The same wrapping gives the key its quotes and escapes, so a quote or backslash in a
        // file path can't break the JSON.
        out += "{\"key\":" + QJsonDocument(QJsonArray{s.key}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        out += ",\"frame\":[[" + number(numbers[0]) + ',' + number(numbers[1]) + "],[" + number(numbers[2]) + ','
            + number(numbers[3]) + "]]";
        out += ",\"color\":\"" + s.color.rawValue().toLatin1() + "\"}";
    }
    out += ']';
    return out;
}

qsizetype PostItBoard::indexOf(const QString &key) const
{
    for (qsizetype i = 0; i < m_spots.size(); ++i)
        if (m_spots[i].key == key)
            return i;
    return -1;
}

Note PostItBoard::newPostIt(const QString &text, const std::optional<QPointF> &, const std::optional<QRectF> &screen,
                            NoteStore &store)
{
    const QString where = store.library().isFolder() ? folder : QString();
    // The folder has to exist before the note is created in it.
    if (!where.isEmpty() && !store.folders().contains(where))
        store.createFolder(where, QString());
    const Note made = store.create(text, where);
    show(made, nextColor(), screen, store);
    // show() moves the keyboard only to a post-it that was already up, so a new one is given it
    // here.
    setFocusKey(key(made, store));
    return made;
}

void PostItBoard::show(const Note &note, const std::optional<PostItColor> &color, const std::optional<QRectF> &screen,
                       NoteStore &store)
{
    // Showing one post-it brings back all of them, since hidden applies to the whole board.
    setHidden(false);
    const QString k = key(note, store);
    // A post-it that is already up keeps its frame; the screen passed in plays no part.
    if (const qsizetype i = indexOf(k); i >= 0) {
        if (color) {
            m_spots[i].color = *color;
            save();
            emit spotsChanged();
        }
        setFocusKey(k);
        return;
    }
    QList<QRectF> frames;
    for (const Spot &s : m_spots)
        frames << s.frame;
    // The screen passed in comes first, then the primary screen without its reserved areas, then
    // the fixed fallback.
    QRectF area = fallbackScreen;
    if (screen)
        area = *screen;
    else if (const QScreen *primary = QGuiApplication::primaryScreen())
        area = primary->availableGeometry();
    const QRectF frame = PostItLayout::place(defaultSize, frames, area);
    // Appended at the end, because nextColor() reads the last entry as the newest: after a pink
    // post-it the next is blue.
    m_spots << Spot{k, frame, color.value_or(nextColor())};
    save();
    emit spotsChanged();
}

// The note itself is deleted only if it is blank and lies in the post-it folder or at the
// library's top. A blank note from another folder just loses its post-it.
void PostItBoard::close(const QString &key, NoteStore &store)
{
    const qsizetype before = m_spots.size();
    m_spots.removeIf([&](const Spot &s) { return s.key == key; });
    const bool removed = m_spots.size() != before;
    // Only a blank note of a post-it that was really up goes: the key alone names no post-it.
    if (removed)
        if (const auto n = note(key, store); n && n->isEffectivelyEmpty()
            && (n->folderPath() == folder || n->folderPath().isEmpty())
            && n->loadText(false).value_or(QString()).trimmed().isEmpty())
            store.deletePermanently(n->id());
    save();
    emit spotsChanged();
}

std::optional<Note> PostItBoard::note(const QString &key, const NoteStore &store) const
{
    if (key.startsWith(kNotePrefix)) {
        // An id that doesn't parse gives a null QUuid, which ends the lookup before the store is
        // asked.
        const QUuid id = QUuid::fromString(QStringView(key).mid(kNotePrefix.size()));
        if (id.isNull())
            return std::nullopt;
        return store.note(id);
    }
    if (key.startsWith(kFilePrefix)) {
        const QStringView path = QStringView(key).mid(kFilePrefix.size());
        // Goes through all the store's notes and compares paths exactly; notes without a file are
        // passed over.
        for (const Note &n : store.notes())
            if (n.fileURL() && *n.fileURL() == path)
                return n;
    }
    return std::nullopt;
}

QString PostItBoard::key(const Note &note, const NoteStore &store) const
{
    return store.favoriteKeys().key(note);
}

bool PostItBoard::isUp(const Note &note, const NoteStore &store) const
{
    return indexOf(key(note, store)) >= 0;
}

void PostItBoard::move(const QString &key, const QRectF &frame)
{
    const qsizetype i = indexOf(key);
    // An unchanged frame is neither saved nor announced, so a window reporting back the frame it
    // was just given sets off no further round.
    if (i < 0 || m_spots[i].frame == frame)
        return;
    m_spots[i].frame = frame;
    save();
    emit spotsChanged();
}

void PostItBoard::setColor(const QString &key, PostItColor color)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return;
    m_spots[i].color = color;
    save();
    emit spotsChanged();
}

void PostItBoard::rekey(const QString &oldKey, const QString &newKey)
{
    if (oldKey == newKey)
        return;
    const qsizetype i = indexOf(oldKey);
    if (i < 0)
        return;
    // The spot is renamed in place, so it keeps its frame, its colour and its position in the
    // list.
    m_spots[i].key = newKey;
    save();
    emit spotsChanged();
}

PostItColor PostItBoard::nextColor() const
{
    return m_spots.isEmpty() ? PostItColor(PostItColor::yellow) : m_spots.last().color.next();
}
