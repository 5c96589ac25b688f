/*
 * Shows the views pinned to one target as a stack of collapsible blocks. load() fetches the views
 * and works out their metrics and boards into members, then draw() discards the blocks and builds
 * new ones with block() from those members. Collapsing or changing the theme therefore only needs
 * draw(). Change signals from AgentViews load at once, while agent events, heard only between show
 * and hide, go through a restarting timer so that a burst ends in a single load. Collapsed ids are
 * kept apart from the loaded data and so survive reloads.
 */
#include "viewpages/PinnedViews.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "agents/boards/AgentViews.h"
#include "agents/boards/BoardFigures.h"
#include "agents/boards/views/DSAdaptive.h"
#include "agents/records/AgentEvents.h"
#include "agentviews/AgentAvatar.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"
#include "viewpages/ShownPage.h"
#include "viewpages/ViewLooks.h"

using namespace ViewLooks;

namespace {

// Lays the tiles side by side in a frameless scroll area without scroll bars, so a long row keeps
// its tiles' widths and can't force the page wider. The tiles must be finished when they come in,
// since the row's height is read once from their size hints.
QWidget *tileRow(const QList<QWidget *> &tiles)
{
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget *t : tiles)
        row->addWidget(t, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);
    scroll->setFixedHeight(inner->sizeHint().height());
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns on background filling for its widget, so this has to come
    // after it; otherwise the row would paint over the block's tint.
    inner->setAutoFillBackground(false);
    return scroll;
}

// The value colour of a pinned metric: the text colour stands for the accent.
QColor valueColor(DS::Tone tone, const WindowTheme &theme)
{
    return tone == DS::Tone::accent ? theme.text : toneColor(tone, theme);
}

} // namespace

PinnedViews::PinnedViews(const QString &target, const WindowTheme &theme,
                         std::function<void(const QString &)> onOpenView, QWidget *parent)
    : QWidget(parent)
    , m_target(target)
    , m_theme(theme)
    , m_onOpenView(std::move(onOpenView))
{
    setObjectName(QStringLiteral("pinnedViews"));
    // An empty callback is replaced here, so "Open" leads to the view's own page when the owner
    // supplies nothing.
    if (!m_onOpenView)
        m_onOpenView = [](const QString &id) {
            ShownPage::shared().setPage(ShownPage::view(id));
        };
    DSAdaptive::apply(this);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    m_pending.setSingleShot(true);
    m_pending.setInterval(reloadDelayMs);
    connect(&m_pending, &QTimer::timeout, this, &PinnedViews::load);
    connect(&AgentViews::notifier(), &AgentViews::Notifier::didChange, this, &PinnedViews::load);
    connect(&AgentViews::notifier(), &AgentViews::Notifier::listChanged, this, &PinnedViews::load);
    load();
}

// A widget destroyed while still listening must take its entry out of the shared listener table,
// which would otherwise keep it.
PinnedViews::~PinnedViews()
{
    if (m_listener)
        AgentEvents::listeners().remove(*m_listener);
}

QString PinnedViews::targetOf(const QUuid &note)
{
    // Gives 36 characters in upper case without braces. Targets are plain strings, so the same id
    // spelled in lower case would not compare equal.
    return note.toString(QUuid::WithoutBraces).toUpper();
}

void PinnedViews::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    draw();
}

void PinnedViews::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A second show without a hide between must not register twice, as m_listener can remove only
    // one entry.
    if (m_listener)
        return;
    load();
    m_listener = QUuid::createUuid();
    // The callback checks a QPointer, so a call arriving once the widget is gone does nothing.
    QPointer<PinnedViews> self(this);
    AgentEvents::listeners().insert(*m_listener, [self](const AgentEvents::Event &) {
        if (self)
            self->scheduleReload();
    });
}

void PinnedViews::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding ends only the agent events: a load already pending still runs, and the AgentViews
    // signals stay connected.
    if (m_listener)
        AgentEvents::listeners().remove(*m_listener);
    m_listener.reset();
}

