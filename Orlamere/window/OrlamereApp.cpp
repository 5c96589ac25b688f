#include "window/OrlamereApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "base/LaunchClock.h"
#include "base/StoreFeed.h"
#include "base/SyncService.h"
#include "changes/QuestionAnswerSheet.h"
#include "coach/Coach.h"
#include "desktop/AppIcon.h"
#include "desktop/CommandLineTool.h"
#include "desktop/InstanceChannel.h"
#include "fileactions/FileActions.h"
#include "keys/ShortcutTable.h"
#include "menus/MenuBar.h"
#include "menus/ShortcutsWindow.h"
#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/SoundClip.h"
#include "platform/StallWatch.h"
#include "platform/TimingFile.h"
#include "platform/Workers.h"
#include "platform/views/PasswordDialog.h"
#include "postits/PostItBoard.h"
#include "postitwindows/PostItWindows.h"
#include "reader/SharedInbox.h"
#include "readerviews/ReaderEngine.h"
#include "readerviews/ReadingDesk.h"
#include "reminders/ReminderScheduler.h"
#include "remindersimport/ReminderImportView.h"
#include "settings/KeyTable.h"
#include "settings/SettingsWindow.h"
#include "settings/SyncSettingsView.h"
#include "store/FolderScanner.h"
#include "store/NoteStore.h"
#include "syncsetup/FolderSharing.h"
#include "todos/TodoGroups.h"
#include "ui/MenuBarTheme.h"
#include "ui/WindowPlacement.h"
#include "window/AppDelegate.h"
#include "window/AppStyle.h"
#include "window/CommandBarHost.h"
#include "window/ContentView.h"
#include "window/SyncMenuItems.h"
#include "window/WindowCoach.h"
#include "windows/Windows.h"

namespace {

// A window that draws no list (hidden at a background launch, a library still being read) starts
// the services after this.
constexpr int launchServicesAtTheLatestMs = 1500;

int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(terminationPipe[1], &byte, 1);
}

AppDelegate::UnsavedAnswer askAboutUnsavedEdits(QWidget *parent, const QStringList &titles)
{
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("Some notes couldn\u2019t be saved."), QMessageBox::NoButton, parent);
    // A long list is cut: the box must still fit on the screen with its buttons.
    constexpr qsizetype shown = 8;
    QStringList named = titles.mid(0, shown);
    if (titles.size() > shown)
        named << QStringLiteral("and %1 more").arg(titles.size() - shown);
    box.setInformativeText(
        (named.isEmpty() ? QString() : QStringLiteral("Not saved: %1\n\n").arg(named.join(QStringLiteral(", "))))
        + QStringLiteral("If you quit now, the edits that couldn\u2019t be written are lost. Your text is still open: "
                         "free some space or fix the folder\u2019s permissions and try again, or copy the text "
                         "somewhere safe."));
    QPushButton *retry = box.addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
    QPushButton *quit = box.addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(retry);
    box.exec();
    if (box.clickedButton() == retry)
        return AppDelegate::UnsavedAnswer::tryAgain;
    if (box.clickedButton() == quit)
        return AppDelegate::UnsavedAnswer::quitAnyway;
    return AppDelegate::UnsavedAnswer::cancel;
}

} // namespace

