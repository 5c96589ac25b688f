#pragma once

#include "formats/PluginUI.h"
#include "viewpages/ViewLooks.h"

// One card of a board on a raised surface: its title, its subtitle with a document symbol, its
// short facts, who works on it and its tags. The board adds clicks, drags and the menu.
class BoardCardView : public DSSurface
{
    Q_OBJECT
public:
    BoardCardView(const PluginUI::Board::Card &card, const WindowTheme &theme, QWidget *parent = nullptr);
    const PluginUI::Board::Card &card() const { return m_card; }

    // What a card's height depends on at one width: cards that agree on it are equally tall, so a
    // long column measures one card of each kind instead of making every card.
    static QString shapeOf(const PluginUI::Board::Card &card, int width);

private:
    PluginUI::Board::Card m_card;
};
