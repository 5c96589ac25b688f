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

#include "agents/BoardFigures.h"
#include "agents/views/DSAdaptive.h"
#include "viewpages/BoardCardView.h"
#include "viewpages/ViewLooks.h"

namespace {

using Column = PluginUI::Board::Column;
using Card = PluginUI::Board::Card;

// One column: a drop destination that highlights while a drag hovers over it.
class ColumnView : public QWidget
{
public:
    ColumnView(PluginBoardView &board, const Column &column, const WindowTheme &theme)
        : m_board(board)
        , m_column(column)
        , m_theme(theme)
    {
        setAcceptDrops(true);
        setObjectName(QStringLiteral("column:") + column.id);
    }
    const Column &column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hovered = m_board.target() == m_column.id;
        p.setBrush(WindowTheme::faded(m_theme.codeBG, hovered ? 0.9 : 0.45));
        p.setPen(hovered ? QPen(WindowTheme::faded(m_theme.accent, 0.6), 1.5) : Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), DS::Radius::l, DS::Radius::l);
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (m_column.accepts == false || !e->mimeData()->hasText())
            return;
        e->acceptProposedAction();
        m_board.targetChanged(true, m_column);
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { m_board.targetChanged(false, m_column); }
    void dropEvent(QDropEvent *e) override
    {
        m_board.targetChanged(false, m_column);
        if (m_board.drop(e->mimeData()->text().split(u'\n'), m_column))
            e->acceptProposedAction();
        else
            e->ignore();
    }

private:
    PluginBoardView &m_board;
    Column m_column;
    WindowTheme m_theme;
};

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
        if (!m_pressed || (e->position().toPoint() - *m_pressed).manhattanLength() < QApplication::startDragDistance())
            return;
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
        QMenu menu(this);
        m_board.fillCardMenu(menu, card());
        menu.exec(e->globalPos());
    }

private:
    PluginBoardView &m_board;
    std::function<void(const Card &)> m_open;
    std::optional<QPoint> m_pressed;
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
    m_board = board;
    rebuild();
}

void PluginBoardView::setSearch(const QString &text)
{
    m_search = text;
    rebuildColumns();
}

void PluginBoardView::toggleAssignee(const QString &name)
{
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
        for (const Column &c : targets)
            connect(menu.addAction(c.title), &QAction::triggered, this, [this, card, id = c.id] {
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
            if (compact() != m_builtCompact)
                rebuild();
            else if (m_builtCompact && m_columns.size()
                     && m_columns.first()->width() != int(BoardFigures::columnWidth(true, DS::width(this))))
                rebuildColumns();
        },
        Qt::QueuedConnection);
}

void PluginBoardView::rebuild()
{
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
        if (!m_builtCompact)
            scroller->setMinimumWidth(chips->sizeHint().width());
        scroller->setStyleSheet(QStringLiteral("background:transparent;"));
        controlRow->addWidget(scroller, m_builtCompact ? 1 : 0);
    }
    m_filter = makeFilterField(m_theme, m_builtCompact);
    m_filter->setText(m_search);
    connect(m_filter, &QLineEdit::textChanged, this, &PluginBoardView::setSearch);
    controlRow->addWidget(m_filter, m_builtCompact ? 1 : 0);

    QWidget *header = makePageHeader(m_theme, m_title, QString(), controls, m_builtCompact);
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
    const double width = BoardFigures::columnWidth(compact, DS::width(this));
    auto *row = new QWidget;
    auto *columns = new QHBoxLayout(row);
    const int pad = compact ? 12 : 16;
    columns->setContentsMargins(pad, pad, pad, pad);
    columns->setSpacing(compact ? 8 : 12);
    for (const Column &column : m_board.columns) {
        auto *view = new ColumnView(*this, column, m_theme);
        view->setFixedWidth(int(width));
        auto *stack = new QVBoxLayout(view);
        stack->setContentsMargins(8, 8, 8, 8);
        stack->setSpacing(8);
        const QList<Card> cards = BoardFigures::cardsOf(visible, column.id);
        auto *heading = makeHeader(m_theme,
                                   {column.title, column.icon.value_or(QStringLiteral("circle")), column.agent,
                                    DS::Tone::named(column.tint), cards.size(), DS::TextStyle::heading});
        heading->setContentsMargins(4, 0, 4, 0);
        stack->addWidget(heading);
        auto *list = new QWidget;
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 8);
        listLayout->setSpacing(6);
        for (const Card &card : cards)
            listLayout->addWidget(new CardRow(*this, card, m_theme, m_onOpen));
        if (cards.isEmpty())
            listLayout->addWidget(
                makeEmpty(m_theme, column.accepts == false ? tr("Nothing here") : tr("Drop to-dos here")));
        listLayout->addStretch(1);
        if (m_scrolls && !compact) {
            auto *scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(list);
            scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
            list->setAutoFillBackground(false);
            scroll->viewport()->setAutoFillBackground(false);
            stack->addWidget(scroll, 1);
        } else {
            stack->addWidget(list);
        }
        m_columns.append(view);
        columns->addWidget(view, 0, Qt::AlignTop);
    }
    columns->addStretch(1);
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
    static_cast<QBoxLayout *>(outer)->setStretchFactor(m_content, 1);
}
