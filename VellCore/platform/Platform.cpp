/*
 * Forwards alerts, beeps and activation to callbacks kept in one process-wide set, which the
 * static setters fill without needing a Platform object. Only the two signals, derived from Qt's
 * application state, depend on shared() having been called.
 */
#include "platform/Platform.h"

#include <QGuiApplication>
#include <QtDebug>

namespace {
struct PlatformHooks
{
    Platform::AlertPresenter alert;
    std::function<void()> beep;
    std::function<void()> activate;
};

PlatformHooks &platformHooks()
{
    static PlatformHooks h;
    return h;
}
} // namespace

Platform::Platform()
{
    // Tried once, when shared() first runs: with no QGuiApplication by then, this object never
    // hears of state changes.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Inactive, hidden and suspended all count as resigning, so going from inactive to
            // hidden emits didResignActive a second time.
            if (state == Qt::ApplicationActive)
                emit didBecomeActive();
            else
                emit didResignActive();
        });
    }
}

Platform &Platform::shared()
{
    // Never deleted, so no destructor runs during exit.
    static Platform *instance = new Platform();
    return *instance;
}

void Platform::setAlertPresenter(AlertPresenter presenter)
{
    platformHooks().alert = std::move(presenter);
}
void Platform::setBeeper(std::function<void()> beeper)
{
    platformHooks().beep = std::move(beeper);
}
void Platform::setActivator(std::function<void()> activator)
{
    platformHooks().activate = std::move(activator);
}

void Platform::alert(const QString &message, const QString &informative)
{
    if (platformHooks().alert)
        platformHooks().alert(message, informative);
    else
        qWarning().noquote() << "Tobu:" << message << informative;
}

void Platform::beep()
{
    // Calling an empty std::function would throw, so an unset beeper means silence.
    if (platformHooks().beep)
        platformHooks().beep();
}

void Platform::activate()
{
    if (platformHooks().activate)
        platformHooks().activate();
}

void Platform::presentError(const QString &message)
{
    alert(message, QString());
}
