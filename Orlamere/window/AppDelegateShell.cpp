// The delegate's life on the desktop: background mode, reopening, quitting, and what arrives from
// outside (folders, files and note links).
#include "window/AppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QSessionManager>
#include <QThread>
#include <QWidget>
#include <QtDebug>

#include "desktop/BackgroundTray.h"
#include "desktop/LaunchRequest.h"
#include "desktop/OutsidePath.h"
#include "notes/NoteLink.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SerialQueue.h"
#include "search/SearchIndex.h"
#include "store/NoteStore.h"
#include "store/RecoveryCopies.h"

NoteStore &AppDelegate::store() const
{
    Q_ASSERT(m_store);
    return *m_store;
}

void AppDelegate::setAgentSessions(std::function<bool()> live, std::function<void()> saveForRestart)
{
    m_sessionsLive = std::move(live);
    m_saveSessions = std::move(saveForRestart);
}

QList<QWidget *> AppDelegate::mainCapableWindows() const
{
    // The main window first: it is the one a user reopening the application expects.
    QList<QWidget *> windows;
    if (m_mainWindow)
        windows.append(m_mainWindow);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != m_mainWindow && widget->windowType() == Qt::Window
            && !widget->testAttribute(Qt::WA_DontShowOnScreen))
            windows.append(widget);
    }
    return windows;
}

// ---- Background mode ----

void AppDelegate::enterBackground()
{
    m_inBackground = true;
    // Without a Dock the application's presence is the tray icon, where the desktop has a tray.
    if (!m_tray)
        m_tray = std::make_unique<BackgroundTray>([this] { applicationShouldHandleReopen(false); },
                                                  [this] { requestQuit(); });
    for (QWidget *window : mainCapableWindows()) {
        if (window->isVisible())
            window->hide();
    }
    m_sessionsLastSeen = Clock::now().toMSecsSinceEpoch();
    m_backgroundTimer = std::make_unique<QTimer>();
    m_backgroundTimer->setInterval(backgroundCheckMs);
    connect(m_backgroundTimer.get(), &QTimer::timeout, this, &AppDelegate::backgroundTick);
    m_backgroundTimer->start();
    emit backgroundChanged(true);
}

void AppDelegate::backgroundTick()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (!m_inBackground)
        return;
    const qint64 now = Clock::now().toMSecsSinceEpoch();
    if (sessionsLive()) {
        m_sessionsLastSeen = now;
        return;
    }
    if ((now - m_sessionsLastSeen.value_or(now)) / 1000.0 <= backgroundQuitAfterSeconds)
        return;
    // Nobody is there to ask: edits that can't be written keep the application running, and the
    // next check tries again.
    if (!saveAll())
        return;
    terminate();
}

