#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

#include "platform/Result.h"

class Note;
class NoteTask;

// Live agent sessions: who is at work through the socket and the harness hooks, the to-dos each
// session claims, the notes it visited, what survives a restart, and the status words derived from
// all that. Everything lives in memory on the main thread; nothing here takes a lock. Every change
// others should see is announced through `notifier().didChange()`.
namespace AgentSessions {

enum class HarnessState { busy, yourTurn, asking };

// Ranked: a name never gives way to one from a lower source.
enum class NameSource { placeholder = 0, harnessTitle = 1, agent = 2, yours = 3 };
std::optional<NameSource> nameSourceFromRaw(qint64 raw);

// Ordered: needsYou sorts first, idle last.
enum class Status { needsYou = 0, working = 1, done = 2, idle = 3 };

struct Subagent
{
    QString id;
    QDateTime started;
    QString type;
    std::optional<QString> task;
    std::optional<QDateTime> finished;
    friend bool operator==(const Subagent &, const Subagent &) = default;
};

struct Session
{
    int id = 0;
    QString agent;
    QString project;
    QDateTime started;
    QString name;
    QDateTime lastActive;
    std::optional<int> pid;
    std::optional<HarnessState> harness;
    std::optional<QDateTime> harnessAt;
    NameSource nameSource = NameSource::placeholder;
    std::optional<QString> activity;
    bool unseenDone = false;
    QList<Subagent> subagents;
    std::optional<QString> chat;

    const QString &label() const { return name; }
    friend bool operator==(const Session &, const Session &) = default;
};

struct Claim
{
    int session = -1; // -1: restored after a restart and not taken back yet
    QUuid noteID;
    QString task;
    QString noteTitle;
    friend bool operator==(const Claim &, const Claim &) = default;
};

struct Parked
{
    QHash<QString, Claim> claims;
    QDateTime at;
};

struct RequestChat
{
    int connection = 0;
    int session = 0;
};

// ---- Stores ----
QHash<int, Session> &sessions();
QHash<int, int> &connectionPIDs();
QHash<int, int> &pidSessions();
std::optional<RequestChat> &requestChat();
QHash<QString, Claim> &claims();
QHash<QString, Parked> &parkedClaims();
QHash<int, QHash<QUuid, QDateTime>> &visits();
QHash<int, QHash<QUuid, int>> &visitLines();
QHash<QString, QJsonObject> &namesAtQuit();
// Back to a process that never saw a session (tests).
void resetForTesting();
void resetRestoreForTesting();

// Time windows, in seconds.
constexpr int workingWindow = 180;
constexpr int subagentShown = 120;
constexpr int visitorWindow = 300;
constexpr int parkedWindow = 600;
constexpr int fadeLength = 1800;
constexpr double lowestFreshness = 0.35;
inline const QString atQuitKey = QStringLiteral("agentSessionsAtQuit");

// ---- Registry ----
std::optional<QString> sessionKey(const std::optional<QString> &name);
// A process id we may probe: 1 to INT32_MAX. Zero and negative ids name process groups to kill(),
// so they are never a harness process.
std::optional<int> processID(std::optional<qint64> pid);
QString placeholderName(const QString &project, const QString &agent, int connection);
QString chatPlaceholderName(const QString &project, const QString &agent, const QString &chat, int session);

Session hello(int connection, const QString &agent, const QString &project, const std::optional<QString> &name,
              std::optional<qint64> pid);
std::optional<int> registerChat(int connection, const QString &chatID, const QString &agent,
                                const std::optional<QString> &project, std::optional<qint64> pid);
void touch(std::optional<int> connection);
int sessionID(int connection);
void end(int number);
void pruneDeadProcesses();
int openChatSession(int pid, const QString &chat, const QString &agent, const QString &project);
std::optional<int> chatSession(int pid);
bool hasChatSession(int pid);
void merge(int old, int target);

// ---- Claims and visits ----
QString claimKey(const QUuid &noteID, const QString &taskKey);
Result<void> claim(const Note &note, const NoteTask &task, std::optional<int> connection, bool takeOver);
void unclaim(const QUuid &noteID, const QString &taskKey);
std::optional<Session> claimant(const QUuid &noteID, const QString &taskKey);
std::optional<std::pair<Claim, QString>> current(const Session &session);
void noteVisited(const QUuid &noteID, std::optional<int> connection, std::optional<int> line);
std::optional<QUuid> lastNote(const Session &session);
std::optional<int> lastLine(const Session &session, const QUuid &noteID);
int firstChangedLine(const QString &oldText, const QString &newText);
QList<std::pair<QUuid, QDateTime>> notes(const Session &session);
void seen(int session);
// Claims of an ended session wait under "<agent>|<name>".
void park(const Session &session);
void takeBack(const Session &session);

// ---- Across restarts ----
void saveForRestart();
void restoreAfterRestart();
void applySavedName(Session &session, int pid);

// ---- Status ----
Status status(const Session &session, const QDateTime &now);
bool hasQuestion(const Session &session);
std::optional<QString> needReason(const Session &session);
double freshness(const Session &session, const QDateTime &now);
QList<Subagent> visibleSubagents(const Session &session, const QDateTime &now);
struct Overview
{
    Session session;
    QList<Claim> claims;
};
QList<Overview> overview();
QList<Session> sessionsIn(const QUuid &noteID, const QDateTime &now);
QList<std::pair<int, Session>> workingLines(const Note &note);
// Whether a live session claims a to-do of the note: asked without the note, whose fields a key
// may have left to derive.
bool hasWorkingClaims(const QUuid &noteID);
// The status as the event feed ("needs_you"), the session listing ("needs you") and the activity
// snapshot ("needsYou") write it.
QString eventWord(Status status);
QString listingWord(Status status);
QString snapshotWord(Status status);

// ---- Harness hooks ----
struct Hook
{
    std::optional<qint64> pid;
    QString event;
    std::optional<QString> chat;
    QString agent;
    QString project;
    std::optional<QString> title;
    bool customTitle = false;
    QString message;
    std::optional<QString> activity;
    std::optional<QString> subagentID;
    std::optional<QString> subagentType;
    std::optional<QString> subagentTask;
};
bool handleHook(const Hook &hook);
QString shortTitle(const QString &title);

// Posts didChange, then lets the activity follow.
void announce();

class Notifier : public QObject
{
    Q_OBJECT
signals:
    void didChange();
};
Notifier &notifier();

} // namespace AgentSessions
