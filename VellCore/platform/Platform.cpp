#include "platform/Platform.h"

#include <QGuiApplication>
#include <QtDebug>

namespace {
struct Hooks
{
    Platform::AlertPresenter alert;
    std::function<void()> beep;
    std::function<void()> activate;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}
} // namespace

Platform::Platform()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                emit didBecomeActive();
            else
                emit didResignActive();
        });
    }
}

Platform &Platform::shared()
{
    static Platform *instance = new Platform();
    return *instance;
}

void Platform::setAlertPresenter(AlertPresenter presenter)
{
    hooks().alert = std::move(presenter);
}
void Platform::setBeeper(std::function<void()> beeper)
{
    hooks().beep = std::move(beeper);
}
void Platform::setActivator(std::function<void()> activator)
{
    hooks().activate = std::move(activator);
}

void Platform::alert(const QString &message, const QString &informative)
{
    if (hooks().alert)
        hooks().alert(message, informative);
    else
        qWarning().noquote() << "Tobu:" << message << informative;
}

void Platform::beep()
{
    if (hooks().beep)
        hooks().beep();
}

void Platform::activate()
{
    if (hooks().activate)
        hooks().activate();
}

void Platform::presentError(const QString &message)
{
    alert(message, QString());
}