void AppDelegate::leaveBackground(bool showWindow)
{
    if (!m_inBackground)
        return;
    m_inBackground = false;
    m_backgroundTimer.reset();
    m_tray.reset();
    if (showWindow) {
        const QList<QWidget *> windows = mainCapableWindows();
        if (!windows.isEmpty()) {
            QWidget *window = windows.first();
            window->show();
            window->raise();
            window->activateWindow();
        } else if (m_openMainWindow) {
            m_openMainWindow();
        }
    }
    Platform::activate();
    emit backgroundChanged(false);
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed()
{
    // A quit closes the windows itself: that is no reason to go on in the background.
    if (m_terminated)
        return true;
    if (m_inBackground)
        return false;
    if (sessionsLive()) {
        enterBackground();
        return false;
    }
    return requestQuit();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    const bool inBackground = m_inBackground;
    leaveBackground(!hasVisibleWindows);
    // The desktop's own part of reopening: with no window shown (the main window closed while
    // post-its stay open), the main window comes back.
    if (!inBackground && !hasVisibleWindows && m_openMainWindow)
        m_openMainWindow();
    return true;
}

void AppDelegate::applicationWillUnhide()
{
    if (m_inBackground)
        leaveBackground(false);
}

// ---- Termination ----

bool AppDelegate::saveAll()
{
    NoteStore &notes = store();
    notes.flushTyping();
    notes.saveNow();
    return !notes.hasUnsavedEdits();
}

bool AppDelegate::requestQuit()
{
    if (m_terminated)
        return true;
    // The question's own window closing can ask to quit again while it is open.
    if (m_askingToQuit)
        return false;
    while (!saveAll()) {
        if (m_inBackground)
            return false;
        m_askingToQuit = true;
        const UnsavedAnswer answer
            = m_unsavedQuestion ? m_unsavedQuestion(store().unsavedNoteTitles()) : UnsavedAnswer::cancel;
        m_askingToQuit = false;
        if (answer == UnsavedAnswer::cancel)
            return false;
        if (answer == UnsavedAnswer::quitAnyway)
            break;
    }
    terminate();
    return true;
}

void AppDelegate::terminate()
{
    applicationWillTerminate();
    QCoreApplication::quit();
}

void AppDelegate::quitWithoutAsking()
{
    if (m_terminated)
        return;
    if (!saveAll()) {
        for (const QString &path : store().keepUnsavedAsRecoveryCopies())
            qWarning().noquote() << QStringLiteral("Tobu: a note that couldn't be saved was kept in ") + path;
    }
    terminate();
}

void AppDelegate::watchSessionEnd()
{
    // Saving for the session manager asks nothing: the session may go on or end after it.
    connect(
        qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { saveAll(); },
        Qt::DirectConnection);
    qApp->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The session manager ends the application with a quit event of its own; the delegate's own
    // quit comes this way too, after its steps ran.
    if (watched == qApp && event->type() == QEvent::Quit && !m_terminated)
        quitWithoutAsking();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::tellAboutRecoveredNotes()
{
    const QStringList files = RecoveryCopies::takeUntold();
    if (files.isEmpty())
        return;
    for (const QString &path : files)
        qWarning().noquote() << QStringLiteral(
                                    "Tobu: the text of a note that couldn't be saved at the last quit is in ")
                + path;
    Platform::alert(QStringLiteral("Some notes couldn\u2019t be saved when Tobu last quit."),
                    QStringLiteral("Their text was kept in these files:\n\n") + files.join(u'\n')
                        + QStringLiteral("\n\nOpen them to copy what you need back into your notes."));
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    store().flushTyping();
    store().saveNow();
    // The index is derived from the notes and catches up at the next start: a quit doesn't wait
    // for it.
    SearchIndex::setWritesStopped(true);
    SerialQueue::searchIndex().skipQueued();
    if (m_saveSessions)
        m_saveSessions();
    emit terminating();
}

// ---- Opening from outside ----

QStringList AppDelegate::openFiles(const QStringList &paths)
{
    QStringList skipped;
    for (const QString &path : paths) {
        switch (OutsidePath::kind(path)) {
        case OutsidePath::Kind::missing:
        case OutsidePath::Kind::other: skipped.append(path); break;
        case OutsidePath::Kind::folder: store().openFolder(path); break;
        case OutsidePath::Kind::file:
            // A file comes back without the other windows: its own window is what was asked for.
            leaveBackground(false);
            if (m_openFile)
                m_openFile(QDir::cleanPath(path));
            else
                m_pendingFiles.append(path);
            break;
        }
    }
    return skipped;
}

QStringList AppDelegate::handOver(const LaunchRequest &request)
{
    if (request.items.isEmpty()) {
        // A start in the background changes nothing for a copy that runs already.
        if (!request.background) {
            bool visible = false;
            for (QWidget *window : mainCapableWindows())
                visible = visible || window->isVisible();
            applicationShouldHandleReopen(visible);
            Platform::activate();
        }
        return {};
    }
    // In the order given: a link after a folder opens its note in that folder's library.
    QStringList skipped;
    for (const QString &item : request.items) {
        if (!LaunchRequest::isNoteLink(item)) {
            skipped += openFiles({item});
            continue;
        }
        leaveBackground(true);
        const QString title = *NoteLink::title(item);
        if (m_openNoteTitled)
            m_openNoteTitled(title);
        else
            m_pendingLinks.append(title);
    }
    if (!m_inBackground)
        Platform::activate();
    return skipped;
}

QStringList AppDelegate::unopenable(const LaunchRequest &request)
{
    QStringList skipped;
    for (const QString &item : request.items) {
        if (LaunchRequest::isNoteLink(item))
            continue;
        const OutsidePath::Kind kind = OutsidePath::kind(item);
        if (kind != OutsidePath::Kind::folder && kind != OutsidePath::Kind::file)
            skipped.append(item);
    }
    return skipped;
}

void AppDelegate::installWindowOpeners(std::function<void()> openMainWindow,
                                       std::function<void(const QString &)> openFile)
{
    m_openMainWindow = std::move(openMainWindow);
    m_openFile = std::move(openFile);
    const QStringList files = std::exchange(m_pendingFiles, {});
    for (const QString &file : files)
        m_openFile(QDir::cleanPath(file));
    const QStringList titles = std::exchange(m_pendingLinks, {});
    if (m_openNoteTitled) {
        for (const QString &title : titles)
            m_openNoteTitled(title);
    }
}