void PinnedViews::scheduleReload()
{
    // Starting a running timer begins its 600 ms again, so events at 0, 200 and 500 ms lead to one
    // load at 1100 ms. Events that keep coming closer together than that keep putting the load
    // off.
    m_pending.start();
}

void PinnedViews::load()
{
    ++m_loads;
    m_views = m_target.isEmpty() ? QList<AgentViews::Stored>() : AgentViews::pinned(m_target);
    // Results are gathered by view id in fresh tables and then assigned whole, so nothing worked
    // out for a view that has since been unpinned lingers.
    QHash<QString, PluginUI::Board> boards;
    QHash<QString, QList<PageContent::Metric>> metrics;
    for (const AgentViews::Stored &stored : std::as_const(m_views)) {
        const ViewSpec &view = stored.view;
        // One that fails the gate is never worked out: its block says why instead.
        if (stored.problem)
            continue;
        // Only the metrics of a page are shown here, so only they are worked out.
        if (view.kind == u"page") {
            metrics.insert(view.id, AgentViews::metrics(view));
        } else if (view.source) {
            if (const auto board = AgentViews::board(view.source->todos, view.groupBy))
                boards.insert(view.id, *board);
        }
    }
    m_boards = boards;
    m_metrics = metrics;
    draw();
}

void PinnedViews::toggleCollapsed(const QString &id)
{
    // remove() reports whether the id was present, so one call serves as test and change: a
    // collapsed id is taken out, and one that wasn't there goes in.
    if (!m_collapsed.remove(id))
        m_collapsed.insert(id);
    draw();
}

QString PinnedViews::unpinTitle() const
{
    return m_target == AgentViews::today ? tr("Unpin from Today") : tr("Unpin from This Note");
}

void PinnedViews::draw()
{
    // A layout item doesn't own its widget, so the two are disposed of separately. Widgets are
    // hidden at once but deleted later because draw() may run inside a click on a block's own
    // chevron; deleting that button right away would destroy it while it is still emitting.
    while (QLayoutItem *item = m_stack->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const AgentViews::Stored &stored : std::as_const(m_views))
        m_stack->addWidget(block(stored));
}

