#pragma once

#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include "ui/WindowTheme.h"

// The pulsing frame around the place a lesson points at. It takes no clicks: the window under it
// stays usable.
class Glow : public QWidget
{
    Q_OBJECT
public:
    Glow(const WindowTheme &theme, QWidget *parent);

    // The anchor's rectangle in the parent's coordinates; the frame stands 5 pt outside it left
    // and right and 4 pt above and below.
    void setAnchor(const QRectF &anchor);
    const QRectF &anchor() const { return m_anchor; }
    void setTheme(const WindowTheme &theme);
    // Whether it pulses when shown; one that doesn't rests swollen.
    void setPulses(bool pulses) { m_pulses = pulses; }
    // From settled (0) to swollen (1); it swings between the two while shown.
    double phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    WindowTheme m_theme;
    QRectF m_anchor;
    double m_phase = 0;
    int m_swings = 0;
    bool m_pulses = true;
    QVariantAnimation m_pulse;
};
