#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>

#include "reader/SharedInbox.h"

class FolderWatcher;
class NoteStore;
class ReminderScheduler;
class NotificationCenter;
class ReadingList;
struct NotificationResponse;

// Where the window meets the reading list: the main window's "Save Article…" and "Save Recipe…"
// prompts, and the shared inbox, whose new items are announced once each with a notification
// whose buttons import them or redo them as the other kind.
class ReadingDesk : public QObject
{
    Q_OBJECT
public:
    ReadingDesk(NoteStore &store, NotificationCenter &center, QObject *parent = nullptr);
    ~ReadingDesk() override;

    // Saves a page by its address for the window's prompt: `done` gets the new note, or the
    // sentence that says why there is none.
    void save(const QUrl &url, bool recipe, std::function<void(std::optional<QUuid> note, QString error)> done);
    // Watches the inbox and announces what is pending now and what arrives later.
    void watch(const std::optional<SharedInbox> &inbox);
    // Gives the scheduler the inbox's notification buttons and their answers, and watches the
    // inbox once the scheduler has registered them: a notification shown before would have none.
    void attach(ReminderScheduler &scheduler, const std::optional<SharedInbox> &inbox);
    // A response to one of the inbox's notifications.
    void respond(const NotificationResponse &response);

    ReadingList &list() { return *m_list; }
    const QSet<QUuid> &announced() const { return m_announced; }
    // Opens a note made from a shared item (the main window's, in the application).
    std::function<void(const QUuid &note)> openNote;
    std::function<void()> activate;
    // Asks for a sync pass (the application's sync service), so a note made from a notification's
    // button reaches the other devices without waiting for the next edit.
    std::function<void(const QString &reason)> requestSync;
    static inline const QString syncReason = QStringLiteral("shared item");

    static constexpr int openWaitMs = 8000;

signals:
    void responded(const QUuid &item, const std::optional<QUuid> &note);

private:
    void announce();

    NoteStore &m_store;
    NotificationCenter &m_center;
    std::unique_ptr<ReadingList> m_list;
    std::optional<SharedInbox> m_inbox;
    std::unique_ptr<FolderWatcher> m_watcher;
    QSet<QUuid> m_announced;
};
