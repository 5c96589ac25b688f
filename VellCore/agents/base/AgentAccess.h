#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>

class Note;

// What agents may do in each folder of the open library: change notes, only suggest changes,
// only read, or not see them at all. A folder without a level of its own takes the nearest level
// up its path, then the library root's, then "change". Levels are kept in the settings, one
// dictionary per library under "agentAccess:" + the library's root. Main thread.
class AgentAccess : public QObject
{
    Q_OBJECT
public:
    enum class Level { change, suggest, read, hidden };

    static QString rawValue(Level level);
    static std::optional<Level> fromRaw(const QString &raw);
    static QString title(Level level);
    static QString explanation(Level level);
    static const QList<Level> &allCases();

    static Level level(const Note &note);
    static Level levelForFolder(const QString &folder);
    static std::optional<Level> own(const QString &folder);
    static void set(const std::optional<Level> &level, const QString &folder);

    static QString storageKey();
    // The open library's folder -> raw level dictionary (values that are no level stay in it).
    static const QHash<QString, QString> &storedOverrides();
    static Level nearestLevel(const QString &path, const QHash<QString, QString> &stored);

    // Announces every `set` ("AgentAccess.didChange").
    static AgentAccess &notifier();

signals:
    void didChange();

private:
    using QObject::QObject;
};
