#pragma once

#include <QStringList>
#include <QWidget>

#include "ui/WindowTheme.h"

// A shortcut spelled as keyboard key caps, one per key in the order pressed: the hint card, the
// nudge toast and the skills list show keys this way.
class KeyCaps : public QWidget
{
    Q_OBJECT
public:
    KeyCaps(const QStringList &keys, const WindowTheme &theme, double size = 13, QWidget *parent = nullptr);

    const QStringList &keys() const { return m_keys; }
    void setTheme(const WindowTheme &theme);
    // Each cap's face, left to right, in the widget's coordinates.
    QList<QRectF> capRects() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double spacing = 4;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont capFont() const;

    QStringList m_keys;
    WindowTheme m_theme;
    double m_size;
};
