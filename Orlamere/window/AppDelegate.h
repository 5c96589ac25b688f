#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

#include "reminders/DueReminder.h"

class QWidget;

// Wires the core's shared objects together once the application has launched, in one fixed order,
// and holds the application-wide key monitor.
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
    // The launch sequence; runs once.
    void applicationDidFinishLaunching();
    // The steps run so far, by name, in order (a record for the timing log and for tests).
    const QStringList &launchSteps() const { return m_steps; }
    bool keyMonitorInstalled() const { return m_paneKeys != nullptr; }

    // What the user is looking at: the note of the front editor and its selected text (none for an
    // empty selection, and for a locked note, whose text isn't shown).
    std::pair<std::optional<QUuid>, std::optional<QString>> frontEditorSelection() const;

    void enterBackground();

    // What the alarm panel shows at launch when "VellTestNotch" is set: one to-do and one agent's
    // question, with ids that no note change drops.
    static QList<DueReminder> sampleReminders();

    // The launch clock: started once when the application is created; the timing log measures
    // the first painted list from it.
    static void startLaunchClock();
    static double millisecondsSinceLaunch();

private:
    void step(const QString &name, const std::function<void()> &work);

    QObject *m_paneKeys = nullptr;
    QPointer<QWidget> m_mainWindow;
    QStringList m_steps;
    bool m_launched = false;
};