QWidget *PinnedViews::block(const AgentViews::Stored &stored)
{
    const ViewSpec &view = stored.view;
    const bool expanded = !m_collapsed.contains(view.id);
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("pinned:") + view.id);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, WindowTheme::faded(m_theme.codeBG, 0.35));
    pal.setColor(QPalette::WindowText, m_theme.text);
    w->setPalette(pal);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(16, 10, 16, 10);
    v->setSpacing(8);

    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    auto *chevron = new QToolButton;
    chevron->setObjectName(QStringLiteral("collapse"));
    chevron->setAutoRaise(true);
    chevron->setIcon(Icons::icon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                 m_theme.secondary, 10));
    chevron->setFixedWidth(16);
    // The id is captured by value, because the next load replaces m_views and the stored view
    // along with it.
    connect(chevron, &QToolButton::clicked, this, [this, id = view.id] { toggleCollapsed(id); });
    head->addWidget(chevron);
    head->addWidget(symbol(AgentViews::icon(view), m_theme.accent, 11));
    head->addWidget(label(view.title, 12.5, m_theme.text, QFont::DemiBold));
    if (view.createdBy) {
        auto *avatar = new AgentAvatar(view.createdBy->agent, 13);
        const ViewSpec::Maker &m = *view.createdBy;
        // With a session the tip reads "Made by S (A)" for session S and agent A; without one it
        // names the agent alone.
        avatar->setToolTip(tr("Made by ") + (m.session ? *m.session + QStringLiteral(" (") + m.agent + u')' : m.agent));
        head->addWidget(avatar);
    }
    head->addStretch(1);
    auto *open = new QToolButton;
    open->setObjectName(QStringLiteral("open"));
    open->setAutoRaise(true);
    open->setText(tr("Open"));
    open->setFont(uiFont(11.5));
    connect(open, &QToolButton::clicked, this, [this, id = view.id] {
        if (m_onOpenView)
            m_onOpenView(id);
    });
    head->addWidget(open);
    auto *more = new QToolButton;
    more->setObjectName(QStringLiteral("menu"));
    more->setAutoRaise(true);
    more->setIcon(Icons::icon(QStringLiteral("ellipsis"), m_theme.secondary, 12));
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
    auto *menu = new QMenu(more);
    // A refused unpin says nothing: the next load shows the store's state.
    connect(menu->addAction(unpinTitle()), &QAction::triggered, this,
            [id = view.id, target = m_target] { (void)AgentViews::pin(id, target, false); });
    more->setMenu(menu);
    head->addWidget(more);
    v->addLayout(head);

    if (expanded && stored.problem) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(symbol(QStringLiteral("exclamationmark.triangle"), m_theme.secondary, 11), 0, Qt::AlignTop);
        auto *why = label(tr("Can\u2019t be shown: ") + *stored.problem, 11.5, m_theme.secondary);
        why->setObjectName(QStringLiteral("problem"));
        why->setWordWrap(true);
        row->addWidget(why, 1);
        v->addLayout(row);
    } else if (expanded) {
        // value() returns an empty list for a view without an entry, so boards, and pages without
        // metrics, add no row here.
        if (const auto metrics = m_metrics.value(view.id); !metrics.isEmpty()) {
            QList<QWidget *> tiles;
            for (const PageContent::Metric &m : metrics) {
                auto *tile = new DSSurface(m_theme, 8);
                tile->setFixedWidth(170);
                auto *tv = new QVBoxLayout(tile);
                tv->setContentsMargins(tile->padding());
                tv->setSpacing(4);
                auto *row = new QHBoxLayout;
                row->addWidget(label(m.label, 12, m_theme.secondary, QFont::Medium), 1);
                auto *value = label(m.value, 13, valueColor(m.tone, m_theme), QFont::DemiBold);
                value->setObjectName(QStringLiteral("value"));
                row->addWidget(value);
                tv->addLayout(row);
                if (m.progress)
                    tv->addWidget(new DSProgress(m_theme, m.progress->done, m.progress->total, m.tone));
                tiles.append(tile);
            }
            v->addWidget(tileRow(tiles));
        }
        // load() enters a view in one table or the other, so a block has metric tiles or board
        // tiles, not both.
        if (const auto board = m_boards.constFind(view.id); board != m_boards.constEnd()) {
            QList<QWidget *> tiles;
            for (const PluginUI::Board::Column &column : board->columns) {
                const BoardFigures::Tile t = BoardFigures::tile(*board, column, 1);
                DSTileSpec spec;
                spec.header = {column.title, ViewLooks::columnSymbol(column),
                               column.agent, DS::Tone::named(column.tint),
                               std::nullopt, DS::TextStyle::label};
                spec.metric = t.open.size();
                spec.done = t.done;
                spec.total = t.total;
                spec.items = t.items;
                spec.lines = 1;
                spec.compact = true;
                DSSurface *tile = makeTile(m_theme, spec);
                tile->setObjectName(QStringLiteral("tile:") + column.id);
                tile->setFixedWidth(200);
                tiles.append(tile);
            }
            v->addWidget(tileRow(tiles));
        }
    }
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(m_theme.separator.name(QColor::HexArgb)));
    // The line sits in an outer widget below the tinted one, so the block's margins of 16 don't
    // indent it and it runs the full width.
    auto *outer = new QWidget;
    auto *ov = new QVBoxLayout(outer);
    ov->setContentsMargins(0, 0, 0, 0);
    ov->setSpacing(0);
    ov->addWidget(w);
    ov->addWidget(line);
    outer->setObjectName(QStringLiteral("block:") + view.id);
    return outer;
}
