/*
 * Saves pages by address, and turns items shared from outside the window into notifications and
 * then notes. A change in the watched folder leads to announce(), which notifies once per item;
 * the user's answer comes to respond(), which has the reading list do the work and reports with
 * the responded signal. Both work on the inbox that watch() stores, so a response handled before
 * watch() has run finds none.
 */
#include "readerviews/ReadingDesk.h"

#include <QElapsedTimer>
#include <QTimer>

#include "platform/FolderWatcher.h"
#include "platform/NotificationCenter.h"
#include "platform/PrivateFolder.h"
#include "reader/ReadingList.h"
#include "reminders/ReminderScheduler.h"
#include "store/NoteStore.h"

ReadingDesk::ReadingDesk(NoteStore &store, NotificationCenter &center, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_center(center)
    , m_list(std::make_unique<ReadingList>(store))
{ }

ReadingDesk::~ReadingDesk() = default;

void ReadingDesk::save(const QUrl &url, bool recipe, std::function<void(std::optional<QUuid>, QString)> done)
{
    // Folds both outcomes into one call: a note gives its id and an empty text, a failure gives no
    // id and its description. `done` is called unchecked, so it must be set.
    const auto answer = [done = std::move(done)](const ReadingList::Saved &saved) {
        if (const auto *note = std::get_if<Note>(&saved))
            done(note->id(), QString());
        else
            done(std::nullopt, std::get<ArticleClipper::Failure>(saved).description());
    };
    recipe ? m_list->saveRecipe(url, answer) : m_list->saveArticle(url, answer);
}

void ReadingDesk::watch(const std::optional<SharedInbox> &inbox)
{
    m_inbox = inbox;
    if (!inbox)
        return;
    // The share command writes here; the folder is made, this user's alone, so it can be watched.
    if (!PrivateFolder::ensure(inbox->folder()))
        return;
    // Watching starts before the first look, so an item arriving in between isn't missed;
    // m_announced keeps one seen both ways from being announced twice.
    m_watcher = FolderWatcher::create(inbox->folder(), 0.3, [this] { announce(); });
    announce();
}

void ReadingDesk::attach(ReminderScheduler &scheduler, const std::optional<SharedInbox> &inbox)
{
    scheduler.addCategories(SharedInbox::notificationCategories());
    scheduler.setResponder(ReminderScheduler::Route::sharedItem,
                           [this](const NotificationResponse &response) { respond(response); });
    if (scheduler.isStarted()) {
        watch(inbox);
        return;
    }
    // The connection lives as long as this helper object, so deleting it makes the watch start
    // once. The inbox is captured by value, as the caller's may be gone by then.
    auto *once = new QObject(this);
    connect(&scheduler, &ReminderScheduler::started, once, [this, once, inbox] {
        once->deleteLater();
        watch(inbox);
    });
}

void ReadingDesk::announce()
{
    if (!m_inbox)
        return;
    for (const SharedItem &item : m_inbox->pending()) {
        if (m_announced.contains(item.id))
            continue;
        // Remembered in memory only: an item still pending is announced again by the next desk.
        m_announced.insert(item.id);
        const bool recipe = item.kind == SharedItem::Kind::recipe;
        NotificationRequest request;
        request.identifier = QStringLiteral("shared-") + item.id.toString(QUuid::WithoutBraces);
        request.title = recipe ? QStringLiteral("Recipe shared with Tobu") : QStringLiteral("Page shared with Tobu");
        // Title first, then address, then the text's first 120 characters: a bare text of 300
        // loses 180.
        request.body = item.title ? *item.title
            : item.url            ? item.url->toString()
                                  : item.text.value_or(QString()).left(120);
        request.category = recipe ? SharedInbox::recipeCategory : SharedInbox::articleCategory;
        request.userInfo.insert(SharedInbox::itemKey, item.id.toString(QUuid::WithoutBraces).toUpper());
        m_center.add(request);
    }
}

void ReadingDesk::respond(const NotificationResponse &response)
{
    const std::optional<QUuid> item = SharedInbox::itemOf(response.request.userInfo);
    if (!item)
        return;
    const QString &action = response.actionIdentifier;
    // The buttons change notes without opening the window: what they made is saved at once and
    // sent to the other devices.
    const auto saved = [this, item](std::optional<QUuid> note) {
        // Saved before the sync is asked for, and also when no note was made.
        m_store.saveNow();
        if (requestSync)
            requestSync(syncReason);
        emit responded(*item, note);
    };
    if (action == SharedInbox::asArticleAction || action == SharedInbox::asRecipeAction) {
        const auto kind = action == SharedInbox::asArticleAction ? SharedItem::Kind::article : SharedItem::Kind::recipe;
        m_list->switchShared(*item, kind, m_inbox, saved);
        return;
    }
    if (action == SharedInbox::addToListAction) {
        // The note is looked up once the list has finished, not when the button is pressed.
        m_list->addSharedRecipeToShoppingList(*item, m_inbox,
                                              [this, item, saved] { saved(m_list->sharedNote(*item, m_inbox)); });
        return;
    }
    // The click on the notification itself: import what is waiting and open this item's note.
    m_list->importShared(m_inbox, [this, item](const QHash<QUuid, QUuid> &) {
        const std::optional<QUuid> note = m_list->sharedNote(*item, m_inbox);
        if (!note) {
            if (activate)
                activate();
            emit responded(*item, std::nullopt);
            return;
        }
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        // Held by the timers that run it again, never by itself.
        auto open = std::make_shared<std::function<void()>>();
        *open = [this, note, item, waited, weak = std::weak_ptr(open)] {
            // Looks every 100 ms for up to 8000 ms, about 80 times, then opens the note even if
            // the store still lacks it.
            if (!m_store.note(*note) && waited->elapsed() < openWaitMs) {
                // With `this` as context, a pending retry is dropped when the desk goes.
                if (auto again = weak.lock())
                    QTimer::singleShot(100, this, [again] { (*again)(); });
                return;
            }
            if (openNote)
                openNote(*note);
            emit responded(*item, note);
        };
        (*open)();
    });
}
