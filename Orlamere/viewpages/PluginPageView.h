#pragma once

#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>

#include "agents/boards/PageContent.h"
#include "formats/PluginUI.h"
#include "ui/WindowTheme.h"

class QLabel;
class QUndoStack;

// The page shown in place of the editor: an agent view (its board, list, summary or page) or a
// plug-in's page. It loads the content, draws it by its kind, sends moves, ticks and opened notes
// on, shows a failed one in a banner at the bottom, and reloads when views change (at once) or
// agents work (after a quiet moment).
class PluginPageView : public QWidget
{
    Q_OBJECT
public:
    PluginPageView(const PluginUI::PageRef &ref, const WindowTheme &theme,
                   std::function<void(const QUuid &, int)> onOpen, std::function<void(const QString &)> onOpenView = {},
                   QWidget *parent = nullptr);
    ~PluginPageView() override;

    void setRef(const PluginUI::PageRef &ref);
    const PluginUI::PageRef &ref() const { return m_ref; }

    void load();
    void move(const PluginUI::Board::Card &card, const QString &column);
    void toggle(const PluginUI::Board::Card &card);
    void open(const PluginUI::Board::Card &card);
    void report(const std::optional<QString> &problem);
    void scheduleReload();

    const std::optional<QString> &problem() const { return m_problem; }
    QString title() const;
    QString kind() const;
    QString emptyText() const;
    int loads() const { return m_loads; }
    // Where moves, ticks and adds of agent views go as named steps: the window's, through the
    // store agents work in.
    QUndoStack *steps() const;

    static inline const QString views = PluginUI::PageRef::viewsPlugin;
    // Agents' bursts of events are folded into one reload this long after the last.
    static constexpr int reloadDelayMs = 400;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void draw();
    int scrolledTo() const;
    void scrollTo(int position);
    void placeBanner();

    PluginUI::PageRef m_ref;
    WindowTheme m_theme;
    std::function<void(const QUuid &, int)> m_onOpen;
    std::function<void(const QString &)> m_onOpenView;

    std::optional<std::variant<PluginUI::Board, PluginPageError>> m_board;
    std::optional<PageContent> m_page;
    std::optional<QString> m_problem;
    std::optional<QUuid> m_listener;
    QTimer m_pending;
    QTimer m_stepped; // a step was undone or redone
    int m_loads = 0;
    // A load after Reload Plugins keeps what the page shows until the plug-in answers: until its
    // script has run again the page isn't registered, and its title and kind would read as none.
    bool m_keepWhileAsking = false;

    QWidget *m_drawing = nullptr;
    PluginUI::PageRef m_drawnRef; // what m_drawing shows
    QLabel *m_banner = nullptr;
};
