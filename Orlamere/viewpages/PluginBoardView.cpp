/*
 * Draws a board as a header with people chips and a text filter above a row of columns, and turns
 * clicks, drags and menus on cards into the owner's callbacks. A move changes nothing here by
 * itself: it calls m_onMove, and the new state has to arrive through setBoard(). Cards are
 * narrowed by search and assignee, split by column and handed to each column's lazy list.
 * updateColumns() gives existing columns new cards, while rebuild() replaces header and columns.
 * Replaced widgets are deleted later, since their own handlers may have caused the change.
 */
#include "viewpages/PluginBoardView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "agents/boards/BoardFigures.h"
#include "agents/boards/views/DSAdaptive.h"
#include "platform/Mnemonics.h"
#include "viewpages/BoardCardView.h"
#include "viewpages/LazyRows.h"
#include "viewpages/ViewLooks.h"

namespace {

using Column = PluginUI::Board::Column;
using Card = PluginUI::Board::Card;

// A card that opens on a click, drags its id as text and offers its menu.
class CardRow : public BoardCardView
{
public:
    CardRow(PluginBoardView &board, const Card &card, const WindowTheme &theme, std::function<void(const Card &)> open)
        : BoardCardView(card, theme)
        , m_board(board)
        , m_open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            m_pressed = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // manhattanLength() adds the horizontal and vertical distance. With a drag distance of 10,
        // a move by 4 and 5 still counts as a click, and one by 6 and 4 starts a drag.
        if (!m_pressed || (e->position().toPoint() - *m_pressed).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before the drag starts, so a release afterwards can't also open the card and
        // further moves can't start a second drag.
        m_pressed.reset();
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setText(card().id);
        drag->setMimeData(data);
        drag->setPixmap(grab());
        drag->exec(Qt::MoveAction);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const bool click = m_pressed && e->button() == Qt::LeftButton;
        m_pressed.reset();
        if (click && m_open)
            m_open(card());
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        // exec() returns only when the menu has closed, so a menu on the stack lives long enough.
        // Its actions are connected to the board, not to this row.
        QMenu menu(this);
        m_board.fillCardMenu(menu, card());
        menu.exec(e->globalPos());
    }

private:
    PluginBoardView &m_board;
    std::function<void(const Card &)> m_open;
    std::optional<QPoint> m_pressed;
};

// The cards of one column, made as they come on screen. A card's height is measured once per
// kind of card (`BoardCardView::shapeOf`), so a long column knows its height without its cards.
class CardList : public LazyRows
{
public:
    CardList(PluginBoardView &board, const WindowTheme &theme, std::function<void(const Card &)> open, bool accepts,
             int width)
        : LazyRows(spacing, bottom)
        , m_board(board)
        , m_theme(theme)
        , m_open(std::move(open))
        , m_accepts(accepts)
    {
        setObjectName(QStringLiteral("cards"));
        // Sets the width before any cards arrive, since heights() measures at width() and the
        // first setCards() runs before a layout has sized the list.
        resize(width, 0);
    }

    const QList<Card> &cards() const { return m_cards; }

