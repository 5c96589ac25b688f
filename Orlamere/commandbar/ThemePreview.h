#pragma once

#include <QWidget>

#include "theme/Theme.h"

class QPainter;

// What a colour theme looks like before it is chosen: a round swatch at the start of a theme's
// row, and a miniature of the main window (sidebar, note list, editor) in the theme's colours.
namespace ThemePreview {

// The 16-point swatch centred in `rect`: editor background, the accent and sidebar colours as the
// two halves of a ring, a dot of the text colour, and a thin outline.
void paintDot(QPainter &p, const QRectF &rect, const Theme &theme, const QColor &outline);

} // namespace ThemePreview

class ThemePreviewCard : public QWidget
{
    Q_OBJECT
public:
    explicit ThemePreviewCard(const Theme &theme, QWidget *parent = nullptr);
    const Theme &theme() const { return m_theme; }
    void setTheme(const Theme &theme);
    QSize sizeHint() const override { return {400, height}; }

    static constexpr int height = 96;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme m_theme;
};
