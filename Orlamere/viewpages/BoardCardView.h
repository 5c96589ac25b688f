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

private:
    PluginUI::Board::Card m_card;
};
