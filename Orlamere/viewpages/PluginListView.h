#pragma once

#include <QWidget>
#include <functional>

#include "formats/PluginUI.h"
#include "ui/WindowTheme.h"

// A board drawn as a checklist: a section per column that has cards, a row per card with a tick
// box, its texts, its facts and its people, made as it comes on screen. Embedded, it is the
// sections alone, for a page that scrolls around it.
class PluginListView : public QWidget
{
    Q_OBJECT
public:
    using Card = PluginUI::Board::Card;
    PluginListView(const QString &title, const PluginUI::Board &board, const WindowTheme &theme,
                   std::function<void(const Card &)> onToggle, std::function<void(const Card &)> onOpen,
                   bool embedded = false, bool compact = false, QWidget *parent = nullptr);
};

// A board drawn as summary tiles, one per column: open and done counts, the first open titles
// and the agents involved. Only the rows of tiles on screen are made.
class PluginSummaryView : public QWidget
{
    Q_OBJECT
public:
    using Card = PluginUI::Board::Card;
    PluginSummaryView(const QString &title, const PluginUI::Board &board, const WindowTheme &theme,
                      std::function<void(const Card &)> onOpen, bool embedded = false, bool compact = false,
                      QWidget *parent = nullptr);
};
