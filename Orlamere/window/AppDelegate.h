#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

#include "reminders/DueReminder.h"

class QWidget;
class NoteStore;
class NotchAlarm;
class PostItWindows;
class BackgroundTray;
struct LaunchRequest;

// Wires the core's shared objects together once the application has launched, in one fixed order,
// and holds the application-wide state of the shell: background mode, quitting, and the hooks
// through which files and links from outside reach the windows.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // True when the process was started with the argument "-VellBackground"; read once.
    static bool launchedInBackground();
    // For tests: decides whether the arguments ask for background mode.
    static bool argumentsAskForBackground(const QStringList &arguments);

    void setMainWindow(QWidget *window) { m_mainWindow = window; }
    // The store saved at quitting, which the post-its and the alarm show; the application gives
    // its own (a test another) before anything else runs.
    void setStore(NoteStore *store) { m_store = store; }
    // The post-it windows over the store, made at their first use. They stay for the rest of the
    // process, as the hot key that opens a new one does.
    PostItWindows &postIts();
    // The launch sequence; runs once.
    void applicationDidFinishLaunching();
    // The steps run so far, by name, in order (a record for the timing log and for tests).
    const QStringList &launchSteps() const { return m_steps; }
    bool keyMonitorInstalled() const;

    // What the user is looking at: the note of the front editor and its selected text (none for an
    // empty selection, and for a locked note, whose text isn't shown).
    std::pair<std::optional<QUuid>, std::optional<QString>> frontEditorSelection() const;

    // ---- Background mode, reopening and termination ----
    // Without windows the application keeps running while agents work, checks every minute and
    // quits once no agent session has been seen for a quarter of an hour.
    static constexpr int backgroundCheckMs = 60'000;
    static constexpr double backgroundQuitAfterSeconds = 900.0;

    bool inBackground() const { return m_inBackground; }
    const QTimer *backgroundTimer() const { return m_backgroundTimer.get(); }
    void enterBackground();
    void leaveBackground(bool showWindow);
    void backgroundTick();

    // The last window was closed: background mode while agent sessions are live, else quit.
    // Answers whether the application quits.
    bool applicationShouldTerminateAfterLastWindowClosed();
    // The application was started again while it runs.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationWillUnhide();
    // Saves the notes and records the agent sessions; runs once, whatever ends the process.
    void applicationWillTerminate();
    // A quit nobody can be asked about (a termination signal, the session ending): what can be
    // written is, and the text of what can't goes to recovery copies, never dropped.
    void quitWithoutAsking();
    // Follows the desktop session: its request to commit data saves the notes, and its end quits
    // without asking.
    void watchSessionEnd();
    // Names, once, the recovery copies earlier quits kept (console and an alert).
    static void tellAboutRecoveredNotes();

    // The Quit command. Saves first; when edits can't be written, asks before they are given up.
    // Answers whether the application is quitting.
    bool requestQuit();
    enum class UnsavedAnswer { tryAgain, quitAnyway, cancel };
    // The question asked then, with the titles of the notes that couldn't be written; the real one
    // is an alert over the front window.
    using UnsavedQuestion = std::function<UnsavedAnswer(const QStringList &titles)>;
    void setUnsavedQuestion(UnsavedQuestion question) { m_unsavedQuestion = std::move(question); }

    // The live agent sessions: whether any is live, and how they are kept for the next launch.
    void setAgentSessions(std::function<bool()> live, std::function<void()> saveForRestart);

    // ---- Opening files, folders and links from outside ----
    // Folders become the library, files open in reader windows, in order. Answers the paths that
    // name neither a folder nor a regular file, which are skipped.
    QStringList openFiles(const QStringList &paths);
    // A request of a later start (or of this one's command line): links, files and folders, or a
    // plain reopen when it names nothing. Answers the items it skipped.
    QStringList handOver(const LaunchRequest &request);
    // The items of a request that name neither a note link, a folder nor a regular file.
    static QStringList unopenable(const LaunchRequest &request);

    // Installed once the main window's content is shown; files that came before wait for them.
    void installWindowOpeners(std::function<void()> openMainWindow, std::function<void(const QString &)> openFile);
    // Opens the note with a title, for "vell-note:" links.
    void setOpenNoteTitled(std::function<void(const QString &)> open) { m_openNoteTitled = std::move(open); }
    const QStringList &pendingFiles() const { return m_pendingFiles; }

    // What the alarm panel shows at launch when "VellTestNotch" is set: one to-do and one agent's
    // question, with ids that no note change drops.
    static QList<DueReminder> sampleReminders();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void backgroundChanged(bool inBackground);
    // The application is about to end; the notes are saved.
    void terminating();

private:
    void step(const QString &name, const std::function<void()> &work);
    NoteStore &store() const;
    // The alarm panel over the store, made when the first reminder is due.
    NotchAlarm &alarm();
    bool sessionsLive() const { return m_sessionsLive && m_sessionsLive(); }
    // Writes pending edits; true when nothing is left unwritten.
    bool saveAll();
    void terminate();
    QList<QWidget *> mainCapableWindows() const;

    QPointer<QWidget> m_mainWindow;
    NoteStore *m_store = nullptr;
    PostItWindows *m_postIts = nullptr;
    NotchAlarm *m_alarm = nullptr;
    QStringList m_steps;
    bool m_launched = false;

    bool m_inBackground = false;
    std::unique_ptr<QTimer> m_backgroundTimer;
    std::optional<qint64> m_sessionsLastSeen; // ms since the epoch
    std::unique_ptr<BackgroundTray> m_tray;
    bool m_terminated = false;
    bool m_askingToQuit = false;
    std::function<bool()> m_sessionsLive;
    std::function<void()> m_saveSessions;
    UnsavedQuestion m_unsavedQuestion;

    std::function<void()> m_openMainWindow;
    std::function<void(const QString &)> m_openFile;
    std::function<void(const QString &)> m_openNoteTitled;
    QStringList m_pendingFiles;
    QStringList m_pendingLinks;
};
