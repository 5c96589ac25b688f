#include "window/AppDelegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "agents/api/AgentAPI.h"
#include "agents/api/AgentBridge.h"
#include "agents/base/AgentSessions.h"
#include "agents/harness/HarnessMigration.h"
#include "agents/records/AgentEvents.h"
#include "alarm/NotchAlarm.h"
#include "base/CountsReveal.h"
#include "desktop/BackgroundTray.h"
#include "desktop/TimingHook.h"
#include "desktop/Updates.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "keyboard/KeyLayer.h"
#include "keyboard/TripleCommand.h"
#include "kitchen/CookTimers.h"
#include "kitchen/GroceryClassifier.h"
#include "kitchen/RecipeReader.h"
#include "list/FolderActions.h"
#include "notices/CrossDeviceNotices.h"
#include "platform/AfterPaints.h"
#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/SessionWatcher.h"
#include "platform/TimingFile.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginUIState.h"
#include "pluginwindows/PluginViewWindow.h"
#include "postits/PostItBoard.h"
#include "postitwindows/PostItWindows.h"
#include "reminders/AlarmPlayer.h"
#include "reminders/ReminderScheduler.h"
#include "settings/EditorTab.h"
#include "settings/SyncSettingsView.h"
#include "sidebar/AgentViewsFeed.h"
#include "sidebar/PluginSidebarFeed.h"
#include "store/NoteStore.h"
#include "sync/SyncController.h"
#include "syncsetup/ControllerSyncService.h"
#include "syncsetup/FolderSharing.h"

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) { }

QList<DueReminder> AppDelegate::sampleReminders()
{
    const QDateTime now = Clock::now();
    return {{QStringLiteral("test-1"), QUuid(), QStringLiteral("test-1"), QStringLiteral("Call the plumber"),
             QStringLiteral("Home"), now},
            {QStringLiteral("test-2"), QUuid(), QStringLiteral("test-2"),
             QStringLiteral("Claude needs you: Which file should I change?"), QStringLiteral("Agents"), now, true}};
}

AppDelegate::~AppDelegate() = default;

PostItWindows &AppDelegate::postIts()
{
    if (!m_postIts)
        m_postIts = new PostItWindows(PostItBoard::shared(), store());
    return *m_postIts;
}

NotchAlarm &AppDelegate::alarm()
{
    if (!m_alarm)
        m_alarm = new NotchAlarm(ReminderScheduler::shared(), store(), AlarmPlayer::shared(), Defaults::standard());
    return *m_alarm;
}

bool AppDelegate::keyMonitorInstalled() const
{
    return KeyLayer::shared().isInstalled();
}

bool AppDelegate::argumentsAskForBackground(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("-VellBackground"));
}

bool AppDelegate::launchedInBackground()
{
    static const bool background = argumentsAskForBackground(QCoreApplication::arguments());
    return background;
}