OrlamereApp::OrlamereApp(LaunchRequest request, InstanceServer *server)
    : m_request(std::move(request))
    , m_server(server)
{
    LaunchClock::start();
    QApplication::setApplicationName(QStringLiteral("Tobu"));
    QApplication::setApplicationVersion(QStringLiteral(TOBU_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Orlamere"));
    QApplication::setDesktopFileName(QStringLiteral("tobu"));
    QApplication::setWindowIcon(AppIcon::icon());
    QApplication::setStyle(new AppStyle(QApplication::style()->name()));
    // The delegate decides what closing the last window means (background mode or quitting).
    QApplication::setQuitOnLastWindowClosed(false);
    if (TimingFile::isEnabled())
        CorePerf::setLog(&TimingFile::append);

    // The event loop runs from the first turn on; alerts asked for before it wait for it.
    static bool looping = false;
    QTimer::singleShot(0, qApp, [] { looping = true; });
    Platform::setAlertPresenter([](const QString &message, const QString &informative) {
        const auto show = [message, informative] {
            QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), message, QMessageBox::Ok,
                            QApplication::activeWindow());
            box.setInformativeText(informative);
            box.exec();
        };
        // Told while the application is still being made (its library read before any window):
        // a box then would hold the start, and the termination signals it hears only once its
        // event loop runs, until someone answers. It shows as that loop begins, over the window.
        if (!looping)
            QTimer::singleShot(0, qApp, show);
        else
            show();
    });
    // Our own beep: the desktop's bell is silent on Wayland and on most desktops.
    Platform::setBeeper([] { SoundClip::beep(); });
    PasswordDialog::install();
    Platform::setActivator([this] {
        QWidget *front = QApplication::activeWindow();
        if (!front && m_window && m_window->isVisible())
            front = m_window.get();
        if (front) {
            front->raise();
            front->activateWindow();
        }
    });
    AppSupport::migrateIfNeeded();

    m_delegate = std::make_unique<AppDelegate>();
    // Over the front window, or the main window when the last one was just closed.
    m_delegate->setUnsavedQuestion([this](const QStringList &titles) {
        QWidget *front = QApplication::activeWindow();
        return askAboutUnsavedEdits(front ? front : m_window.get(), titles);
    });
    // The to-do lists of a library read at launch are begun on the reading thread: a click on
    // To-Dos just after it arrives finds them made.
    FolderScanner::setReadAhead(&TodoGroups::makeAhead);
    // The store reads its settings and starts opening the last library before any window exists.
    m_store = CorePerf::measure(QStringLiteral("launch store"), [] { return &NoteStore::shared(); });
    m_feed = std::make_unique<StoreFeed>(*m_store);
    m_delegate->setStore(m_store);

    CorePerf::measure(QStringLiteral("launch window"), [this] {
        m_window = std::make_unique<QMainWindow>();
        m_window->setObjectName(QStringLiteral("main"));
        m_window->setWindowTitle(QStringLiteral("Tobu"));
        m_window->setMinimumSize(860, 540);
        WindowPlacement::fit(m_window.get(), {1260, 820});
        m_content = new ContentView(m_feed.get(), m_window.get());
        m_window->setCentralWidget(m_content);
        m_menus = new MenuBar(m_window->menuBar(), m_content, *m_store, m_window.get());
        MenuBarTheme::follow(m_window->menuBar());
        // The coach reads the library this window shows, and offers lessons only here.
        Coach::shared().setStore(m_store);
        Coach::shared().setInApplication(true);
        WindowCoach::attach(m_content, Coach::shared());
    });
    m_delegate->setMainWindow(m_window.get());
    m_fileActions = std::make_unique<FileActions>(*m_store, m_window.get());
    wireReading();
    m_delegate->setOpenNoteTitled([this](const QString &title) { openNoteTitled(title); });
    wireMenus();

    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, m_delegate.get(), [this] {
        if (m_delegate->applicationShouldTerminateAfterLastWindowClosed() || m_delegate->inBackground())
            return;
        // Quitting was called off (edits that couldn't be saved): the window comes back with them.
        m_window->show();
    });
    if (m_server)
        m_server->setHandler([this](const LaunchRequest &asked) {
            // The later start hears what can't be opened and ends at once; the opening (a large
            // folder takes a while) follows on the next turn.
            TimingFile::recordInteraction(QStringLiteral("hand-over"));
            QTimer::singleShot(0, m_delegate.get(), [this, asked] {
                m_delegate->handOver(asked);
                markWhenListed();
            });
            return AppDelegate::unopenable(asked);
        });
    installTermination();
    m_delegate->watchSessionEnd();
    wireQuestions();
}

