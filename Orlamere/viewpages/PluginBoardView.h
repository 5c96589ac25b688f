#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "formats/PluginUI.h"
#include "ui/WindowTheme.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;

// A board drawn as columns of cards under a header with the open count, person chips and a
// filter. A card opens with a click and moves by drag and drop or its "Move to" menu; the view
// changes nothing itself: it hands moves and opens to its creator, which gives it a new board.
class PluginBoardView : public QWidget
{
    Q_OBJECT
public:
    using Card = PluginUI::Board::Card;

    PluginBoardView(const QString &title, const PluginUI::Board &board, const WindowTheme &theme,
                    std::function<void(const Card &, const QString &)> onMove, std::function<void(const Card &)> onOpen,
                    bool scrolls = true, const QString &empty = QStringLiteral("Nothing here right now."),
                    QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    const QString &emptyText() const { return m_empty; }

    // A reloaded board; the filters and the person chip stay.
    void setBoard(const PluginUI::Board &board);
    const PluginUI::Board &board() const { return m_board; }

    // The filter state, for the header's chips and field.
    void setSearch(const QString &text);
    void toggleAssignee(const QString &name);
    const std::optional<QString> &assignee() const { return m_assignee; }
    const std::optional<QString> &target() const { return m_target; }

    // What drops and drags do, as the columns report them.
    bool drop(const QStringList &texts, const PluginUI::Board::Column &column);
    void targetChanged(bool entered, const PluginUI::Board::Column &column);
    void fillCardMenu(class QMenu &menu, const Card &card);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void rebuildColumns();
    void updateColumns();
    bool compact() const;

    QString m_title;
    PluginUI::Board m_board;
    WindowTheme m_theme;
    std::function<void(const Card &, const QString &)> m_onMove;
    std::function<void(const Card &)> m_onOpen;
    bool m_scrolls;
    QString m_empty;

    QString m_search;
    std::optional<QString> m_assignee;
    std::optional<QString> m_target;

    bool m_builtCompact = false;
    QLabel *m_count = nullptr;
    QLineEdit *m_filter = nullptr;
    QWidget *m_content = nullptr;
    QList<QWidget *> m_columns;
};
