/*
 * Keeps the favourites in NoteStore and the synced setting row in step. A local change goes out
 * through localChanged, which makes the keys relative to the folder and stores them as JSON; a
 * changed row comes in through applyRemote, which merges it into the local list. m_lastSent, the
 * list last sent or received, and m_applying keep one direction from echoing the other.
 */
#include "sync/FavoritesSync.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include "platform/Defaults.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"
#include "sync/LocalStore.h"

namespace {
const QString kFavFolder = QStringLiteral("folder:");
const QString kFavFile = QStringLiteral("file:");

std::optional<QString> favoritePrefix(const QString &key)
{
    if (key.startsWith(kFavFolder))
        return kFavFolder;
    if (key.startsWith(kFavFile))
        return kFavFile;
    return std::nullopt;
}
} // namespace

// The root must already be cleaned, as forFolder does; only the path is cleaned here. With root
// /a/notes, /a/notes/x.md gives “x.md” and the root itself gives an empty string. The slash in the
// test keeps /a/notes2/x.md out.
std::optional<QString> FavoritesMapping::relativePath(const QString &path, const QString &root)
{
    const QString clean = QDir::cleanPath(path);
    if (clean == root)
        return QString();
    if (clean.startsWith(root + u'/'))
        return clean.mid(root.size() + 1);
    return std::nullopt;
}

std::optional<QString> FavoritesMapping::portableKey(const QString &key, const QString &rootPath)
{
    const auto prefix = favoritePrefix(key);
    if (!prefix)
        return std::nullopt;
    const auto relative = relativePath(key.mid(prefix->size()), rootPath);
    if (!relative)
        return std::nullopt;
    return *prefix + *relative;
}

// Reverses portableKey: with root /a/notes, “file:x.md” becomes “file:/a/notes/x.md”, and a bare
// “folder:” means the root.
std::optional<QString> FavoritesMapping::localKey(const QString &key, const QString &root)
{
    const auto prefix = favoritePrefix(key);
    if (!prefix)
        return std::nullopt;
    const QString rest = key.mid(prefix->size());
    return *prefix + QDir::cleanPath(rest.isEmpty() ? root : root + u'/' + rest);
}

FavoritesMapping FavoritesMapping::forFolder(const QString &folder)
{
    const QString root = QDir::cleanPath(folder);
    return {[root](const QString &k) { return portableKey(k, root); },
            [root](const QString &k) {
                return localKey(k, root);
            }};
}

QString FavoritesSync::encode(const QStringList &list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// All or nothing: one entry that isn't a string rejects the list, so a damaged row isn't taken for
// a shorter one.
std::optional<QStringList> FavoritesSync::decode(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isString())
            return std::nullopt;
        out << v.toString();
    }
    return out;
}

FavoritesSync::FavoritesSync(std::shared_ptr<LocalStore> store, NoteStore &notes, FavoritesMapping mapping,
                             Defaults &defaults, const QDateTime &now)
    : m_store(std::move(store))
    , m_notes(notes)
    , m_mapping(std::move(mapping))
    , m_defaults(defaults)
{
    if (!m_defaults.boolValue(seededKey)) {
        const auto row = m_store->setting(rowKey);
        // A row that already has a value is left alone, so a computer that joins later doesn't
        // replace the shared list with its own.
        if (!row || !row.value()) {
            const QStringList list = portableList(m_notes.favorites(), {});
            if (!list.isEmpty())
                (void)m_store->setSetting(rowKey, encode(list), now);
        }
        m_defaults.setBool(seededKey, true);
    }
    const std::weak_ptr<LocalStore> weak = m_store;
    m_observation = ValueWatch<std::optional<QString>>::start(
        *m_store, {QStringLiteral("setting")},
        [weak]() -> Result<std::optional<QString>> {
            if (const auto s = weak.lock())
                return s->setting(rowKey);
            return Failure{QStringLiteral("closed")};
        },
        [this](const std::optional<QString> &text) {
            if (text)
                applyRemote(*text, false);
        });
    m_localSub = QObject::connect(&m_notes, &NoteStore::favoritesChanged, &m_notes,
                                  [this] { localChanged(m_notes.favorites()); });
}

FavoritesSync::~FavoritesSync()
{
    // The slot captures `this` but its context object is m_notes, which can outlive this object.
    QObject::disconnect(m_localSub);
}

QStringList FavoritesSync::portableList(const QStringList &list, const QStringList &extra) const
{
    QStringList out;
    for (const QString &key : list)
        if (const auto portable = m_mapping.toPortable(key))
            out << *portable;
    // Received entries that had no local key go back out with the list; otherwise the next change
    // here would drop them from the shared one.
    out << extra;
    out.removeDuplicates();
    return out;
}

// With root /n, remote [file:a.md] and local [file:/n/b.md, file:/x/c.md] give [file:/n/a.md,
// file:/x/c.md]: b.md is inside the folder and wasn't received, so it goes.
std::pair<QStringList, QStringList> FavoritesSync::merge(const QStringList &remote, const QStringList &local) const
{
    QStringList list;
    QStringList unresolved;
    for (const QString &entry : remote) {
        const auto key = m_mapping.toLocal(entry);
        if (!key)
            unresolved << entry;
        else if (!list.contains(*key))
            list << *key;
    }
    for (const QString &entry : local) {
        if (m_mapping.toPortable(entry))
            continue; // inside the synced folder the received list decides
        if (!list.contains(entry))
            list << entry;
    }
    return {list, unresolved};
}

void FavoritesSync::applyRemote(const QString &text, bool force)
{
    const auto received = decode(text);
    if (!received)
        return;
    // Equal lists are this computer's own row coming back, or one already applied; reapply passes
    // force to merge again.
    if (!force && m_lastSent == *received)
        return;
    m_lastSent = *received;
    auto [list, unresolved] = merge(*received, m_notes.favorites());
    m_unresolved = unresolved;
    if (list == m_notes.favorites())
        return;
    // Storing can raise favoritesChanged before it returns, and localChanged would take that for a
    // change by the user.
    m_applying = true;
    m_notes.favoriteKeys().store(list);
    m_applying = false;
}

void FavoritesSync::localChanged(const QStringList &list)
{
    if (m_applying)
        return;
    const QStringList portable = portableList(list, m_unresolved);
    // A favourite outside the synced folder has no portable key, so changing one leaves this list
    // equal and sends nothing.
    if (m_lastSent == portable)
        return;
    m_lastSent = portable;
    (void)m_store->setSetting(rowKey, encode(portable), QDateTime::currentDateTimeUtc());
}

void FavoritesSync::reapply()
{
    const auto row = m_store->setting(rowKey);
    if (!row || !row.value())
        return;
    applyRemote(*row.value(), true);
}
