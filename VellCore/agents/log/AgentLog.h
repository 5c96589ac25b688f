#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "agents/base/AgentChange.h"

class AgentLogDatabase;
class Note;

// The agent change log: every edit an agent makes through the agent API, so the user can see who
// changed what, undo an applied change, and accept or reject a suggestion. Kept in
// "agent-changes.sqlite" in the application's folder, opened on first use; when that fails the
// log stays unavailable for the process and every operation does nothing or answers empty.
// Failures are swallowed: the log must never stop an agent's edit. Main thread.
class AgentLog
{
public:
    enum class Outcome { done, conflict, gone };

    // One agent's part in a to-do line.
    struct Involvement
    {
        QString agent;
        std::optional<QString> session;
        QString what;
        friend bool operator==(const Involvement &, const Involvement &) = default;
    };
    // Keyed by the note's upper-case UUID, "|" and the to-do line's key.
    using InvolvementMap = QHash<QString, QList<Involvement>>;

    static constexpr double retentionSeconds = 5'184'000; // 60 days
    static constexpr double mergeWindowSeconds = 300;
    static constexpr int involvementRows = 1500;
    static constexpr int keptComparisons = 4000;

    static bool isAvailable();
    static QString filePath();

    // An applied edit: merged into the note's latest change while the same agent and session keep
    // editing, otherwise a new row.
    static void record(const Note &note, const QString &agent, const std::optional<QString> &session,
                       const QString &before, const QString &after, const QDateTime &at);
    // A suggestion waiting for the user; its id, or none when nothing was stored.
    static std::optional<qint64> suggest(const Note &note, const QString &agent, const std::optional<QString> &session,
                                         const QString &before, const QString &after, const QDateTime &at);

    static Outcome accept(qint64 id);
    static void reject(qint64 id);
    static Outcome undo(qint64 id);

    static int pendingCount(const Note &note);
    static bool hasChanges(const Note &note);
    static QList<AgentChange> changes(const Note &note);
    static QList<AgentChange> changes(const QString &session, const QString &agent, int limit);
    static QList<AgentChange> recentChanges(int limit);
    static const InvolvementMap &involvement();
    // The change as the note's Changes show it (AgentChange::asNoteChange), its line comparison
    // kept per change while its texts stay the same: views ask again on every change of the log.
    static NoteChange noteChange(const AgentChange &change);

    // The file path of a note with a file, else its upper-case UUID text.
    static QString pathKey(const Note &note);

    // Puts another database in place of the process's one (tests); null makes the log unavailable.
    static void useDatabase(std::shared_ptr<AgentLogDatabase> database);
};
