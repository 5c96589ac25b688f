#include "viewpages/PluginListView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "agents/base/AgentBrand.h"
#include "agents/boards/BoardFigures.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"
#include "viewpages/LazyRows.h"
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
        auto *title = label(card.title, titlePoints, done ? theme.secondary : theme.text);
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

    // What a row's height depends on besides its title: its subtitle, the widths of its facts and
    // of its people. Rows of one frame give their titles the same width.
    static QString frameOf(const Card &card)
    {
        QString key = card.subtitle ? QStringLiteral("s") : QStringLiteral("-");
        const QFontMetrics small(uiFont(10.5, QFont::Medium));
        const auto width = [&small](const QString &text) {
            return QString::number(small.boundingRect(QRect(0, 0, 1 << 16, 1 << 16), Qt::AlignLeft, text).width());
        };
        for (const QString &m : card.meta.value_or(QStringList()))
            key += u' ' + width(m);
        key += u'|';
        if (card.assignee && card.session) {
            key += u's' + width(*card.session);
        } else if (card.agents && !card.agents->isEmpty()) {
            const BoardFigures::Stack stack = BoardFigures::stack(
                *card.agents, card.assignee, [](const QString &name) { return AgentBrand::of(name).has_value(); });
            key += QStringLiteral("k%1 %2 %3")
                       .arg(stack.assignee ? 1 : 0)
                       .arg(std::min<qsizetype>(stack.names.size(), BoardFigures::stackAvatars))
                       .arg(stack.overflow);
        } else if (card.assignee) {
            key += u'a';
        }
        return key;
    }
    // The height of a title wrapped at `width`: rows of one frame whose titles agree on it are
    // equally tall.
    static int titleHeight(const QString &title, int width)
    {
        return QFontMetrics(uiFont(titlePoints))
            .boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, title)
            .height();
    }
    static constexpr qreal titlePoints = 13;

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

// What rows measure at one width, shared by the sections of a list: the width a frame gives its
// title, and row heights by frame and wrapped title height.
struct RowHeights
{
    int width = -1;
    QHash<QString, int> titleWidths;
    QHash<QString, int> shapes;
};

// The rows of one section, made as they come on screen. A row's height is measured once per frame
// and wrapped title height, so a long section knows its height without its rows.
class RowList : public LazyRows
{
public:
    RowList(const QList<Card> &cards, const WindowTheme &theme, std::function<void(const Card &)> onToggle,
            std::function<void(const Card &)> onOpen, std::shared_ptr<RowHeights> measured)
        : LazyRows(2, 0)
        , m_cards(cards)
        , m_theme(theme)
        , m_toggle(std::move(onToggle))
        , m_open(std::move(onOpen))
        , m_measured(std::move(measured))
    {
        setObjectName(QStringLiteral("rows"));
        // Measured once the list has the width its page gives it, not at a width of its own first.
        setRows(QList<int>(cards.size(), 0), QList<QWidget *>(cards.size(), nullptr));
    }

protected:
    QWidget *makeRow(qsizetype row) override { return new ListRow(m_cards[row], m_theme, m_toggle, m_open); }
    void widthChanged() override { setHeights(heights()); }
    void showEvent(QShowEvent *event) override
    {
        if (!m_haveHeights)
            setHeights(heights());
        LazyRows::showEvent(event);
    }

private:
    QList<int> heights()
    {
        m_haveHeights = true;
        const int w = width();
        RowHeights &m = *m_measured;
        if (w != m.width)
            m = RowHeights{w, {}, {}};
        // A real row of the frame, laid out at the list's width, tells how wide its title is.
        const auto measure = [&](const Card &card) {
            ListRow row(card, m_theme, {}, {});
            const int h = row.heightForWidth(w);
            row.layout()->setGeometry(QRect(0, 0, w, h));
            return std::pair{h, row.findChild<QLabel *>(QStringLiteral("title"))->width()};
        };
        QList<int> out;
        out.reserve(m_cards.size());
        for (const Card &card : std::as_const(m_cards)) {
            const QString frame = ListRow::frameOf(card);
            auto width = m.titleWidths.constFind(frame);
            if (width == m.titleWidths.cend()) {
                const auto [h, titleWidth] = measure(card);
                width = m.titleWidths.insert(frame, titleWidth);
                m.shapes.insert(frame + u'/' + QString::number(ListRow::titleHeight(card.title, titleWidth)), h);
            }
            const QString shape = frame + u'/' + QString::number(ListRow::titleHeight(card.title, *width));
            auto it = m.shapes.constFind(shape);
            if (it == m.shapes.cend())
                it = m.shapes.insert(shape, measure(card).first);
            out.append(*it);
        }
        return out;
    }

    QList<Card> m_cards;
    WindowTheme m_theme;
    std::function<void(const Card &)> m_toggle;
    std::function<void(const Card &)> m_open;
    std::shared_ptr<RowHeights> m_measured;
    bool m_haveHeights = false;
};

