#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "agents/base/AgentChange.h"
#include "agents/base/AgentSessions.h"
#include "notes/NoteChange.h"

class Note;

// A stretch of the open note written by someone else (a whole line, without its terminator), in
// the colour of who wrote it. UTF-16 positions.
struct ActivityMark
{
    int location = 0;
    int length = 0;
    QString author;
    int colorIndex = 0;
    friend bool operator==(const ActivityMark &, const ActivityMark &) = default;
};

// Who changed what in a note: people sharing its folder and agents, the colours they are shown
// in, the lines to highlight, and when the user last looked. Announces every new recorded change
// with didChange (the agent change log posts it after each of its writes). Main thread.
class NoteActivity : public QObject
{
    Q_OBJECT
public:
    static NoteActivity &shared();
    static void post() { emit shared().didChange(); }
    // A change by a person that sync just recorded: `recorded`, then didChange, on the main
    // thread whichever thread posts.
    static void post(const NoteChange &change);

    // The colours of who changed a line: six for people, then one for each agent brand
    // (AgentBrand::colorIndex). The same on every device.
    static const QList<QColor> &palette();
    static constexpr int peopleColors = 6;
    // A person's colour, 0 to 5: FNV-1a of the name's UTF-8 bytes, so a name keeps its colour
    // everywhere; the empty name gives 1.
    static int colorIndex(const QString &name);
    // A change's colour: an agent's brand colour when the agent has a brand, else its author's.
    static int colorIndex(const NoteChange &change);

    // What sync knows of people's changes, installed by sync; without it no note has a shared
    // folder, a synced path only under the synced root, and no change by a person.
    struct People
    {
        std::function<std::optional<QString>()> mirroredFolder;
        // The mounts of the shared folders, in the sync controller's order.
        std::function<QStringList()> sharedMounts;
        // The recorded rows of a note (by id when given, and by synced path), newest first.
        std::function<QList<NoteChange>(const std::optional<QUuid> &id, const QString &relPath)> changes;
    };
    static void setPeople(People people);

    static std::optional<QString> syncedPath(const Note &note);
    // The mount of the shared folder holding the note.
    static std::optional<QString> sharedFolder(const Note &note);
    // People's changes of the note; empty outside shared folders.
    static QList<NoteChange> changes(const Note &note);
    // People's and agents' changes (agents' in every state), newest first; people first on a tie.
    static QList<NoteChange> allChanges(const Note &note);
    // The same, with the note's rows of the agent change log already read.
    static QList<NoteChange> allChanges(const Note &note, const QList<AgentChange> &agentRows);
    // allChanges without the agents' changes that are not in the note (undone, pending, rejected).
    static QList<NoteChange> visibleChanges(const Note &note);
    // Whether the note's Changes are worth offering.
    static bool hasChanges(const Note &note);

    // The lines of `text` that `changes` (newest first) added, edited, ticked off or unticked after
    // `since` (all when none), each in the colour of its newest author; none for a line whose newest
    // change is the user's own. Reads no database: it runs on every highlight pass.
    static QList<ActivityMark> marks(const QString &text, const QList<NoteChange> &changes,
                                     const std::optional<QDateTime> &since);

    // When the user last looked at a note's activity, kept in the settings under "activitySeen".
    static QString seenKey(const Note &note);
    static std::optional<QDateTime> lastSeen(const QString &key);
    static void markSeen(const QString &key, const QDateTime &at);
    static constexpr int seenLimit = 500;
    static constexpr int seenKept = 400;

    // The lines of a text as the editor splits them: (start, length without terminator, start of
    // the next line), for every terminator the text system knows.
    struct Line
    {
        int start = 0;
        int length = 0;
        int next = 0;
    };
    static QList<Line> lines(const QString &text);

signals:
    void didChange();
    void recorded(const NoteChange &change);

private:
    using QObject::QObject;
};

// Follows the activity of the note the editor shows: remembers when the user last looked, marks
// the note seen, and answers the marks of its current text: lines others wrote since that look,
// and lines live agent sessions are working on. Announces `changed` after every refresh (a new
// change, a session's claim) so the editor asks again. Main thread.
class NoteActivityTracker : public QObject
{
    Q_OBJECT
public:
    // None when the open library has no such note.
    static std::unique_ptr<NoteActivityTracker> make(const QUuid &noteID);

    const QUuid &noteID() const { return m_noteID; }
    QList<ActivityMark> marks(const QString &text) const;
    // False when marks() is sure to find none, so an editor need not hand it the text.
    bool mayMark() const;

signals:
    void changed();

private:
    NoteActivityTracker(const QUuid &noteID, std::optional<QDateTime> since, QList<NoteChange> changes);
    void refresh();
    // The lines live sessions claim in the note.
    void followWorking(const Note &note);

    QUuid m_noteID;
    // The seen marker as it was before this visit: changes arriving while the note is open stay
    // marked until the note is shown again.
    std::optional<QDateTime> m_since;
    QList<NoteChange> m_changes;
    QList<std::pair<int, AgentSessions::Session>> m_working;
};