    // Cards that stay keep their widgets; the rest are made when they come on screen.
    void setCards(const QList<Card> &cards)
    {
        // A multi hash, so that when several cards share an id each of their widgets stays a
        // candidate.
        QMultiHash<QString, CardRow *> made;
        for (qsizetype i = 0; i < count(); ++i)
            if (auto *row = static_cast<CardRow *>(this->made(i)))
                made.insert(row->card().id, row);
        QList<QWidget *> kept(cards.size(), nullptr);
        for (qsizetype i = 0; i < cards.size(); ++i)
            for (auto it = made.find(cards[i].id); it != made.end() && it.key() == cards[i].id; ++it)
                if ((*it)->card() == cards[i]) {
                    // A widget is reused only if its whole card is equal, and it then leaves the
                    // table, so no widget serves two rows. Going from A, B, C to A and a changed C
                    // keeps A's widget; those of B and the old C are dropped in setRows().
                    kept[i] = *it;
                    made.erase(it);
                    break;
                }
        // m_cards and m_empty are brought up to date first because the setRows() call at the end
        // depends on both: makeRow() takes cards by row index, and contentHeight() asks whether
        // the notice is up.
        m_cards = cards;
        if (cards.isEmpty() && !m_empty) {
            m_empty = makeEmpty(
                m_theme, m_accepts ? PluginBoardView::tr("Drop to-dos here") : PluginBoardView::tr("Nothing here"),
                this);
            m_empty->setGeometry(0, 0, width(), m_empty->sizeHint().height());
            m_empty->show();
        } else if (!cards.isEmpty() && m_empty) {
            m_empty->hide();
            m_empty->deleteLater();
            m_empty = nullptr;
        }
        setRows(heights(), kept);
    }

protected:
    QWidget *makeRow(qsizetype row) override { return new CardRow(m_board, m_cards[row], m_theme, m_open); }
    void widthChanged() override
    {
        if (m_empty)
            m_empty->setGeometry(0, 0, width(), m_empty->sizeHint().height());
        setHeights(heights());
    }
    int contentHeight() const override
    {
        // Without cards the notice sets the height: one 40 pixels tall gives 48 with the bottom
        // space.
        return m_empty ? m_empty->sizeHint().height() + bottom : LazyRows::contentHeight();
    }

private:
    // Measures a temporary card once for each shape at the current width, so 300 cards in 4 shapes
    // cost 4 measurements. A new width clears the cache. This relies on shapeOf() giving equal
    // strings only to cards of equal height.
    QList<int> heights()
    {
        const int w = width();
        if (w != m_measuredWidth) {
            m_shapes.clear();
            m_measuredWidth = w;
        }
        QList<int> out;
        out.reserve(m_cards.size());
        for (const Card &card : std::as_const(m_cards)) {
            const QString shape = BoardCardView::shapeOf(card, w);
            auto it = m_shapes.constFind(shape);
            if (it == m_shapes.cend())
                it = m_shapes.insert(shape, BoardCardView(card, m_theme).heightForWidth(w));
            out.append(*it);
        }
        return out;
    }

    static constexpr int spacing = 6;
    static constexpr int bottom = 8;

    PluginBoardView &m_board;
    WindowTheme m_theme;
    std::function<void(const Card &)> m_open;
    bool m_accepts;
    QList<Card> m_cards;
    int m_measuredWidth = -1;
    QHash<QString, int> m_shapes;
    QWidget *m_empty = nullptr;
};

// One column: a drop destination that highlights while a drag hovers over it.
class ColumnView : public QWidget
{
public:
    ColumnView(PluginBoardView &board, const Column &column, const QList<Card> &cards, const WindowTheme &theme,
               std::function<void(const Card &)> open, bool scrolls, int width)
        : m_board(board)
        , m_column(column)
        , m_theme(theme)
    {
        setAcceptDrops(true);
        setObjectName(QStringLiteral("column:") + column.id);
        setFixedWidth(width);
        m_stack = new QVBoxLayout(this);
        m_stack->setContentsMargins(8, 8, 8, 8);
        m_stack->setSpacing(8);
        m_heading = heading(cards.size());
        m_stack->addWidget(m_heading);
        // The 16 are the column's left and right margins of 8, so a column 280 wide gives its
        // cards 264. Only an accepts value equal to false replaces the drop hint with the plain
        // notice.
        m_list = new CardList(board, theme, std::move(open), column.accepts != false, width - 16);
        if (scrolls) {
            auto *scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(m_list);
            scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
            // setWidget() has just switched background filling on; it goes off again so the
            // column's own rounded background shows through.
            m_list->setAutoFillBackground(false);
            scroll->viewport()->setAutoFillBackground(false);
            m_stack->addWidget(scroll, 1);
        } else {
            m_stack->addWidget(m_list);
        }
        m_list->setCards(cards);
    }
    const Column &column() const { return m_column; }
    void setWidth(int width) { setFixedWidth(width); }