// A summary's tiles, one per column, in rows of as many as fit at their minimum width, sharing the
// row's width up to their maximum, 12 apart; only the rows on screen are made. A tile's height is
// measured once per kind of tile, so a summary of hundreds of columns knows its height at once.
class TileRows : public LazyRows
{
public:
    TileRows(const PluginUI::Board &board, const WindowTheme &theme, std::function<void(const Card &)> onOpen,
             double minimum, double maximum)
        : LazyRows(spacing, 0)
        , m_theme(theme)
        , m_open(std::move(onOpen))
        , m_minimum(minimum)
        , m_maximum(maximum)
    {
        setObjectName(QStringLiteral("tiles"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        for (const PluginUI::Board::Column &column : board.columns)
            m_tiles.append({column, BoardFigures::tile(board, column, 3)});
    }

protected:
    QWidget *makeRow(qsizetype row) override
    {
        auto *w = new QWidget;
        for (qsizetype i = row * m_perRow; i < std::min((row + 1) * m_perRow, m_tiles.size()); ++i)
            makeTile(i)->setParent(w);
        arrange(w, row);
        return w;
    }
    void widthChanged() override { regroup(); }
    void showEvent(QShowEvent *event) override
    {
        if (m_perRow == 0)
            regroup();
        LazyRows::showEvent(event);
    }

private:
    struct Entry
    {
        PluginUI::Board::Column column;
        BoardFigures::Tile figures;
    };

    DSSurface *makeTile(qsizetype i) const
    {
        const auto &[column, t] = m_tiles[i];
        DSTileSpec spec;
        spec.header = {column.title, ViewLooks::columnSymbol(column), column.agent, DS::Tone::named(column.tint),
                       std::nullopt, DS::TextStyle::heading};
        if (!t.agents.isEmpty())
            spec.trailing = new AgentStack(t.agents, std::nullopt, 16);
        spec.metric = t.open.size();
        spec.secondary = t.secondary;
        spec.done = t.done;
        spec.total = t.total;
        spec.items = t.items;
        spec.onItem = [open = t.open, onOpen = m_open](int n) {
            if (onOpen && n < open.size())
                onOpen(open[n]);
        };
        DSSurface *tile = ::makeTile(m_theme, spec);
        tile->setObjectName(QStringLiteral("tile:") + column.id);
        return tile;
    }

    // What a tile's height depends on: its header's mark, its agents, its done count and items.
    QString shapeOf(qsizetype i) const
    {
        const auto &[column, t] = m_tiles[i];
        return QStringLiteral("%1%2%3%4")
            .arg(column.agent ? 1 : 0)
            .arg(t.agents.isEmpty() ? 0 : 1)
            .arg(t.secondary ? 1 : 0)
            .arg(std::min<qsizetype>(t.items.size(), 3));
    }

    int tileHeight(qsizetype i)
    {
        const QString shape = shapeOf(i);
        auto it = m_heights.constFind(shape);
        if (it == m_heights.cend()) {
            std::unique_ptr<DSSurface> tile(makeTile(i));
            it = m_heights.insert(
                shape, tile->hasHeightForWidth() ? tile->heightForWidth(m_tileWidth) : tile->sizeHint().height());
        }
        return *it;
    }

    // The tiles of a made row at the current tile width, each as tall as it is, at the row's top.
    void arrange(QWidget *row, qsizetype r)
    {
        const QList<DSSurface *> tiles = row->findChildren<DSSurface *>(Qt::FindDirectChildrenOnly);
        const qsizetype first = r * m_perRow;
        for (qsizetype k = 0; k < tiles.size(); ++k)
            tiles[k]->setGeometry(int(k * (m_tileWidth + spacing)), 0, m_tileWidth, tileHeight(first + k));
    }

    void regroup()
    {
        const int w = std::max(1, width());
        const int perRow = BoardFigures::gridColumns(w, m_minimum, spacing);
        const int tileWidth = int(std::min(m_maximum, (w - (perRow - 1) * spacing) / double(perRow)));
        if (tileWidth != m_tileWidth)
            m_heights.clear();
        const bool sameRows = perRow == m_perRow;
        m_perRow = perRow;
        m_tileWidth = tileWidth;
        QList<int> heights;
        for (qsizetype start = 0; start < m_tiles.size(); start += perRow) {
            int h = 0;
            for (qsizetype i = start; i < std::min<qsizetype>(start + perRow, m_tiles.size()); ++i)
                h = std::max(h, tileHeight(i));
            heights.append(h);
        }
        // Rows of the same tiles stay, their tiles laid out at the new width.
        QList<QWidget *> kept(heights.size(), nullptr);
        if (sameRows && heights.size() == count())
            for (qsizetype r = 0; r < count(); ++r)
                if ((kept[r] = made(r)))
                    arrange(kept[r], r);
        setRows(heights, kept);
    }

    static constexpr int spacing = 12;

    WindowTheme m_theme;
    std::function<void(const Card &)> m_open;
    double m_minimum;
    double m_maximum;
    QList<Entry> m_tiles;
    int m_perRow = 0;
    int m_tileWidth = 0;
    QHash<QString, int> m_heights; // by shape, at the tile width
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
    const auto measured = std::make_shared<RowHeights>();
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
                                   {column.title, ViewLooks::columnSymbol(column), column.agent,
                                    DS::Tone::named(column.tint), cards.size(), DS::TextStyle::heading});
        head->setContentsMargins(0, 0, 0, 4);
        v->addWidget(head);
        auto *line = new QWidget;
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background:%1;").arg(theme.separator.name(QColor::HexArgb)));
        v->addWidget(line);
        v->addWidget(new RowList(cards, theme, onToggle, onOpen, measured));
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
    // Tiles from 150 points on, without limit, on a narrow page; 230 to 340 otherwise.
    auto *grid = new TileRows(board, theme, std::move(onOpen), compact ? 150 : 230, compact ? 1e6 : 340);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(grid);
        return;
    }
    outer->addWidget(pageOf(this, titled(title, grid, 16), theme, compact ? 16 : 28, compact ? 16 : 28, 0));
}
