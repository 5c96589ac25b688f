#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "agents/base/AgentSessions.h"

class NoteStore;

// The agent event feed: numbered events about to-dos, notes, session status and view actions,
// kept in memory (the newest 500 after each pass) for agents that poll "events" and handed at once
// to every registered listener. To-do and note events come from comparing the notes with the
// state seen at the previous pass, 700 ms after the last change of a burst; that pass runs in slices of
// a few milliseconds between the main thread's other work. Main thread.
namespace AgentEvents {

struct Event
{
    int seq = 0;
    QString type;
    QDateTime at;
    QUuid noteID;
    QString note;
    QString folder;
    std::optional<QString> todo;
    std::optional<int> line;
    std::optional<QString> assignee;
    std::optional<QString> by;
    std::optional<QString> view;
};

struct TaskState
{
    bool done = false;
    int line = 0;
    QString text;
    std::optional<QString> assignee;
    friend bool operator==(const TaskState &, const TaskState &) = default;
};

constexpr int kept = 500;
constexpr int debounceMs = 700;
constexpr int listeningWindow = 10;
// The longest a slice of the debounced pass holds the main thread, in ms.
constexpr int sliceMs = 4;

// Who last wrote each note since the last pass: the write gate and note creation fill it.
QHash<QUuid, QString> &lastWriter();
QHash<QUuid, std::function<void(const Event &)>> &listeners();
int latest();
const QList<Event> &events();

// Takes the store's notes as the baseline and follows its changes. A second call does nothing.
void start();
// One whole comparison pass over the store's notes, now; a pass running in slices is finished first.
void diffNotes(bool withEvents);
// Whether the debounced pass is still running in slices.
bool passRunning();
void append(Event event);
void sessionStatus(const AgentSessions::Session &session, AgentSessions::Status status);
void viewAction(const QString &viewID, const QString &viewTitle, const std::optional<QString> &maker,
                const QString &message);

QList<Event> matching(int since, const std::optional<QSet<QString>> &types, const std::optional<QUuid> &noteID,
                      const std::optional<QString> &folder, const std::optional<QString> &assignee,
                      const std::optional<QString> &excludingSession);
QHash<QString, QDateTime> &listening();
bool isListening(const QString &agent, const QDateTime &now);
QJsonObject record(const Event &event);

// Empty feed, no baseline, not started (tests and benchmarks).
void resetForTesting();

} // namespace AgentEvents
