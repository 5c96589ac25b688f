#include "CurrentEvent.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>

namespace CurrentEvent {

namespace {
Kind g_kind = Kind::none;

class Watcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            g_kind = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton ? Kind::leftMouse : Kind::otherInput;
            break;
        // A key acts on its press or its release (a button's Space): both are the keystroke.
        case QEvent::KeyPress:
        case QEvent::KeyRelease: g_kind = Kind::key; break;
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::NativeGesture: g_kind = Kind::otherInput; break;
        default: break;
        }
        return false;
    }
};
} // namespace

Kind kind()
{
    return g_kind;
}

void install()
{
    static bool installed = false;
    auto *app = QCoreApplication::instance();
    if (installed || !app)
        return;
    installed = true;
    app->installEventFilter(new Watcher(app));
    // Each turn of the event loop starts with one of these two: the input of the last turn is over.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(app->thread())) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, app, [] { g_kind = Kind::none; });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, app, [] { g_kind = Kind::none; });
    }
}

} // namespace CurrentEvent

namespace {
void installAtStart()
{
    CurrentEvent::install();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(installAtStart)
