#pragma once

#include <QDateTime>
#include <QMetaObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "sync/TableWatch.h"

class Defaults;
class LocalStore;
class NoteStore;

// Turns favourite keys ("folder:" or "file:" and an absolute path) into keys that mean the same on
// another computer (the path relative to the synced folder) and back.
struct FavoritesMapping
{
    std::function<std::optional<QString>(const QString &local)> toPortable;
    std::function<std::optional<QString>(const QString &portable)> toLocal;

    static std::optional<QString> relativePath(const QString &path, const QString &root);
    static std::optional<QString> portableKey(const QString &key, const QString &rootPath);
    static std::optional<QString> localKey(const QString &key, const QString &root);
    static FavoritesMapping forFolder(const QString &folder);
};

// The favourites inside the synced folder, carried to the other computers in the synced setting
// "favorites" as a JSON array of portable keys, and merged on arrival with the favourites that only
// this computer has. Main thread only.
class FavoritesSync
{
public:
    static inline const QString rowKey = QStringLiteral("favorites");
    static inline const QString seededKey = QStringLiteral("favoritesSyncSeeded");

    FavoritesSync(std::shared_ptr<LocalStore> store, NoteStore &notes, FavoritesMapping mapping, Defaults &defaults,
                  const QDateTime &now);
    ~FavoritesSync();
    FavoritesSync(const FavoritesSync &) = delete;
    FavoritesSync &operator=(const FavoritesSync &) = delete;

    void reapply();

    static QString encode(const QStringList &list);
    static std::optional<QStringList> decode(const QString &text);
    QStringList portableList(const QStringList &list, const QStringList &extra) const;
    // The new local list (received entries first, then this computer's own), and the received
    // entries that name nothing here.
    std::pair<QStringList, QStringList> merge(const QStringList &remote, const QStringList &local) const;

private:
    void applyRemote(const QString &text, bool force);
    void localChanged(const QStringList &list);

    std::shared_ptr<LocalStore> m_store;
    NoteStore &m_notes;
    FavoritesMapping m_mapping;
    Defaults &m_defaults;
    std::optional<QStringList> m_lastSent;
    QStringList m_unresolved;
    bool m_applying = false;
    TableWatch m_observation;
    QMetaObject::Connection m_localSub;
};