    // Only a column whose cards changed does any work.
    void setCards(const QList<Card> &cards)
    {
        if (cards == m_list->cards())
            return;
        if (cards.size() != m_list->cards().size()) {
            QWidget *fresh = heading(cards.size());
            // replaceWidget() returns the old layout item, which the caller owns and deletes here.
            // The old heading is a separate object and is disposed of below.
            delete m_stack->replaceWidget(m_heading, fresh);
            m_heading->hide();
            m_heading->deleteLater();
            m_heading = fresh;
        }
        m_list->setCards(cards);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The board holds the hovered column's id, so a change of target moves the highlight from
        // one column to another without either keeping a state of its own.
        const bool hovered = m_board.target() == m_column.id;
        p.setBrush(WindowTheme::faded(m_theme.codeBG, hovered ? 0.9 : 0.45));
        p.setPen(hovered ? QPen(WindowTheme::faded(m_theme.accent, 0.6), 1.5) : Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), DS::Radius::l, DS::Radius::l);
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        // A drag whose entry isn't accepted brings no drop event, so columns that refuse cards and
        // drags without text are turned away here.
        if (m_column.accepts == false || !e->mimeData()->hasText())
            return;
        e->acceptProposedAction();
        m_board.targetChanged(true, m_column);
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { m_board.targetChanged(false, m_column); }
    void dropEvent(QDropEvent *e) override
    {
        // A drop isn't followed by a leave event, so the highlight has to be cleared here.
        m_board.targetChanged(false, m_column);
        // The text is passed on line by line. When drop() returns false the event is ignored,
        // which tells the drag source that nothing was taken.
        if (m_board.drop(e->mimeData()->text().split(u'\n'), m_column))
            e->acceptProposedAction();
        else
            e->ignore();
    }

private:
    QWidget *heading(qsizetype count) const
    {
        auto *h = makeHeader(m_theme,
                             {m_column.title, ViewLooks::columnSymbol(m_column), m_column.agent,
                              DS::Tone::named(m_column.tint), count, DS::TextStyle::heading});
        h->setContentsMargins(4, 0, 4, 0);
        return h;
    }

    PluginBoardView &m_board;
    Column m_column;
    WindowTheme m_theme;
    QVBoxLayout *m_stack = nullptr;
    QWidget *m_heading = nullptr;
    CardList *m_list = nullptr;
};

} // namespace

PluginBoardView::PluginBoardView(const QString &title, const PluginUI::Board &board, const WindowTheme &theme,
                                 std::function<void(const Card &, const QString &)> onMove,
                                 std::function<void(const Card &)> onOpen, bool scrolls, const QString &empty,
                                 QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_board(board)
    , m_theme(theme)
    , m_onMove(std::move(onMove))
    , m_onOpen(std::move(onOpen))
    , m_scrolls(scrolls)
    , m_empty(empty)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, theme.editorBG);
    p.setColor(QPalette::WindowText, theme.text);
    setPalette(p);
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(0);
    rebuild();
}

bool PluginBoardView::compact() const
{
    return DS::compact(this);
}

void PluginBoardView::setBoard(const PluginUI::Board &board)
{
    // A move or a tick changes cards only: the header and the columns stay, and each column
    // compares its cards. New columns, people or an emptied board draw everything anew.
    const bool sameFrame = !m_columns.isEmpty() && !board.cards.isEmpty() && board.columns == m_board.columns
        && BoardFigures::people(board) == BoardFigures::people(m_board);
    // The comparison above needs the old board, so this can't move up. While the old board has no
    // cards m_columns is empty too, which makes the first cards cause a rebuild.
    m_board = board;
    if (sameFrame)
        updateColumns();
    else
        rebuild();
}

void PluginBoardView::setSearch(const QString &text)
{
    // Updates the columns in place, because rebuild() would replace the filter field being typed
    // in, and its focus and cursor with it.
    m_search = text;
    updateColumns();
}