void OrlamereApp::wireQuestions()
{
    // A question whose notification had no reply field is answered here, over the main window.
    QObject::connect(&AgentRelay::notifier(), &AgentRelayNotifier::answerWanted, m_window.get(),
                     [this](AgentRelay *relay, const AgentRelay::Question &question) {
                         for (auto *open : m_window->findChildren<QuestionAnswerSheet *>()) {
                             if (open->question().id == question.id) {
                                 open->raise();
                                 open->activateWindow();
                                 return;
                             }
                         }
                         m_delegate->leaveBackground(true);
                         m_window->show();
                         m_window->raise();
                         m_window->activateWindow();
                         auto *sheet = new QuestionAnswerSheet(question, m_window.get());
                         QObject::connect(sheet, &QuestionAnswerSheet::answered, relay,
                                          [relay](const QString &id, const QString &text) {
                                              relay->answer(id, text, Clock::now().addSecs(6));
                                          });
                         sheet->open();
                     });
}

void OrlamereApp::wireReading()
{
    m_reading = std::make_unique<ReadingDesk>(*m_store, NotificationCenter::shared());
    ReaderEngine::connectClipper();
    QObject::connect(m_content, &ContentView::saveRequested, m_reading.get(), [this](const QUrl &url, bool recipe) {
        m_reading->save(url, recipe,
                        [view = QPointer<ContentView>(m_content), recipe](std::optional<QUuid> note, QString error) {
                            if (view)
                                view->finishSaving(note, recipe, error);
                        });
    });
    m_reading->openNote = [this](const QUuid &id) {
        m_content->openNote(id);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    };
    m_reading->activate = [] {
        Platform::activate();
    };
    m_reading->requestSync = [](const QString &reason) {
        SyncService::shared().syncNow(reason);
    };
    // The inbox is read once the reminders' service has registered the notifications' buttons.
    m_reading->attach(ReminderScheduler::shared(), SharedInbox::shared());
}

void OrlamereApp::wireMenus()
{
    m_menus->setHandler(MenuBar::Operation::acknowledgements, [] { Windows::showAcknowledgements(); });
    m_menus->setHandler(MenuBar::Operation::shortcutsWindow, [this] { showShortcuts(); });
    m_menus->setHandler(MenuBar::Operation::about, [this] {
        QMessageBox::about(m_window.get(), QStringLiteral("About Tobu"),
                           QStringLiteral("<b>Tobu</b><p>A quiet, fast notebook for Markdown notes and to-dos.</p>"));
    });
    // The settings' shortcut list shows the keys the menus and the key layer really use.
    KeyTable::install([](const QString &id) {
        const ShortcutTable::Row *row = ShortcutTable::row(id);
        return row ? row->keys : QStringList();
    });
    m_menus->setHandler(MenuBar::Operation::settings, [this] { SettingsWindow::showShared(*m_store); });
    m_menus->setHandler(MenuBar::Operation::pluginSettings,
                        [this] { SettingsWindow::showShared(*m_store)->showPlugins(); });
    m_menus->setHandler(MenuBar::Operation::skills, [] { Windows::showSkills(); });
    Coach &coach = Coach::shared();
    m_menus->setHandler(MenuBar::Operation::toggleTips, [&coach] { coach.setEnabled(!coach.enabled()); });
    m_menus->setTipsShown(coach.enabled());
    QObject::connect(&coach, &Coach::changed, m_menus, [this, &coach] { m_menus->setTipsShown(coach.enabled()); });
    m_menus->setHandler(MenuBar::Operation::installCommandLineTool,
                        [this] { CommandLineTool::installCommandLineTool(m_window.get()); });
    // Quitting asks before edits that can't be saved are lost.
    m_menus->setHandler(MenuBar::Operation::quit, [this] { m_delegate->requestQuit(); });
    FileActions *files = m_fileActions.get();
    // What leaves the library through the file actions and the reminders reaches the other devices
    // with the next pass, started now (nothing happens while sync is off).
    QObject::connect(files, &FileActions::syncRequested, files,
                     [](const QString &reason) { SyncService::shared().syncNow(reason); });
    QObject::connect(&ReminderScheduler::shared(), &ReminderScheduler::syncRequested, files,
                     [](const QString &reason) { SyncService::shared().syncNow(reason); });
    m_menus->setHandler(MenuBar::Operation::openLibraryFolder, [files] { files->chooseLibraryFolder(); });
    m_menus->setHandler(MenuBar::Operation::exportAll, [files] { files->exportAllNotes(); });
    m_menus->setHandler(MenuBar::Operation::cleanUpImages, [files] { files->cleanUpUnusedImages(); });
    m_menus->setHandler(MenuBar::Operation::importReminders, [this] {
        auto *sheet = new ReminderImportView(*m_store, m_window.get());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(sheet, &ReminderImportView::syncRequested, sheet,
                         [](const QString &reason) { SyncService::shared().syncNow(reason); });
        sheet->open();
    });
    m_menus->setHandler(MenuBar::Operation::importFiles, [this, files] {
        if (const auto id = files->importFiles())
            m_content->setSelection(id);
    });
    QObject::connect(m_content, &ContentView::handOff, m_content,
                     [this, files](ContentView::HandOff what, const std::optional<QUuid> &note) {
                         switch (what) {
                         case ContentView::HandOff::exportNote:
                             if (note)
                                 files->exportNote(*note);
                             break;
                         case ContentView::HandOff::exportHTML:
                             if (note)
                                 files->exportNoteAsHTML(*note);
                             break;
                         case ContentView::HandOff::print:
                             if (note)
                                 files->printNote(*note);
                             break;
                         case ContentView::HandOff::reveal:
                             if (note)
                                 files->revealNoteInFiles(*note);
                             break;
                         case ContentView::HandOff::revealLibrary: files->revealLibraryInFiles(); break;
                         case ContentView::HandOff::shortcuts: showShortcuts(); break;
                         case ContentView::HandOff::noteWindow:
                             if (note)
                                 Windows::openNote(*note, *m_store);
                             break;
                         case ContentView::HandOff::reader:
                             if (note)
                                 Windows::openReader(*note, *m_store);
                             break;
                         case ContentView::HandOff::postIt:
                             if (note)
                                 m_delegate->postIts().show(*note);
                             break;
                         default: break;
                         }
                     });
    wirePostIts();
    m_menus->rebuild();
}

