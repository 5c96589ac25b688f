#include "sync/ViewsSync.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSet>

#include "agents/boards/AgentViews.h"
#include "agents/records/AgentEvents.h"
#include "sync/LocalStore.h"
#include "sync/TableWatch.h"

namespace {
const QString kViewRow = QStringLiteral("view:");
const QString kViewAskRow = QStringLiteral("viewask:");

struct ViewsSyncState
{
    std::shared_ptr<LocalStore> store;
    TableWatch observation;
    QMetaObject::Connection observer;
    QMetaObject::Connection listed;
    // Rows that came while the views of the library were still being read: what is here isn't
    // known until they are, so they wait for the list.
    std::optional<QList<StoredSetting>> waiting;
    QHash<QString, QString> known;
    // Views received that couldn't be stored here: no file, yet not deleted by this computer.
    QSet<QString> unstored;
};

ViewsSyncState &viewsSyncState()
{
    static ViewsSyncState s;
    return s;
}

std::optional<QString> localViewText(const QString &id)
{
    for (const auto &[viewID, text] : AgentViews::syncTexts())
        if (viewID == id)
            return text;
    return std::nullopt;
}
} // namespace

bool ViewsSync::isRunning()
{
    return viewsSyncState().store != nullptr;
}

void ViewsSync::start(std::shared_ptr<LocalStore> store)
{
    ViewsSyncState &s = viewsSyncState();
    s.store = std::move(store);
    const std::weak_ptr<LocalStore> weak = s.store;
    s.observation = ValueWatch<QList<StoredSetting>>::start(
        *s.store, {QStringLiteral("setting")},
        [weak]() -> Result<QList<StoredSetting>> {
            if (const auto db = weak.lock())
                return db->settingRows({}, {kViewRow, kViewAskRow});
            return Failure{QStringLiteral("closed")};
        },
        [](const QList<StoredSetting> &rows) { applyRemote(rows); });
    s.observer = QObject::connect(&AgentViews::notifier(), &AgentViews::Notifier::didChange, &AgentViews::notifier(),
                                  [] { pushLocal(); });
    // The views read anew: rows that waited for them are applied, and what changed here goes out.
    s.listed
        = QObject::connect(&AgentViews::notifier(), &AgentViews::Notifier::listChanged, &AgentViews::notifier(), [] {
              ViewsSyncState &state = viewsSyncState();
              if (state.waiting && AgentViews::isLoaded()) {
                  const QList<StoredSetting> rows = std::move(*state.waiting);
                  state.waiting.reset();
                  applyRemote(rows);
              } else {
                  pushLocal();
              }
          });
}

void ViewsSync::stop()
{
    ViewsSyncState &s = viewsSyncState();
    s.observation.reset();
    QObject::disconnect(s.observer);
    QObject::disconnect(s.listed);
    s.waiting.reset();
    s.store.reset();
    s.known.clear();
    s.unstored.clear();
}

void ViewsSync::pushLocal()
{
    ViewsSyncState &s = viewsSyncState();
    // Until the views are read nothing is known to be here, and nothing to be gone.
    if (!s.store || !AgentViews::isLoaded())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSet<QString> present;
    for (const auto &[id, text] : AgentViews::syncTexts()) {
        present.insert(id);
        s.unstored.remove(id);
        if (s.known.contains(id) && s.known.value(id) == text)
            continue;
        s.known.insert(id, text);
        (void)s.store->setSetting(kViewRow + id, text, now);
    }
    // A view this computer had and no longer has was deleted here. One that arrived and couldn't be
    // stored never was here, and one whose file exists but can't be read now isn't gone: neither
    // goes out as a deletion.
    for (auto it = s.known.begin(); it != s.known.end(); ++it) {
        if (it.value().isEmpty() || present.contains(it.key()) || s.unstored.contains(it.key()))
            continue;
        if (QFileInfo::exists(AgentViews::fileOf(it.key())))
            continue;
        it.value().clear();
        (void)s.store->setSetting(kViewRow + it.key(), QString(), now);
    }
}

void ViewsSync::applyRemote(const QList<StoredSetting> &rows)
{
    ViewsSyncState &s = viewsSyncState();
    if (!AgentViews::isLoaded()) {
        s.waiting = rows;
        return;
    }
    bool changed = false;
    for (const StoredSetting &row : rows) {
        if (row.key.startsWith(kViewAskRow)) {
            if (row.value.isEmpty())
                continue;
            const QJsonObject ask = QJsonDocument::fromJson(row.value.toUtf8()).object();
            const QJsonValue view = ask.value(QStringLiteral("view"));
            const QJsonValue message = ask.value(QStringLiteral("message"));
            if (view.isString() && message.isString() && AgentViews::isValidID(view.toString())) {
                // The request only names the view and its maker to the agent: a view here that
                // the gate refuses still is one.
                if (const auto stored = AgentViews::stored(view.toString()); stored && stored->decoded) {
                    const ViewSpec &spec = stored->view;
                    const std::optional<QString> maker
                        = spec.createdBy ? std::optional(spec.createdBy->agent) : std::nullopt;
                    AgentEvents::viewAction(spec.id, spec.title, maker, message.toString());
                }
            }
            if (s.store)
                (void)s.store->setSetting(row.key, QString(), QDateTime::currentDateTimeUtc());
            continue;
        }
        const QString id = row.key.mid(kViewRow.size());
        if (!AgentViews::isValidID(id))
            continue;
        if (s.known.contains(id) && s.known.value(id) == row.value)
            continue;
        s.known.insert(id, row.value);
        const std::optional<QString> local = localViewText(id);
        if (!row.value.isEmpty()) {
            // A file edited here after the row was written (while sync was off) is the newer
            // text: it stays, and the push below sends it.
            const QDateTime fileTime = QFileInfo(AgentViews::fileOf(id)).lastModified();
            const bool localNewer
                = local && fileTime.isValid() && row.modifiedAt.isValid() && fileTime > row.modifiedAt;
            if (local && *local != row.value && localNewer)
                continue;
            if (!local || *local != row.value) {
                AgentViews::applySynced(id, row.value);
                if (localViewText(id) == row.value)
                    changed = true;
                else
                    s.unstored.insert(id);
            }
        } else if (local || QFileInfo::exists(AgentViews::fileOf(id))) {
            AgentViews::removeSynced(id);
            changed = true;
        }
    }
    if (changed)
        AgentViews::postDidChange();
    pushLocal();
}