void PluginBoardView::updateColumns()
{
    // Counted after filtering, so the figure in the header follows the search and the assignee.
    const QList<Card> visible = BoardFigures::visibleCards(m_board, m_search, m_assignee);
    if (m_count)
        m_count->setText(QString::number(BoardFigures::openCount(visible)) + QStringLiteral(" open"));
    for (QWidget *c : std::as_const(m_columns)) {
        // m_columns holds nothing but the ColumnView objects added in rebuildColumns(), which the
        // static casts here and in resizeEvent() rely on.
        auto *column = static_cast<ColumnView *>(c);
        column->setCards(BoardFigures::cardsOf(visible, column->column().id));
    }
}

void PluginBoardView::toggleAssignee(const QString &name)
{
    // Choosing the current name again clears the filter: x after x gives none, y after x gives y.
    m_assignee = m_assignee == name ? std::nullopt : std::optional(name);
    rebuild();
}

bool PluginBoardView::drop(const QStringList &texts, const Column &column)
{
    const auto card = BoardFigures::dropped(m_board, column, texts);
    if (!card)
        return false;
    if (m_onMove)
        m_onMove(*card, column.id);
    return true;
}

void PluginBoardView::targetChanged(bool entered, const Column &column)
{
    if (column.accepts == false)
        return;
    // A leave clears the target only if it still names that column. Should B's enter come before
    // A's leave, B stays highlighted.
    if (entered)
        m_target = column.id;
    else if (m_target == column.id)
        m_target.reset();
    for (QWidget *c : std::as_const(m_columns))
        c->update();
}

void PluginBoardView::fillCardMenu(QMenu &menu, const Card &card)
{
    const QList<Column> targets = BoardFigures::moveTargets(m_board, card);
    if (!targets.isEmpty()) {
        menu.addSection(tr("Move to"));
        // QMenu reads an ampersand in a title as a mnemonic mark, hence Mnemonics::literal(). The
        // card and the column id are captured by value, as m_board may be replaced while the menu
        // is open.
        for (const Column &c : targets)
            connect(menu.addAction(Mnemonics::literal(c.title)), &QAction::triggered, this, [this, card, id = c.id] {
                if (m_onMove)
                    m_onMove(card, id);
            });
        menu.addSeparator();
    }
    connect(menu.addAction(tr("Open Note")), &QAction::triggered, this, [this, card] {
        if (m_onOpen)
            m_onOpen(card);
    });
}

void PluginBoardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The page learns its new width after its layout has resized us: look once it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (compact() != m_builtCompact) {
                rebuild();
            } else if (m_builtCompact) {
                // Compact columns are resized in place as the page changes width; wide ones keep
                // the width from the last rebuild.
                const int width = int(BoardFigures::columnWidth(true, DS::width(this)));
                for (QWidget *c : std::as_const(m_columns))
                    static_cast<ColumnView *>(c)->setWidth(width);
            }
        },
        Qt::QueuedConnection);
}

