#pragma once

#include <QList>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "alarm/NotchModel.h"
#include "alarm/NotchRow.h"
#include "alarm/NotchShape.h"

// The content of the alarm panel: a black shape hanging from the top centre that is closed,
// a small band with the logo and the number of waiting reminders, or a card with the reminders'
// rows. Changes of state and of the number of reminders animate the shape (at once with reduced
// motion). The pointer over the shape is written to the model.
class NotchAlarmView : public QWidget
{
    Q_OBJECT
public:
    NotchAlarmView(NotchModel &model, NotchRow::Act act, int rowHeight, int shown, QWidget *parent = nullptr);

    // The shape as drawn now (mid-animation included), in this view's coordinates.
    QRectF shapeRect() const;
    QPainterPath shapePath() const;
    const QList<NotchRow *> &rows() const { return m_rows; }
    // The line under the rows naming how many more wait ("2 more"); empty when all are shown.
    QString moreText() const;

signals:
    void shapeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retarget(int durationMs, const QEasingCurve &curve);
    void rebuildRows();
    void layoutRows();
    void ringingChanged(bool ringing);
    void drawBell(QPainter &p, const QPointF &topCentre, bool ringing, const QColor &accent) const;
    void drawMark(QPainter &p, const QRectF &box, const QColor &accent) const;

    NotchModel &m_model;
    NotchRow::Act m_act;
    int m_rowHeight;
    int m_shown;
    QList<NotchRow *> m_rows;
    QVariantAnimation m_anim;
    QSizeF m_from, m_to, m_size;
    double m_fromRadius = 0, m_toRadius = 0, m_radius = 0;
    NotchShape m_shape;
    QTimer m_swingTimer;
    bool m_swing = false;
};
