#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QMetaObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "sync/StoredSetting.h"
#include "sync/TableWatch.h"

class Defaults;
class LocalStore;

// Thirteen appearance and behaviour preferences kept equal on every computer of the synced
// library: each lives in a row of the sync database's setting table under its own key, its value
// written as text with a type prefix ("s:" text, "b:" truth, "n:" number). Local changes are
// written to the rows, rows from other computers into the settings; what was last seen on either
// side is remembered so a value is never sent back where it came from. Main thread only.
class SettingsSync
{
public:
    static const QStringList &syncedKeys();
    static inline const QString seededKey = QStringLiteral("settingsSyncSeeded");

    SettingsSync(std::shared_ptr<LocalStore> store, Defaults &defaults, const QDateTime &now);
    ~SettingsSync();
    SettingsSync(const SettingsSync &) = delete;
    SettingsSync &operator=(const SettingsSync &) = delete;

    // The value text of a stored setting; none for a type that isn't synced (or no value).
    static std::optional<QString> encode(const QJsonValue &value);
    static std::optional<QJsonValue> decode(const QString &text);

    void pushLocal();
    void applyRemote(const QList<StoredSetting> &rows);

    // The rows other parts of the system keep in the same table under keys and value texts of their
    // own (the kitchen's aisles and recipe readings), written and followed by the same rules: a
    // write carries the moment of the change and marks the row for upload; a watch is told right
    // after it starts and after writes to the table, until its handle goes.
    static bool write(LocalStore &store, const QString &key, const QString &text, const QDateTime &at);
    static Result<std::optional<QString>> read(LocalStore &store, const QString &key);
    // One row's value text, none without the row; each new value once.
    static TableWatch watch(const std::shared_ptr<LocalStore> &store, const QString &key,
                            std::function<void(const std::optional<QString> &)> deliver);
    // The rows whose keys begin with `prefix`, at every delivery, equal ones too.
    static TableWatch watchPrefixed(const std::shared_ptr<LocalStore> &store, const QString &prefix,
                                    std::function<void(const QList<StoredSetting> &)> deliver);

private:
    void seedIfNeeded(const QDateTime &now);

    std::shared_ptr<LocalStore> m_store;
    Defaults &m_defaults;
    QHash<QString, QString> m_known;
    bool m_applying = false;
    TableWatch m_observation;
    QMetaObject::Connection m_defaultsObserver;
};
