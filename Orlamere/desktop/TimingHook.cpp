#include "desktop/TimingHook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "platform/CorePerf.h"
#include "platform/TimingFile.h"

namespace {

QObject *&hook()
{
    static QObject *installed = nullptr;
    return installed;
}

// The kind a top-level window was given as its object name; Qt names the window handle of a
// widget after the widget, with "Window" after it.
QString kind(const QWindow *window)
{
    if (!window)
        return QStringLiteral("nil");
    QString name = window->objectName();
    if (name.endsWith(QStringLiteral("Window")))
        name.chop(6);
    return name;
}

class Trace : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        TimingHook::trace(watched, event);
        return false;
    }
};

} // namespace

void TimingHook::install()
{
    if (hook() || !TimingFile::isEnabled() || !qApp)
        return;
    CorePerf::setLog(&TimingFile::append);
    hook() = new Trace(qApp);
    qApp->installEventFilter(hook());
}

bool TimingHook::isInstalled()
{
    return hook() != nullptr;
}

void TimingHook::trace(QObject *target, QEvent *event)
{
    // Input reaches the window first and then its widgets: counting it at the window counts it once.
    auto *window = qobject_cast<QWindow *>(target);
    if (!window)
        return;
    if (event->type() == QEvent::KeyPress) {
        TimingFile::recordInteraction(QStringLiteral("key ")
                                      + QString::number(static_cast<QKeyEvent *>(event)->nativeScanCode()));
        return;
    }
    if (event->type() != QEvent::MouseButtonPress)
        return;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return;
    TimingFile::recordInteraction(QStringLiteral("click"));
    const QPointF at = mouse->position();
    TimingFile::append(QStringLiteral("  mouseDown at ") + QString::number(qint64(at.x())) + QLatin1Char(',')
                       + QString::number(qint64(at.y())) + QStringLiteral(" window=") + kind(window)
                       + QStringLiteral(" key=") + kind(QGuiApplication::focusWindow()));
}
