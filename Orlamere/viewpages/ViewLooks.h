#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "agents/boards/DS.h"
#include "formats/PluginUI.h"
#include "ui/WindowTheme.h"

class QLineEdit;
class QPainter;

// The design system's pieces as widgets: surfaces, headers, pills, chips, progress bars, tiles,
// empty lines, avatars and the markers of who works on a card. Each draws from the theme it is
// given; only a surface keeps state (whether the pointer is over it).
namespace ViewLooks {

QColor toneColor(DS::Tone tone, const WindowTheme &theme);
// A text style's font in the window's unit, where one point is one device-independent pixel.
QFont dsFont(DS::TextStyle style);
// A label in the system font at `points`, coloured, on one line unless told otherwise.
QLabel *label(const QString &text, qreal points, const QColor &color, QFont::Weight weight = QFont::Normal,
              QWidget *parent = nullptr);
QLabel *symbol(const QString &name, const QColor &color, int points, QWidget *parent = nullptr);
// A column's symbol: its own when the icon set draws it, else "circle", as for a column without one.
QString columnSymbol(const PluginUI::Board::Column &column);

} // namespace ViewLooks

// A card surface: rounded, filled, outlined, hovering.
class DSSurface : public QWidget
{
    Q_OBJECT
public:
    DSSurface(const WindowTheme &theme, double padding = 12, bool raised = false, QWidget *parent = nullptr);
    bool hovered() const { return m_hover; }
    // The inner padding, for the layout that fills the surface (the widget keeps no margins of its
    // own, which would add to the layout's).
    QMargins padding() const { return m_padding; }

    // How far a raised surface's shadow reaches beyond it, and the shadow of a card at `card`.
    static QMargins shadowMargins();
    static void paintShadow(QPainter &p, const QRectF &card, bool hover);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void shadeChanged();

    WindowTheme m_theme;
    QMargins m_padding;
    bool m_raised;
    bool m_hover = false;
};

// A round mark for a person or agent: the agent's icon for a known brand, else the first letter
// on the name's colour.
class BoardAvatar : public QWidget
{
    Q_OBJECT
public:
    BoardAvatar(const QString &name, int size, QWidget *parent = nullptr);
    static QString letter(const QString &name);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    int m_size;
};

class DSPill : public QLabel
{
    Q_OBJECT
public:
    DSPill(const WindowTheme &theme, const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    WindowTheme m_theme;
};

class DSChip : public QPushButton
{
    Q_OBJECT
public:
    DSChip(const WindowTheme &theme, const QString &label, const std::optional<QString> &avatar, bool selected,
           QWidget *parent = nullptr);
    bool selected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    WindowTheme m_theme;
    bool m_selected;
};

class DSProgress : public QWidget
{
    Q_OBJECT
public:
    DSProgress(const WindowTheme &theme, qint64 done, qint64 total, DS::Tone tone = DS::Tone::accent,
               QWidget *parent = nullptr);
    // The fill's width in a bar `width` wide: not clamped, none for no total.
    static double fillWidth(double width, qint64 done, qint64 total);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    WindowTheme m_theme;
    qint64 m_done, m_total;
    DS::Tone m_tone;
};

// A section header, also a tile's head row.
struct DSHeaderSpec
{
    QString title;
    std::optional<QString> icon;
    std::optional<QString> agent;
    DS::Tone tone = DS::Tone::accent;
    std::optional<qint64> count;
    DS::TextStyle style = DS::TextStyle::heading;
};
QWidget *makeHeader(const WindowTheme &theme, const DSHeaderSpec &spec, QWidget *parent = nullptr);

struct DSTileSpec
{
    DSHeaderSpec header;
    QWidget *trailing = nullptr;
    qint64 metric = 0;
    QString metricLabel = QStringLiteral("open");
    std::optional<QString> secondary;
    qint64 done = 0;
    qint64 total = 0;
    QStringList items;
    int lines = 3;
    bool compact = false;
    std::function<void(int)> onItem;
};
DSSurface *makeTile(const WindowTheme &theme, const DSTileSpec &spec, QWidget *parent = nullptr);

QWidget *makeEmpty(const WindowTheme &theme, const QString &text, QWidget *parent = nullptr);

// Who works on a card: session and assignee, the agents, or the assignee; nothing otherwise.
QWidget *makePeople(const PluginUI::Board::Card &card, const WindowTheme &theme, int size, QWidget *parent = nullptr);

// Overlapping agent avatars with an overflow count and a tooltip of who did what.
class AgentStack : public QWidget
{
    Q_OBJECT
public:
    AgentStack(const QList<PluginUI::Board::AgentRef> &agents, const std::optional<QString> &assignee, int size,
               QWidget *parent = nullptr);
};

// Tiles in rows: as many per row as fit at their minimum width, the row's width shared among
// them up to their maximum, rows `spacing` apart. Lays itself out again at every width.
class TileGrid : public QWidget
{
    Q_OBJECT
public:
    TileGrid(QList<QWidget *> tiles, double minimum, double maximum, double spacing = 12, QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    int place(int width, bool apply) const;

    QList<QWidget *> m_tiles;
    double m_minimum, m_maximum, m_spacing;
};

// The filter field of a page header: a magnifier and a borderless line.
QLineEdit *makeFilterField(const WindowTheme &theme, bool compact, QWidget *parent = nullptr);
// A page header: the title, a count, and the controls beside it (wide) or below it (compact).
QWidget *makePageHeader(const WindowTheme &theme, const QString &title, const std::optional<QString> &count,
                        QWidget *controls, bool compact, QWidget *parent = nullptr);
