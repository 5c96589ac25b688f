#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Application-level calls that the core may make without knowing about windows. The
// application installs the real alert, beep and activation; until then alerts go to the console.
class Platform : public QObject
{
    Q_OBJECT
public:
    using AlertPresenter = std::function<void(const QString &message, const QString &informative)>;

    static Platform &shared();

    static void setAlertPresenter(AlertPresenter presenter);
    static void setBeeper(std::function<void()> beeper);
    static void setActivator(std::function<void()> activator);

    // Main thread only.
    static void alert(const QString &message, const QString &informative);
    static void beep();
    static void activate();
    static void presentError(const QString &message);

signals:
    void didBecomeActive();
    void didResignActive();

private:
    Platform();
};
