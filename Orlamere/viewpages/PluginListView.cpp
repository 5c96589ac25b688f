#include "viewpages/PluginListView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "agents/BoardFigures.h"
#include "ui/Icons.h"
#include "viewpages/ViewLooks.h"

using namespace ViewLooks;

namespace {

using Card = PluginUI::Board::Card;

class ListRow : public QWidget
{
public:
    ListRow(const Card &card, const WindowTheme &theme, std::function<void(const Card &)> onToggle,
            std::function<void(const Card &)> onOpen)
        : m_card(card)
        , m_open(std::move(onOpen))
    {
        setObjectName(QStringLiteral("row:") + card.id);
        setCursor(Qt::PointingHandCursor);
        const bool done = BoardFigures::isDone(card);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(10);
        auto *box = new QToolButton;
        box->setObjectName(QStringLiteral("tick"));
        box->setAutoRaise(true);
        box->setIcon(Icons::icon(done ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                 done ? theme.accent : theme.secondary, 14));
        box->setAccessibleName(done ? tr("Untick") : tr("Tick off"));
        QObject::connect(box, &QToolButton::clicked, this, [card, onToggle] {
            if (onToggle)
                onToggle(card);
        });
        row->addWidget(box);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = label(card.title, 13, done ? theme.secondary : theme.text);
        title->setObjectName(QStringLiteral("title"));
        // A long title wraps inside the page's width instead of widening the page.
        title->setWordWrap(true);
        if (done) {
            QFont f = title->font();
            f.setStrikeOut(true);
            title->setFont(f);
        }
        texts->addWidget(title);
        if (card.subtitle) {
            auto *subtitle = label(*card.subtitle, 11.5, theme.secondary);
            subtitle->setMinimumWidth(1); // one line, cut at the row's width
            texts->addWidget(subtitle);
        }
        row->addLayout(texts, 1);
        for (const QString &m : card.meta.value_or(QStringList()))
            row->addWidget(new DSPill(theme, m));
        if (QWidget *people = makePeople(card, theme, 15))
            row->addWidget(people);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_open)
            m_open(m_card);
    }

private:
    Card m_card;
    std::function<void(const Card &)> m_open;
};

// Wraps the page in the scrolling, padded, backgrounded form of a full window.
QWidget *pageOf(QWidget *owner, QWidget *inner, const WindowTheme &theme, int horizontal, int vertical, int maxWidth)
{
    auto *scroll = new QScrollArea(owner);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget;
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(horizontal, vertical, horizontal, vertical);
    if (maxWidth > 0) {
        inner->setMaximumWidth(maxWidth);
        h->addStretch(1);
        h->addWidget(inner, 1000);
        h->addStretch(1);
    } else {
        h->addWidget(inner);
    }
    QPalette p = holder->palette();
    p.setColor(QPalette::Window, theme.editorBG);
    p.setColor(QPalette::WindowText, theme.text);
    holder->setPalette(p);
    holder->setAutoFillBackground(true);
    scroll->setWidget(holder);
    return scroll;
}

QWidget *titled(const QString &title, QWidget *body, int spacing)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    auto *t = new QLabel(title);
    t->setTextFormat(Qt::PlainText);
    t->setFont(dsFont(DS::TextStyle::title));
    v->addWidget(t);
    v->addWidget(body);
    v->addStretch(1);
    return w;
}

} // namespace

PluginListView::PluginListView(const QString &title, const PluginUI::Board &board, const WindowTheme &theme,
                               std::function<void(const Card &)> onToggle, std::function<void(const Card &)> onOpen,
                               bool embedded, bool compact, QWidget *parent)
    : QWidget(parent)
{
    auto *sections = new QWidget;
    auto *stack = new QVBoxLayout(sections);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    for (const PluginUI::Board::Column &column : board.columns) {
        const QList<Card> cards = BoardFigures::cardsOf(board.cards, column.id);
        if (cards.isEmpty())
            continue;
        auto *section = new QWidget;
        section->setObjectName(QStringLiteral("section:") + column.id);
        auto *v = new QVBoxLayout(section);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        QWidget *head = makeHeader(theme,
                                   {column.title, column.icon.value_or(QStringLiteral("circle")), column.agent,
                                    DS::Tone::named(column.tint), cards.size(), DS::TextStyle::heading});
        head->setContentsMargins(0, 0, 0, 4);
        v->addWidget(head);
        auto *line = new QWidget;
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background:%1;").arg(theme.separator.name(QColor::HexArgb)));
        v->addWidget(line);
        for (const Card &card : cards)
            v->addWidget(new ListRow(card, theme, onToggle, onOpen));
        stack->addWidget(section);
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(sections);
        return;
    }
    outer->addWidget(pageOf(this, titled(title, sections, 18), theme, compact ? 16 : 28, compact ? 12 : 24, 760));
}

PluginSummaryView::PluginSummaryView(const QString &title, const PluginUI::Board &board, const WindowTheme &theme,
                                     std::function<void(const Card &)> onOpen, bool embedded, bool compact,
                                     QWidget *parent)
    : QWidget(parent)
{
    QList<QWidget *> tiles;
    for (const PluginUI::Board::Column &column : board.columns) {
        const BoardFigures::Tile t = BoardFigures::tile(board, column, 3);
        DSTileSpec spec;
        spec.header = {column.title, column.icon.value_or(QStringLiteral("circle")),
                       column.agent, DS::Tone::named(column.tint),
                       std::nullopt, DS::TextStyle::heading};
        if (!t.agents.isEmpty())
            spec.trailing = new AgentStack(t.agents, std::nullopt, 16);
        spec.metric = t.open.size();
        spec.secondary = t.secondary;
        spec.done = t.done;
        spec.total = t.total;
        spec.items = t.items;
        spec.onItem = [open = t.open, onOpen](int n) {
            if (onOpen && n < open.size())
                onOpen(open[n]);
        };
        DSSurface *tile = makeTile(theme, spec);
        tile->setObjectName(QStringLiteral("tile:") + column.id);
        tiles.append(tile);
    }
    // Tiles from 150 points on, without limit, on a narrow page; 230 to 340 otherwise.
    auto *grid = new TileGrid(tiles, compact ? 150 : 230, compact ? 1e6 : 340);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(grid);
        return;
    }
    outer->addWidget(pageOf(this, titled(title, grid, 16), theme, compact ? 16 : 28, compact ? 16 : 28, 0));
}
