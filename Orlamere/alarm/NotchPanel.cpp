/*
 * Hosts the alarm view in a frameless window that refuses focus, and cuts that window to the
 * view's shape. Each `shapeChanged` of the view recomputes the mask; `place` also does so itself,
 * after sizing and before showing.
 */
#include "NotchPanel.h"

#include <QRegion>

#include "alarm/NotchAlarm.h"

NotchPanel::NotchPanel(NotchModel &model, NotchRow::Act act, QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setWindowTitle(QStringLiteral("Reminders"));
    m_view = new NotchAlarmView(model, std::move(act), NotchAlarm::rowHeight, NotchAlarm::shown, this);
    connect(m_view, &NotchAlarmView::shapeChanged, this, &NotchPanel::reshape);
}

void NotchPanel::place(const QRect &frame)
{
    setFixedSize(frame.size());
    m_view->setGeometry(rect());
    move(frame.topLeft());
    reshape();
    show();
    raise();
}

void NotchPanel::reshape()
{
    // Without a compositor the clear parts would paint black: the window is cut to the shape.
    const QRegion region(m_view->shapePath().toFillPolygon().toPolygon());
    // Qt takes an empty region as no mask at all, which would uncover the whole window, so a
    // closed shape leaves one pixel instead.
    if (region.isEmpty())
        setMask(QRegion(0, 0, 1, 1));
    else
        setMask(region);
}