void OrlamereApp::wirePostIts()
{
    PostItBoard &board = PostItBoard::shared();
    m_menus->setHandler(MenuBar::Operation::newPostIt, [this] { m_delegate->postIts().newPostIt(); });
    m_menus->setHandler(MenuBar::Operation::togglePostIts, [&board] { board.setHidden(!board.hidden()); });
    const auto menuState = [this, &board] {
        m_menus->setPostIts(board.hidden(), !board.spots().isEmpty());
    };
    QObject::connect(&board, &PostItBoard::spotsChanged, m_menus, menuState);
    QObject::connect(&board, &PostItBoard::hiddenChanged, m_menus, menuState);
    menuState();

    // The command bar over the main window, with the openers its commands need.
    MenuBar *menus = m_menus;
    BarContext context;
    context.openSettings = [this] {
        SettingsWindow::showShared(*m_store);
    };
    context.openWindow = [this](const QString &id) {
        if (id == QLatin1String("skills"))
            Windows::showSkills();
        else if (id == QLatin1String("shortcuts"))
            showShortcuts();
    };
    context.fileAction = [menus](const QString &name) {
        static const QHash<QString, MenuBar::Operation> operations
            = {{QStringLiteral("openLibraryFolder"), MenuBar::Operation::openLibraryFolder},
               {QStringLiteral("exportAll"), MenuBar::Operation::exportAll},
               {QStringLiteral("importReminders"), MenuBar::Operation::importReminders},
               {QStringLiteral("cleanUpImages"), MenuBar::Operation::cleanUpImages}};
        if (const auto it = operations.constFind(name); it != operations.constEnd())
            menus->perform(*it);
    };
    context.newPostIt = [menus] {
        menus->perform(MenuBar::Operation::newPostIt);
    };
    new CommandBarHost(m_content, context);
}

void OrlamereApp::showShortcuts()
{
    Coach::shared().event(QStringLiteral("shortcuts"));
    if (!m_shortcuts)
        m_shortcuts = new ShortcutsWindow(m_menus);
    else
        m_shortcuts->refresh();
    m_shortcuts->show();
    m_shortcuts->raise();
    m_shortcuts->activateWindow();
}

