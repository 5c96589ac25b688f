#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "kitchen/GroceryCategory.h"
#include "sync/TableWatch.h"

class LocalStore;

// Decides the aisle of each shopping-list item: the user's own choice, else the language model's
// saved answer, else the keyword guess; an item nothing knows shows under `other` while the model
// (when the user runs one) is asked in the background. Both maps are kept in
// "GroceryCategories.json" and in the synced setting "kitchen.groceries", so the user's other
// computers share them. One instance, main thread.
class GroceryClassifier : public QObject
{
    Q_OBJECT
public:
    using Map = QHash<QString, GroceryCategory>;
    struct Saved
    {
        Map model;
        Map user;
        // {"model": {key: raw value}, "user": {…}}; both keys required, every value a known aisle.
        QByteArray toJson() const;
        static std::optional<Saved> fromJson(const QByteArray &json);
        friend bool operator==(const Saved &, const Saved &) = default;
    };

    static inline const QString fileName = QStringLiteral("GroceryCategories.json");
    static inline const QString settingKey = QStringLiteral("kitchen.groceries");
    // Each map keeps the newest answers up to this many: the file and the synced setting are read
    // whole on every computer, and a map that only grew would slow every start.
    static constexpr int mapLimit = 3000;
    // A model server that doesn't answer within this is given up on; the item stays under `other`.
    static constexpr int requestTimeoutMs = 20000;

    static GroceryClassifier &shared();
    // A classifier of its own (tests): its file at `path`, no synced store until one is given.
    explicit GroceryClassifier(const QString &path, QObject *parent = nullptr);
    // Reads and writes the file at `path` from now on, as if made for it (a test's own home).
    void reload(const QString &path);

    // The text folded for case and accents, "ß" as "ss", trimmed: "2 l Milk" and "Milk" differ.
    static QString key(const QString &text);

    GroceryCategory category(const QString &item);
    void set(GroceryCategory category, const QString &item);
    void save();
    const Saved &saved() const { return m_saved; }
    const QSet<QString> &pending() const { return m_pending; }
    bool usesOnDeviceModel() const;
    static bool modelIsAvailable();

    // Where the synced settings live: the sync controller names its database here (none while it
    // has none). Asked at every lookup, so a new database is followed.
    void setSyncedStore(std::function<std::shared_ptr<LocalStore>()> provider);
    // A value of the synced setting as the sync database now holds it (delivered at the first
    // lookup for each database, and by the sync controller whenever the setting changes there).
    void receiveSynced(const std::optional<QString> &value);

    static QString instructions();

signals:
    void changed();

private:
    void observe();
    void ask(const QString &item);
    void remember(Map &map, const QString &key, GroceryCategory category);
    void bound(Map &map);

    QString m_path;
    Saved m_saved;
    QSet<QString> m_pending;
    std::optional<QString> m_lastSynced;
    std::function<std::shared_ptr<LocalStore>()> m_storeProvider;
    std::weak_ptr<LocalStore> m_observed;
    bool m_observing = false;
    TableWatch m_observation;
    // When each key was last written, to know the newest when a map is bounded; keys read from the
    // file count as older than any written since.
    QHash<QString, quint64> m_written;
    quint64 m_writes = 0;
};