void PluginBoardView::rebuild()
{
    // Records the mode used for everything built below; resizeEvent() compares against it and
    // rebuilds only when the mode has changed.
    m_builtCompact = compact();
    QLayout *outer = layout();
    // Later, not now: a drop or a menu of a card being replaced may still be running.
    while (QLayoutItem *item = outer->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Both still refer to widgets now waiting for deletion. Without the reset, rebuildColumns()
    // would try to take the old content out a second time.
    m_content = nullptr;
    m_columns.clear();

    auto *controls = new QWidget;
    auto *controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(8);
    const QStringList people = BoardFigures::people(m_board);
    if (!people.isEmpty()) {
        auto *chips = new QWidget;
        auto *chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(4);
        auto *all = new DSChip(m_theme, tr("All"), std::nullopt, !m_assignee);
        connect(all, &QPushButton::clicked, this, [this] {
            m_assignee.reset();
            // Queued, as rebuild() replaces this very chip, whose clicked signal is still being
            // delivered.
            QMetaObject::invokeMethod(this, &PluginBoardView::rebuild, Qt::QueuedConnection);
        });
        chipRow->addWidget(all);
        for (const QString &name : people) {
            auto *chip = new DSChip(m_theme, u'@' + name, name, m_assignee == name);
            chip->setObjectName(QStringLiteral("chip:") + name);
            connect(chip, &QPushButton::clicked, this, [this, name] {
                m_assignee = m_assignee == name ? std::nullopt : std::optional(name);
                QMetaObject::invokeMethod(this, &PluginBoardView::rebuild, Qt::QueuedConnection);
            });
            chipRow->addWidget(chip);
        }
        auto *scroller = new QScrollArea;
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setWidget(chips);
        scroller->setFixedHeight(chips->sizeHint().height());
        // A wide header reserves room for all the chips; in a compact one the chips and the filter
        // share the row, and the chips can be scrolled.
        if (!m_builtCompact)
            scroller->setMinimumWidth(chips->sizeHint().width());
        scroller->setStyleSheet(QStringLiteral("background:transparent;"));
        controlRow->addWidget(scroller, m_builtCompact ? 1 : 0);
    }
    m_filter = makeFilterField(m_theme, m_builtCompact);
    // The text is restored before the signal is connected; the other way round, a non-empty search
    // would call setSearch() in the middle of the rebuild.
    m_filter->setText(m_search);
    connect(m_filter, &QLineEdit::textChanged, this, &PluginBoardView::setSearch);
    controlRow->addWidget(m_filter, m_builtCompact ? 1 : 0);

    QWidget *header = makePageHeader(m_theme, m_title, QString(), controls, m_builtCompact);
    // Has to be found before rebuildColumns() writes the figure. findChild() gives null when there
    // is no such label, so the uses check for it.
    m_count = header->findChild<QLabel *>(QStringLiteral("count"));
    outer->addWidget(header);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, m_theme.separator);
    divider->setPalette(dp);
    outer->addWidget(divider);
    rebuildColumns();
}

void PluginBoardView::rebuildColumns()
{
    QLayout *outer = layout();
    if (m_content) {
        outer->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_columns.clear();
    const QList<Card> visible = BoardFigures::visibleCards(m_board, m_search, m_assignee);
    if (m_count)
        m_count->setText(QString::number(BoardFigures::openCount(visible)) + QStringLiteral(" open"));

    // Tests the whole board, not the filtered cards: a search that finds nothing keeps the
    // columns, each with its own notice.
    if (m_board.cards.isEmpty()) {
        auto *holder = new QWidget;
        auto *v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 24, 0, 0);
        v->addWidget(makeEmpty(m_theme, m_empty));
        v->addStretch(1);
        m_content = holder;
        outer->addWidget(holder);
        return;
    }

    const bool compact = m_builtCompact;
    const int width = int(BoardFigures::columnWidth(compact, DS::width(this)));
    auto *row = new QWidget;
    auto *columns = new QHBoxLayout(row);
    const int pad = compact ? 12 : 16;
    columns->setContentsMargins(pad, pad, pad, pad);
    columns->setSpacing(compact ? 8 : 12);
    for (const Column &column : m_board.columns) {
        // With m_scrolls, wide columns each scroll their own cards and the outer area only moves
        // sideways, while compact columns grow to full height and the outer area scrolls them
        // together. Without it no scroll area is made and the board takes its full height.
        auto *view = new ColumnView(*this, column, BoardFigures::cardsOf(visible, column.id), m_theme, m_onOpen,
                                    m_scrolls && !compact, width);
        m_columns.append(view);
        columns->addWidget(view, 0, Qt::AlignTop);
    }
    columns->addStretch(1);
    // Removing the top alignment lets wide columns fill the height of the row, giving their inner
    // scroll areas and drop surface the whole of it. Compact ones keep the alignment and end below
    // their last card.
    if (!compact)
        for (QWidget *c : std::as_const(m_columns))
            columns->setAlignment(c, Qt::Alignment());

    if (m_scrolls) {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(compact ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        scroll->setWidget(row);
        scroll->viewport()->setAutoFillBackground(false);
        m_content = scroll;
    } else {
        m_content = row;
    }
    outer->addWidget(m_content);
    // Only the content gets a stretch factor, so spare height goes to it rather than to the header
    // or the divider.
    static_cast<QBoxLayout *>(outer)->setStretchFactor(m_content, 1);
}