OrlamereApp::~OrlamereApp()
{
    if (m_server)
        m_server->setHandler(nullptr);
    delete m_shortcuts;
    // The window reads the feed while it goes; the feed goes after it.
    m_window.reset();
    m_fileActions.reset();
}

void OrlamereApp::catchTerminationSignals()
{
    // The session ending (logout, shutdown, a plain kill) quits through the normal path, so the
    // notes are written and the agent sessions kept before the process goes.
    if (terminationPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0)
        return;
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void OrlamereApp::installTermination()
{
    catchTerminationSignals();
    if (terminationPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, m_delegate.get());
    QObject::connect(notifier, &QSocketNotifier::activated, m_delegate.get(), [this] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(terminationPipe[0], &byte, 1);
        m_delegate->quitWithoutAsking();
    });
}

void OrlamereApp::markWhenListed()
{
    if (!TimingFile::isEnabled())
        return;
    if (!m_store->isLoading()) {
        TimingFile::markInteraction(QStringLiteral("window shows the request"));
        return;
    }
    auto *wait = new QObject(m_content);
    QObject::connect(m_store, &NoteStore::isLoadingChanged, wait, [this, wait] {
        if (m_store->isLoading())
            return;
        wait->deleteLater();
        TimingFile::markInteraction(QStringLiteral("window lists the folder"));
    });
}

void OrlamereApp::openNoteTitled(const QString &title)
{
    // A link that arrives while the library is still loading waits for its notes.
    if (m_store->isLoading()) {
        auto *wait = new QObject(m_content);
        QObject::connect(m_store, &NoteStore::isLoadingChanged, wait, [this, title, wait] {
            if (m_store->isLoading())
                return;
            wait->deleteLater();
            openNoteTitled(title);
        });
        return;
    }
    const std::optional<Note> note = m_store->noteTitled(title);
    if (!note)
        return;
    WindowPlacement::bringToFront(m_window.get());
    m_content->setSelection(note->id());
}

int OrlamereApp::run()
{
    // Started in the background, the window stays hidden until the user asks for it.
    const bool shown = !AppDelegate::launchedInBackground() && !m_request.background;
    if (shown)
        m_window->show();
    m_content->appear();
    m_delegate->installWindowOpeners([this] { WindowPlacement::bringToFront(m_window.get()); },
                                     [](const QString &path) { Windows::openFile(path); });
    // The services (key monitor, reminders, agents, sync...) start once the first list is drawn:
    // none of them is on the first screen, and each would hold back its paint.
    m_content->whenListShown(
        [this] {
            // A watch asked for by the environment measures from here: the window answers the user.
            StallWatch::arm();
            m_delegate->applicationDidFinishLaunching();
            // The launch installed the sync service the File menu's sync items follow.
            SyncMenuItems::follow(
                *m_menus, SyncService::shared(), [this] { SyncActions::enableSync(SyncService::shared(), *m_store); },
                [this] { FolderSharing::showInvitations(m_window.get()); });
            Coach::shared().start();
            // Once the window is up: what the last quit couldn't save and kept aside.
            QTimer::singleShot(0, m_delegate.get(), [] { AppDelegate::tellAboutRecoveredNotes(); });
            // What this start's own command line names opens once the application is up.
            if (!m_request.items.isEmpty()) {
                QTextStream err(stderr);
                for (const QString &skipped : m_delegate->handOver(m_request))
                    err << "Orlamere: no file or folder to open at " << skipped << Qt::endl;
            }
        },
        shown ? launchServicesAtTheLatestMs : 0);
    const int result = QApplication::exec();
    // The background work ends here, while everything it uses is still there.
    if (!Workers::shared().shutdown(Workers::quitBound)) {
        // A thread held in the system (a hung network folder, a password check) can't be waited
        // for, and what it uses can't go under it: the notes are saved, so the process ends here.
        QTextStream(stderr) << "Tobu: quitting without waiting for "
                            << Workers::shared().running().join(QStringLiteral(", ")) << Qt::endl;
        std::fflush(nullptr);
        std::_Exit(result);
    }
    SoundClip::settleLoading(2000);
    return result;
}
