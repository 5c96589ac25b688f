#pragma once

#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "agents/boards/AgentViews.h"
#include "agents/boards/PageContent.h"
#include "formats/ViewSpec.h"
#include "ui/WindowTheme.h"

class QVBoxLayout;

// The agent views pinned to a note or to the to-do overview ("today"), as collapsible blocks:
// a header row (kind, title, maker, "Open", unpin) over a row of small tiles, the metrics of a
// page or one compact tile per column of a board; a view that fails the gate shows why in their
// place. Reloads when its target or the views change, and a quiet moment after agents work.
class PinnedViews : public QWidget
{
    Q_OBJECT
public:
    PinnedViews(const QString &target, const WindowTheme &theme, std::function<void(const QString &)> onOpenView = {},
                QWidget *parent = nullptr);
    ~PinnedViews() override;

    static QString targetOf(const QUuid &note);
    const QString &target() const { return m_target; }
    void setTheme(const WindowTheme &theme);

    void load();
    void scheduleReload();
    void toggleCollapsed(const QString &id);

    const QList<AgentViews::Stored> &views() const { return m_views; }
    bool isCollapsed(const QString &id) const { return m_collapsed.contains(id); }
    QString unpinTitle() const;
    int loads() const { return m_loads; }

    static constexpr int reloadDelayMs = 600;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void draw();
    QWidget *block(const AgentViews::Stored &stored);

    QString m_target;
    WindowTheme m_theme;
    std::function<void(const QString &)> m_onOpenView;
    QList<AgentViews::Stored> m_views;
    QHash<QString, PluginUI::Board> m_boards;
    QHash<QString, QList<PageContent::Metric>> m_metrics;
    QSet<QString> m_collapsed;
    QTimer m_pending;
    std::optional<QUuid> m_listener;
    int m_loads = 0;
    QVBoxLayout *m_stack = nullptr;
};
