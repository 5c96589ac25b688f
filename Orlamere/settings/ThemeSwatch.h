#pragma once

#include <QAbstractButton>
#include <optional>

#include "theme/Theme.h"

// A selectable tile with a miniature of a colour theme (sidebar, list and editor with a few lines
// of text) and its name under it. A second theme, when given, covers the lower-right half, so one
// tile can show the light and the dark choice of "Automatic" together.
class ThemeSwatch : public QAbstractButton
{
    Q_OBJECT
public:
    ThemeSwatch(const Theme &theme, const QString &label, QWidget *parent = nullptr);

    const Theme &theme() const { return m_theme; }
    const std::optional<Theme> &split() const { return m_split; }
    bool isSelected() const { return m_selected; }
    void setTheme(const Theme &theme);
    void setSplit(const std::optional<Theme> &split);
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int miniatureHeight = 58;

    // One theme's miniature in `rect`.
    static void drawMiniature(QPainter &painter, const QRectF &rect, const Theme &theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme m_theme;
    std::optional<Theme> m_split;
    bool m_selected = false;
};