void AppDelegate::step(const QString &name, const std::function<void()> &work)
{
    m_steps.append(name);
    // Each step stands alone: one that fails to start reports its own failure and the next runs.
    CorePerf::measure(QStringLiteral("launch ") + name, work);
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;

    step(QStringLiteral("key monitor"), [] { KeyLayer::shared().install(); });
    step(QStringLiteral("activation policy"), [this] {
        if (launchedInBackground())
            enterBackground();
    });
    // The services below arrive with their own subsystems; each step is their one entry point here.
    step(QStringLiteral("triple command"), [] { TripleCommand::shared().start(); });
    step(QStringLiteral("post-its"), [this] { postIts().start(); });
    step(QStringLiteral("counts reveal"), [] { CountsReveal::shared().start(); });
    step(QStringLiteral("update checker"), [] { Updates::shared(); });
    step(QStringLiteral("reminders"), [this] {
        ReminderScheduler &scheduler = ReminderScheduler::shared();
        scheduler.setPresenter([guard = QPointer<AppDelegate>(this)](const QList<DueReminder> &due) {
            return guard && guard->alarm().present(due);
        });
        scheduler.start();
        // The settings' sound picker: a choice is heard once and the waiting notifications take it.
        EditorTab::setSoundHooks(
            [](const QString &id) {
                AlarmPlayer::shared().preview(AlarmSound::fromRawValue(id).value_or(AlarmSound::defaultSound()));
            },
            [] { ReminderScheduler::shared().soundChanged(); });
    });
    step(QStringLiteral("activity notifier"), [] { CrossDeviceNotices::start(ReminderScheduler::shared()); });
    step(QStringLiteral("agent context"), [this] {
        AgentAPI::setContext([guard = QPointer<AppDelegate>(this)]() {
            return guard ? guard->frontEditorSelection() : std::pair<std::optional<QUuid>, std::optional<QString>>{};
        });
    });
    step(QStringLiteral("agent bridge"), [] { AgentBridge::start(); });
    step(QStringLiteral("agent views"), [this] { new AgentViewsFeed(store(), SidebarSources::shared(), this); });
    step(QStringLiteral("agent events"), [this] {
        AgentEvents::start();
        // While agents are at work the application stays in the background when its last window
        // closes; at quit their names and claims are kept for the next run.
        setAgentSessions([] { return !AgentSessions::sessions().isEmpty(); }, [] { AgentSessions::saveForRestart(); });
    });
    step(QStringLiteral("plug-ins"), [this] {
        PluginHost::setInApplication(true);
        // Each plug-in's engine takes milliseconds to make: the window is drawn first.
        AfterPaints::post(this, [] { PluginHost::shared().loadAll(); });
        new PluginSidebarFeed(PluginHost::shared(), PluginUIState::shared(), SidebarSources::shared(), this);
        connect(&PluginUIState::shared(), &PluginUIState::viewRequested, this,
                [](const PluginViewRef &ref) { PluginViewWindows::shared().open(ref); });
    });
    step(QStringLiteral("harness migration"), [] { HarnessMigration::runOnceOnLaunch(); });
    step(QStringLiteral("test notch"), [this] {
        if (Defaults::standard().boolValue(QStringLiteral("VellTestNotch")))
            QTimer::singleShot(2000, this, [this] { alarm().present(sampleReminders()); });
    });
    step(QStringLiteral("wake observer"), [this] {
        // Timers don't count the time asleep: what fell due meanwhile rings on waking.
        connect(&SessionWatcher::shared(), &SessionWatcher::woke, this, [] { ReminderScheduler::shared().wake(); });
    });
    step(QStringLiteral("timing hook"), [] { TimingHook::install(); });
    step(QStringLiteral("sync"), [this] {
        ControllerSyncService::installShared(store());
        // The folder menus' sharing items, on the shared controller.
        FolderActions::sharingSection = [](QMenu *menu, const QString &folder) {
            FolderSharing::addMenuItems(menu, SyncController::shared(), folder);
        };
        // The kitchen's synced settings live in the sync database, opened at their first use.
        GroceryClassifier::shared().setSyncedStore([] { return SyncController::shared().store(); });
        RecipeReader::shared().setSyncedStore([] { return SyncController::shared().store(); });
        RecipeReader::shared().follow(store());
        // A cooking timer that fell due while the application was closed is told now, once.
        CookTimers::shared();
        SyncActions::startSyncAtLaunch(SyncService::shared(), store());
    });
    step(QStringLiteral("activate"), [] { Platform::activate(); });
}

std::pair<std::optional<QUuid>, std::optional<QString>> AppDelegate::frontEditorSelection() const
{
    // The key window first, then the main window, then the others front to back.
    QList<QWidget *> windows;
    if (QWidget *active = QApplication::activeWindow())
        windows.append(active);
    if (m_mainWindow && !windows.contains(m_mainWindow.data()))
        windows.append(m_mainWindow.data());
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !windows.contains(w))
            windows.append(w);
    }
    for (QWidget *window : std::as_const(windows)) {
        for (EditorPane *pane : window->findChildren<EditorPane *>()) {
            const auto id = pane->noteID();
            if (!id || !pane->isVisible())
                continue;
            // A locked note's text stays with the user, even while it is open unlocked.
            const auto note = store().note(*id);
            if (pane->currentView() != pane->editor() || (note && note->isLocked()))
                return {id, std::nullopt};
            const QString selected = pane->editor()->textView()->textCursor().selectedText();
            if (selected.isEmpty())
                return {id, std::nullopt};
            // The text view marks line ends inside a selection as paragraph separators.
            return {id, QString(selected).replace(QChar::ParagraphSeparator, u'\n')};
        }
    }
    return {std::nullopt, std::nullopt};
}
