#include "TodoListView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "agents/base/AgentSessions.h"
#include "base/CountsReveal.h"
#include "base/LaunchClock.h"
#include "kitchen/NoteKind.h"
#include "platform/AfterPaints.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/HeapRelease.h"
#include "platform/LocaleFormat.h"
#include "platform/Platform.h"
#include "platform/TimingFile.h"
#include "platform/Workers.h"
#include "store/NoteStore.h"
#include "todopane/TodoRow.h"
#include "todopane/WhenPreview.h"
#include "todos/TodoNoteRecord.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {
using Kind = TodoListView::Row::Kind;

constexpr qreal todoSidePadding = 8;
constexpr qreal bottomPadding = 16;
constexpr qreal sectionHeaderHeight = 26 + 32 + 4;
constexpr qreal completedHeaderHeight = 26 + 32 + 6;
constexpr qreal subHeaderHeight = 12 + 15 + 3;
constexpr qreal headingHeight = 7 + 14 + 1;
constexpr qreal emptyStateHeight = 120 + 30 + 8 + 18 + 8 + 16;
constexpr qreal unmeasuredRowHeight = 30; // what a drop splits before its row was measured

qreal fixedHeight(Kind kind)
{
    switch (kind) {
    case Kind::sectionHeader: return sectionHeaderHeight;
    case Kind::completedHeader: return completedHeaderHeight;
    case Kind::subHeader:
    case Kind::noteHeader: return subHeaderHeight;
    case Kind::heading: return headingHeight;
    case Kind::emptyState: return emptyStateHeight;
    case Kind::todo: break;
    }
    return unmeasuredRowHeight;
}

Qt::KeyboardModifiers held(Qt::KeyboardModifiers m)
{
    return m & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
}
} // namespace

size_t qHash(const TodoKey &key, size_t seed)
{
    return qHashMulti(seed, key.note, key.line);
}

TodoItem TodoListView::Row::item() const
{
    return TodoItem::make(record->shared_from_this(), index, level);
}

TodoKey TodoListView::Row::key() const
{
    return {record->note.id(), task().line};
}

QString TodoListView::title(const Row &row) const
{
    if (row.kind == Kind::heading)
        return row.record->headingTitle(row.index);
    return row.hasItem() ? QString() : header(row).title;
}

// The list itself: rows painted where they show, the current section's header pinned to the top,
// clicks, keys and drops handed to the pane.
class TodoListCanvas : public QAbstractScrollArea
{
public:
    explicit TodoListCanvas(TodoListView *owner) : QAbstractScrollArea(owner), m_owner(owner)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setAcceptDrops(true);
        verticalScrollBar()->setSingleStep(24);
        setAccessibleName(QStringLiteral("To-Dos"));
    }

    qreal total = 0;

    qreal rowWidth() const { return viewport()->width() - 2 * todoSidePadding; }
    int scroll() const { return verticalScrollBar()->value(); }

    void updateRange()
    {
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setRange(0, qMax(0, int(std::ceil(total + bottomPadding)) - viewport()->height()));
    }

    QRectF rectOf(const TodoListView::Row &row) const
    {
        return QRectF(todoSidePadding, row.top - scroll(), rowWidth(), row.height);
    }

    int firstRowBelow(qreal y) const
    {
        const auto &rows = m_owner->m_rows;
        const auto it = std::partition_point(rows.begin(), rows.end(),
                                             [&](const TodoListView::Row &r) { return r.top + r.height <= y; });
        return int(it - rows.begin());
    }

    // The header drawn over the top of the list: the last pinned header above it, pushed up by the
    // next section's header as that arrives.
    std::optional<std::pair<int, qreal>> pinnedHeader() const
    {
        const auto &rows = m_owner->m_rows;
        const qreal top = scroll();
        int found = -1;
        for (int i = std::min(firstRowBelow(top), int(rows.size()) - 1); i >= 0; --i) {
            if (rows[i].kind == Kind::sectionHeader || rows[i].kind == Kind::completedHeader) {
                found = rows[i].pinned() ? i : -1;
                break;
            }
        }
        if (found < 0 || rows[found].top >= top)
            return std::nullopt;
        qreal y = 0;
        for (int i = found + 1; i < rows.size(); ++i) {
            if (rows[i].kind == Kind::sectionHeader || rows[i].kind == Kind::completedHeader) {
                y = qMin<qreal>(0, rows[i].top - top - rows[found].height);
                break;
            }
        }
        return std::make_pair(found, y);
    }

    int rowAt(const QPointF &pos) const
    {
        // Clicks hit the rows as they are drawn, measured.
        m_owner->measureShown();
        if (const auto pinned = pinnedHeader(); pinned && pos.y() < pinned->second + sectionHeaderHeight)
            return pinned->first;
        const qreal y = pos.y() + scroll();
        const int i = firstRowBelow(y);
        const auto &rows = m_owner->m_rows;
        return i < rows.size() && rows[i].top <= y ? i : -1;
    }

    void scrollTo(int row)
    {
        if (row < 0 || row >= m_owner->m_rows.size())
            return;
        // The row and a view's height around it are measured first, so it lands where it is drawn
        // wherever the view stops.
        const qreal reach = 2 * viewport()->height() + sectionHeaderHeight;
        m_owner->measureRows(firstRowBelow(m_owner->m_rows[row].top - reach), row, reach);
        const auto &r = m_owner->m_rows[row];
        // A pinned header covers the top of the list: a row scrolled up to stops below it.
        const qreal cover = sectionHeaderHeight;
        if (r.top - cover < scroll())
            verticalScrollBar()->setValue(int(r.top - cover));
        else if (r.top + r.height > scroll() + viewport()->height())
            verticalScrollBar()->setValue(int(std::ceil(r.top + r.height - viewport()->height())));
    }

    TodoRow todoRow(const TodoListView::Row &row) const;
    // `now` and `startOfToday` are read once per paint: every row is drawn for the same moment.
    void paintRow(QPainter *p, const TodoListView::Row &row, const QRectF &rect, const QDateTime &now,
                  const QDateTime &startOfToday) const;

protected:
    void paintEvent(QPaintEvent *) override
    {
        m_owner->measureShown();
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), m_owner->m_theme.listBG);
        const auto &rows = m_owner->m_rows;
        const qreal bottom = scroll() + viewport()->height();
        const QDateTime now = Clock::now();
        const QDateTime startOfToday = Calendar::startOfDay(Calendar::localDate(now));
        for (int i = firstRowBelow(scroll()); i < rows.size() && rows[i].top < bottom; ++i)
            paintRow(&p, rows[i], rectOf(rows[i]), now, startOfToday);
        if (const auto pinned = pinnedHeader()) {
            const auto &row = rows[pinned->first];
            const QRectF rect(todoSidePadding, pinned->second, rowWidth(), row.height);
            // The header's own background hides the rows scrolling under it.
            p.fillRect(QRectF(0, rect.top(), viewport()->width(), rect.height()), m_owner->m_theme.listBG);
            paintRow(&p, row, rect, now, startOfToday);
        }
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        m_owner->resized();
    }
    void scrollContentsBy(int, int) override { viewport()->update(); }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            // The agent state label tells whose session works on the to-do.
            auto *help = static_cast<QHelpEvent *>(event);
            const int i = rowAt(help->pos());
            QString tip;
            if (i >= 0 && m_owner->m_rows[i].kind == Kind::todo) {
                const TodoRow r = todoRow(m_owner->m_rows[i]);
                if (r.agentLabelRect(rectOf(m_owner->m_rows[i])).contains(help->pos()))
                    tip = r.agentLabel().toolTip();
            }
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, viewport());
            return true;
        }
        // Tab indents the selected to-do; only when the list doesn't take it does focus move on.
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                && m_owner->handleKey(key->key(), key->modifiers())) {
                event->accept();
                return true;
            }
        }
        return QAbstractScrollArea::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_owner->handleKey(event->key(), event->modifiers()))
            event->accept();
        else
            QAbstractScrollArea::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QAbstractScrollArea::focusInEvent(event);
        emit m_owner->listFocused();
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QAbstractScrollArea::focusOutEvent(event);
        viewport()->update();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        setFocus(Qt::MouseFocusReason);
        m_pressRow = rowAt(event->position());
        m_pressPos = event->position().toPoint();
        if (m_pressRow < 0)
            return;
        const auto &row = m_owner->m_rows[m_pressRow];
        switch (row.kind) {
        case Kind::todo: {
            const TodoItem item = row.item();
            const bool onBox = todoRow(row).checkboxHitRect(rectOf(row)).contains(event->position());
            m_owner->select(item);
            if (onBox)
                m_owner->toggle(item);
            break;
        }
        case Kind::noteHeader: m_owner->open(row.item()); break;
        case Kind::completedHeader: m_owner->setShowLogbook(!m_owner->m_showLogbook); break;
        default: break;
        }
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const int i = rowAt(event->pos());
        if (i < 0 || m_owner->m_rows[i].kind != Kind::todo)
            return;
        const TodoItem item = m_owner->m_rows[i].item();
        m_owner->select(item);
        QMenu *menu = m_owner->contextMenu(item, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        const int i = rowAt(event->position());
        if (event->button() == Qt::LeftButton && i >= 0 && m_owner->m_rows[i].kind == Kind::todo)
            m_owner->open(m_owner->m_rows[i].item());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || m_pressRow < 0 || m_pressRow >= m_owner->m_rows.size()
            || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        const auto &row = m_owner->m_rows[m_pressRow];
        if (row.kind != Kind::todo)
            return;
        const TodoItem item = row.item();
        m_pressRow = -1;
        m_owner->beginDrag(item);
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setText(item.id());
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasText())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (m_owner->dragMoved(event->position()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { m_owner->dragLeft(); }
    void dropEvent(QDropEvent *event) override
    {
        if (m_owner->dropped(event->position()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

public:
    int hoverRow = -1;

private:
    TodoListView *m_owner;
    int m_pressRow = -1;
    QPoint m_pressPos;
};

TodoRow TodoListCanvas::todoRow(const TodoListView::Row &row) const
{
    const TodoItem item = row.item();
    const TodoKey key = TodoKey::of(item);
    TodoRow r;
    r.item = item;
    r.showsNote = row.showsNote;
    r.shownTicked = item.task().done != m_owner->m_pendingDone.contains(key);
    r.selected = m_owner->m_selected == key;
    r.focused = hasFocus();
    r.dimmed = m_owner->m_dragging && TodoKey::of(*m_owner->m_dragging) == key && m_owner->m_dropTarget.has_value();
    if (m_owner->m_dropTarget && m_owner->m_dropTarget->id == item.id())
        r.drop = m_owner->m_dropTarget->position;
    r.theme = m_owner->m_theme;
    r.session = TodoListView::claimingSession(item);
    if (row.showsNote && item.level() == 0) {
        r.noteLabel = m_owner->noteLabel(item.note());
        r.noteSymbol = TodoListView::noteSymbol(item.note());
    }
    return r;
}

void TodoListCanvas::paintRow(QPainter *p, const TodoListView::Row &row, const QRectF &rect, const QDateTime &now,
                              const QDateTime &startOfToday) const
{
    const WindowTheme &theme = m_owner->m_theme;
    const qreal dpr = devicePixelRatioF();
    const bool revealed = CountsReveal::shared().shows();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    switch (row.kind) {
    case Kind::todo: {
        TodoRow r = todoRow(row);
        r.now = now;
        r.startOfToday = startOfToday;
        r.paint(p, rect);
        break;
    }
    case Kind::sectionHeader:
    case Kind::completedHeader: {
        const bool completed = row.kind == Kind::completedHeader;
        const QRectF frame = rect.adjusted(0, 26, 0, completed ? -6 : -4);
        p->setPen(Qt::NoPen);
        p->setBrush(WindowTheme::faded(theme.listSelection, completed ? 0.3 : 0.55));
        p->drawRoundedRect(frame, 8, 8);
        const QRectF content = frame.adjusted(10, 0, -10, 0);
        const qreal cy = content.center().y();
        qreal x = content.left();
        const TodoListView::Header &header = m_owner->header(row);
        const QColor tint = completed ? theme.listMuted : header.tint;
        if (!header.symbol.isEmpty() || completed) {
            const QString symbol = completed ? QStringLiteral("checkmark.circle") : header.symbol;
            p->drawPixmap(QPointF(x + 1.5, cy - 6.5), Icons::pixmap(symbol, tint, 13, dpr));
        } else {
            p->setBrush(tint);
            p->drawEllipse(QRectF(x + 3.5, cy - 4.5, 9, 9));
        }
        x += 16 + (completed ? 7 : 8);
        const QFont titleFont = uiFont(15, QFont::Bold);
        p->setFont(titleFont);
        p->setPen(completed ? WindowTheme::faded(theme.listText, 0.75) : theme.listText);
        const QFontMetricsF fm(titleFont);
        p->drawText(QPointF(x, cy + (fm.ascent() - fm.descent()) / 2), header.title);
        if (completed) {
            x += fm.horizontalAdvance(header.title) + 7;
            const QString chevron
                = m_owner->m_showLogbook ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
            p->drawPixmap(QPointF(x, cy - 4.5), Icons::pixmap(chevron, theme.listMuted, 9, dpr));
        }
        if (revealed) {
            const QFont countFont = uiFont(11, QFont::Medium);
            p->setFont(countFont);
            p->setPen(theme.listMuted);
            p->drawText(content, Qt::AlignRight | Qt::AlignVCenter, QString::number(header.count));
        }
        break;
    }
    case Kind::subHeader:
    case Kind::noteHeader: {
        const QRectF content = rect.adjusted(10, 12, -10, -3);
        const qreal cy = content.center().y();
        qreal x = content.left();
        const bool note = row.kind == Kind::noteHeader;
        const QString label = note ? m_owner->noteLabel(row.record->note) : m_owner->header(row).title;
        const QString symbol = note ? TodoListView::noteSymbol(row.record->note) : m_owner->header(row).symbol;
        if (!symbol.isEmpty()) {
            constexpr int size = 10;
            p->drawPixmap(QPointF(x, cy - size / 2.0), Icons::pixmap(symbol, theme.listMuted, size, dpr));
            x += size + 6;
        }
        const QFont font = uiFont(11, QFont::DemiBold);
        const QFontMetricsF fm(font);
        const QString shown = fm.elidedText(label, Qt::ElideRight, qMax<qreal>(0, content.right() - x - 20));
        p->setFont(font);
        p->setPen(WindowTheme::faded(theme.listText, 0.6));
        p->drawText(QPointF(x, cy + (fm.ascent() - fm.descent()) / 2), shown);
        x += fm.horizontalAdvance(shown) + 6;
        p->fillRect(QRectF(x, cy, qMax<qreal>(0, content.right() - x), 1), WindowTheme::faded(theme.listMuted, 0.22));
        break;
    }
    case Kind::heading: {
        const QFont font = uiFont(10.5, QFont::Medium);
        const QFontMetricsF fm(font);
        p->setFont(font);
        p->setPen(theme.listMuted);
        const QRectF content = rect.adjusted(31, 7, -10, -1);
        p->drawText(QPointF(content.left(), content.top() + fm.ascent()),
                    fm.elidedText(m_owner->title(row), Qt::ElideRight, content.width()));
        break;
    }
    case Kind::emptyState: {
        const qreal cx = rect.center().x();
        qreal y = rect.top() + 120;
        p->drawPixmap(QPointF(cx - 13, y), Icons::pixmap(QStringLiteral("checklist"), theme.listMuted, 26, dpr));
        y += 26 + 8;
        p->setPen(theme.listMuted);
        const QFont title = uiFont(13, QFont::Medium);
        p->setFont(title);
        p->drawText(QRectF(rect.left(), y, rect.width(), 18), Qt::AlignHCenter | Qt::AlignTop,
                    QStringLiteral("No to-dos here"));
        y += 18 + 8;
        p->setFont(uiFont(11.5));
        p->drawText(QRectF(rect.left(), y, rect.width(), 16), Qt::AlignHCenter | Qt::AlignTop,
                    QStringLiteral("Write “- [ ]” in any note, or add one above."));
        break;
    }
    }
    p->restore();
}

// The new to-do field's rounded ground: full while the field has the keyboard, lighter otherwise.
class DraftRow : public QWidget
{
public:
    using QWidget::QWidget;
    WindowTheme theme;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto *field = findChild<QLineEdit *>();
        const bool focused = field && field->hasFocus();
        p.setPen(Qt::NoPen);
        p.setBrush(WindowTheme::faded(theme.listSelection, focused ? 1.0 : 0.65));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// ---- The pane ----

void TodoListView::setPinnedStrip(QWidget *strip)
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    strip->setParent(this);
    column->insertWidget(1, strip);
}

TodoListView::TodoListView(NoteStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("todoList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 14, 20, 12);
    headerLayout->setSpacing(2);
    m_path = new QLabel(QStringLiteral("To-Dos"), header);
    m_path->setFont(uiFont(11, QFont::Medium));
    m_path->setTextFormat(Qt::PlainText);
    m_title = new QLabel(header);
    m_title->setFont(uiFont(21, QFont::Bold));
    m_title->setTextFormat(Qt::PlainText);
    m_openCount = new QLabel(header);
    m_openCount->setFont(uiFont(12));
    m_openCount->setTextFormat(Qt::PlainText);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(m_title, 0, Qt::AlignBaseline);
    titleLine->addStretch(1);
    titleLine->addWidget(m_openCount, 0, Qt::AlignBaseline);
    headerLayout->addWidget(m_path);
    headerLayout->addLayout(titleLine);
    layout->addWidget(header);

    m_draftRow = new DraftRow(this);
    auto *draftOuter = new QHBoxLayout;
    draftOuter->setContentsMargins(12, 0, 12, 10);
    draftOuter->addWidget(m_draftRow);
    layout->addLayout(draftOuter);
    auto *draftLayout = new QHBoxLayout(m_draftRow);
    draftLayout->setContentsMargins(8, 0, 8, 0);
    draftLayout->setSpacing(6);
    m_draftRow->setFixedHeight(30);
    m_draftRow->setToolTip(tr("Adds to the selected to-do's note, or to an Inbox note. Dates in plain words "
                              "work: “call Pim tomorrow at 9”."));
    auto *plus = new QLabel(m_draftRow);
    plus->setObjectName(QStringLiteral("draftPlus"));
    m_draft = new QLineEdit(m_draftRow);
    m_draft->setPlaceholderText(tr("New to-do"));
    m_draft->setFrame(false);
    m_draft->setFont(uiFont(13));
    m_draft->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_draft->installEventFilter(this);
    m_preview = new WhenPreview(m_draftRow);
    draftLayout->addWidget(plus);
    draftLayout->addWidget(m_draft, 1);
    draftLayout->addWidget(m_preview);
    connect(m_draft, &QLineEdit::returnPressed, this, &TodoListView::submitDraft);
    connect(m_draft, &QLineEdit::textChanged, m_preview, &WhenPreview::setDraft);

    m_canvas = new TodoListCanvas(this);
    layout->addWidget(m_canvas, 1);

    m_namesWork.setSingleShot(true);
    m_namesWork.setInterval(namesDebounceMs);
    connect(&m_namesWork, &QTimer::timeout, this, &TodoListView::updateSharedNames);
    connect(&store, &NoteStore::notesChanged, &m_namesWork, qOverload<>(&QTimer::start));
    connect(&CountsReveal::shared(), &CountsReveal::showsChanged, this, [this] {
        updateHeader();
        m_canvas->viewport()->update();
    });
    // A session that claims, lets go of or renames shows on the rows of its to-dos.
    connect(&AgentSessions::notifier(), &AgentSessions::Notifier::didChange, this, [this] {
        for (Row &row : m_rows)
            if (row.kind == Kind::todo && row.task().agentState())
                row.measured = false;
        m_canvas->viewport()->update();
    });
    m_prepareWork.setSingleShot(true);
    m_prepareWork.setInterval(prepareDebounceMs);
    connect(&m_prepareWork, &QTimer::timeout, this, [this] { prepare(); });
    connect(&store, &NoteStore::notesChanged, &m_prepareWork, qOverload<>(&QTimer::start));
    // The notes listed first while a large library is read: their list is small and is made aside
    // once the window has drawn them, for a click before the rest arrives.
    connect(&store, &NoteStore::notesChanged, this, [this] {
        if (m_store.isLoading() && !isVisible() && !m_preparing && !m_prepared && m_groups.isEmpty())
            QTimer::singleShot(firstListDelayMs, this, [this] {
                if (m_store.isLoading())
                    prepare(true);
            });
    });
    // A library just read is made aside at once: a user clicks To-Dos within a second of seeing
    // the notes, and a list of a large library takes a while to make.
    connect(&store, &NoteStore::isLoadingChanged, this, [this] {
        if (m_store.isLoading())
            return;
        m_prepareWork.stop();
        // Now rather than after the events waiting in line: a click among them would find no list
        // begun and make its own on the main thread. The list of the notes read first, should it
        // still be under way, is followed at once.
        m_prepareAtOnce = m_preparing != nullptr;
        prepare();
    });
    m_prepareWork.start();
    updateSharedNames();
    setMinimumWidth(250);
    setMaximumWidth(460);
    setTheme(WindowTheme::current());
}

TodoListView::~TodoListView() = default;

QWidget *TodoListView::listWidget() const
{
    return m_canvas;
}

void TodoListView::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.listBG);
    pal.setColor(QPalette::Base, theme.listBG);
    pal.setColor(QPalette::WindowText, theme.listText);
    setPalette(pal);
    setAutoFillBackground(true);
    QPalette muted = pal;
    muted.setColor(QPalette::WindowText, theme.listMuted);
    m_path->setPalette(muted);
    m_openCount->setPalette(muted);
    QPalette field = pal;
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, theme.listText);
    QColor placeholder = theme.listMuted;
    field.setColor(QPalette::PlaceholderText, placeholder);
    m_draft->setPalette(field);
    if (auto *plus = m_draftRow->findChild<QLabel *>(QStringLiteral("draftPlus")))
        plus->setPixmap(Icons::pixmap(QStringLiteral("plus"), theme.listMuted, 12, devicePixelRatioF()));
    static_cast<DraftRow *>(m_draftRow)->theme = theme;
    m_preview->setTheme(theme);
    m_draftRow->update();
    const QString handle = WindowTheme::faded(theme.listMuted, 0.45).name(QColor::HexArgb);
    m_canvas->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 36px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(handle));
    m_canvas->viewport()->update();
}

bool TodoListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_draft) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            m_draftRow->update();
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_draft->clear();
            focusList();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TodoListView::focusList()
{
    m_canvas->setFocus(Qt::OtherFocusReason);
}

void TodoListView::setNotes(const QList<Note> &notes, const std::optional<QString> &scope,
                            const std::optional<QString> &tag)
{
    std::vector<const Note *> refs;
    refs.reserve(size_t(notes.size()));
    for (const Note &note : notes)
        refs.push_back(&note);
    setNotes(refs, scope, tag);
}

void TodoListView::setNotes(const std::vector<const Note *> &given, const std::optional<QString> &scope,
                            const std::optional<QString> &tag)
{
    // The store may keep its list of them in a cache that asking it for something else replaces.
    const std::vector<const Note *> notes = given;
    m_scope = scope;
    m_tag = tag;
    m_firstNote = notes.empty() ? std::nullopt : std::optional<QUuid>(notes.front()->id());
    m_shownNotes.reset(); // these notes are the newest
    updateHeader();
    const Look now = look();
    const TodoNoteRecord::Day today = TodoNoteRecord::Day::current();
    // The lists read nothing of notes without to-dos: the notes a collection holds stand for the
    // notes it was made from.
    if (!m_partial && m_builtDay == today && m_builtLook && sameLook(*m_builtLook, now) && m_groups.isOf(notes))
        return; // the rows shown are these notes' rows
    // The library arriving under a shown pane: a list of every to-do in it takes a while, and the
    // rows of the notes read first stay meanwhile rather than the window stopping for it. The list
    // under way is taken when it is made, and built on for whatever came since.
    const bool arriving = isVisible() && m_store.isLoading() && !m_rows.isEmpty();
    if (arriving && m_preparing) {
        m_shownNotes = hold(notes);
        return;
    }
    // The library's list begun aside a moment ago, from a collection of these very notes made as
    // they were read: the first screen is made from that collection now, and the whole list
    // shows when it is made.
    if (m_preparing && !m_preparing->isFinished() && m_asideBase && !m_asideBase->isEmpty()
        && m_asideBase->isOf(notes)) {
        QElapsedTimer timer;
        timer.start();
        Built first = build(*m_asideBase, now, firstScreenRows());
        const bool partial = first.partial;
        if (TimingFile::isEnabled())
            TimingFile::append(QStringLiteral("  to-dos first screen: %1 ms, %2 rows")
                                   .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1)
                                   .arg(first.rows.size()));
        adopt(std::move(first));
        if (partial)
            m_shownNotes = hold(notes);
        return;
    }
    // A list still being made aside is nearly done by the time it is wanted: waiting for it costs
    // less than making another here, and it is the base for whatever changed since it began.
    if (std::optional<Built> made = takePreparing()) {
        letGo(std::exchange(m_prepared, std::move(made)));
        if (std::exchange(m_prepareAgain, false))
            m_prepareWork.start();
    }
    // A list made while the pane was hidden, for these very notes, shows at once.
    if (m_prepared && m_prepared->day == today && sameLook(m_prepared->look, now) && m_prepared->groups.isOf(notes)) {
        Built prepared = std::move(*m_prepared);
        m_prepared.reset();
        adopt(std::move(prepared));
        return;
    }
    if (arriving) {
        m_shownNotes = hold(notes);
        makeAside(*m_shownNotes);
        return;
    }
    // A list made aside for notes that changed since still knows every unchanged note.
    TodoGroups base = m_prepared ? std::move(m_prepared->groups) : m_groups;
    letGo(std::exchange(m_prepared, std::nullopt));
    Built built = build(notes, base, now);
    letGo(std::move(base));
    adopt(std::move(built));
}

bool TodoListView::sameLook(const Look &a, const Look &b)
{
    // What a build reads of the theme: the section headers' tints. A new width only moves the
    // estimates, which adopting a build works out again.
    return a.showLogbook == b.showLogbook && a.theme.accent == b.theme.accent && a.theme.listMuted == b.theme.listMuted;
}

void TodoListView::prepare(bool whileLoading)
{
    // A shown pane builds as the store changes; a hidden one has its next list made aside, for
    // the notes it would be given, so that showing it costs nothing but the rows in view.
    if (isVisible() || (m_store.isLoading() && !whileLoading))
        return;
    if (m_preparing) {
        m_prepareAgain = true;
        return;
    }
    const SidebarItem source = m_tag ? SidebarItem::makeTag(*m_tag) : SidebarItem(SidebarItem::notes);
    const std::vector<const Note *> &notes = m_store.filteredRefs(source, QString(), SortOrder::modified, m_scope);
    if (m_prepared && m_prepared->groups.isOf(notes) && m_prepared->day == TodoNoteRecord::Day::current())
        return;
    if (!m_prepared && m_builtLook && m_groups.isOf(notes) && m_builtDay == TodoNoteRecord::Day::current())
        return; // the rows kept are these notes' rows
    makeAside(hold(notes));
}

TodoListView::Held TodoListView::hold(const std::vector<const Note *> &notes) const
{
    // Copying every note of a large library costs the main thread tens of milliseconds, at the
    // moment the library arrives or the pane is clicked; sharing the store's list costs nothing.
    const QList<Note> &store = m_store.notes();
    const Note *begin = store.constData();
    const Note *end = begin + store.size();
    const bool inStore = std::all_of(notes.begin(), notes.end(), [&](const Note *note) {
        return std::less_equal<>()(begin, note) && std::less<>()(note, end);
    });
    if (inStore)
        return {store, notes};
    Held held;
    held.owner.reserve(qsizetype(notes.size()));
    for (const Note *note : notes)
        held.owner.push_back(*note);
    held.notes.reserve(notes.size());
    for (const Note &note : std::as_const(held.owner))
        held.notes.push_back(&note);
    return held;
}

int TodoListView::firstScreenRows() const
{
    const QWidget *column = parentWidget();
    const int tallest = qMax(column ? column->height() : 0, qMax(height(), 600));
    return int(tallest / headingHeight) + 8;
}

void TodoListView::makeAside(Held notes)
{
    // The library just read had its collection made on the reading thread: everything of its
    // notes is known there.
    TodoGroups ahead = TodoGroups::takeAhead();
    const TodoGroups base = !ahead.isEmpty() ? std::move(ahead) : m_prepared ? m_prepared->groups : m_groups;
    m_asideBase = base;
    auto *watcher = new QFutureWatcher<Built>(this);
    m_preparing = watcher;
    connect(watcher, &QFutureWatcher<Built>::finished, this, [this, watcher] {
        // A first screen just shown is drawn before the whole list replaces it.
        if (m_partial && isVisible())
            AfterPaints::post(this, [this, watcher] { takeAside(watcher); });
        else
            takeAside(watcher);
    });
    const double asked = LaunchClock::milliseconds();
    watcher->setFuture(TodoGroups::pool().run([notes = std::move(notes), base, look = look(), asked] {
        QElapsedTimer timer;
        timer.start();
        Built built = build(notes.notes, base, look);
        // The lists and items the rows were made from are gone: their room goes back to the
        // system rather than waiting in the pool threads' arenas while the pane stays hidden. Not
        // here, as a click that shows the pane may be waiting for this list.
        TodoGroups::pool().start([] { HeapRelease::returnFreed(); });
        if (TimingFile::isEnabled())
            TimingFile::append(
                QStringLiteral("  to-dos made aside: %1 ms, %2 rows, asked %3 ms since launch, done %4 ms")
                    .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1)
                    .arg(built.rows.size())
                    .arg(asked, 0, 'f', 1)
                    .arg(LaunchClock::milliseconds(), 0, 'f', 1));
        return built;
    }));
}

void TodoListView::takeAside(QFutureWatcher<Built> *watcher)
{
    watcher->deleteLater();
    // A pane shown meanwhile took the list already.
    if (m_preparing != watcher)
        return;
    m_preparing = nullptr;
    m_preparingHeadings = false;
    m_asideBase.reset();
    // Quitting: nothing was made.
    if (watcher->future().isCanceled() || watcher->future().resultCount() == 0)
        return;
    std::optional<Built> made = watcher->future().takeResult();
    const std::optional<Held> shown = std::exchange(m_shownNotes, std::nullopt);
    if (shown && isVisible()) {
        // The rows shown take it now, or a list built on it for what changed since.
        letGo(std::exchange(m_prepared, std::move(made)));
        m_prepareAgain = m_prepareAtOnce = false;
        setNotes(shown->notes, m_scope, m_tag);
        return;
    }
    letGo(isVisible() ? std::move(made) : std::exchange(m_prepared, std::move(made)));
    // A list kept for later lacks headings still to be read: it is made again aside once they
    // are, so that showing it costs the window nothing more. Another list wanted meanwhile
    // comes first.
    if (!isVisible() && !m_prepareAgain && m_prepared && !m_prepared->unreadHeadings.isEmpty()) {
        prepareHeadings();
        return;
    }
    if (std::exchange(m_prepareAgain, false)) {
        if (std::exchange(m_prepareAtOnce, false))
            prepare();
        else
            m_prepareWork.start();
    }
}

void TodoListView::prepareHeadings()
{
    auto *watcher = new QFutureWatcher<Built>(this);
    m_preparing = watcher;
    m_preparingHeadings = true;
    connect(watcher, &QFutureWatcher<Built>::finished, this, [this, watcher] { takeAside(watcher); });
    watcher->setFuture(TodoGroups::pool().run([made = *m_prepared]() mutable {
        TodoGroups::readHeadings(made.unreadHeadings);
        return build(std::move(made.groups), made.look);
    }));
}

std::optional<TodoListView::Built> TodoListView::takePreparing()
{
    QFutureWatcher<Built> *watcher = std::exchange(m_preparing, nullptr);
    if (!watcher)
        return std::nullopt;
    m_asideBase.reset();
    // One that reads files is not waited for: the list kept without their headings shows, and
    // asks for them itself. Its finished signal, still to come, finds it passed over.
    if (std::exchange(m_preparingHeadings, false)) {
        if (std::exchange(m_prepareAgain, false))
            m_prepareWork.start();
        return std::nullopt;
    }
    // A list not begun yet is made here rather than waited for. Its finished signal, still to
    // come, finds it taken.
    watcher->waitForFinished();
    return watcher->future().takeResult();
}

void TodoListView::letGo(TodoGroups groups)
{
    if (groups.isEmpty())
        return;
    auto held = std::make_shared<TodoGroups>(std::move(groups));
    TodoGroups::pool().start([held = std::move(held)]() mutable {
        held.reset();
        HeapRelease::returnFreed();
    });
}

void TodoListView::letGo(std::optional<Built> built)
{
    if (!built)
        return;
    letGo(std::move(built->groups));
}

void TodoListView::updateHeader()
{
    // The scope's name, and while counts are revealed the folders above it.
    QString title = QStringLiteral("Everywhere");
    std::optional<QString> parent;
    if (m_tag) {
        title = QLatin1Char('#') + *m_tag;
        parent = m_scope;
    } else if (m_scope) {
        title = m_scope->section(QLatin1Char('/'), -1);
        parent = m_scope->section(QLatin1Char('/'), 0, -2);
    }
    m_title->setText(title);
    const bool reveal = CountsReveal::shared().shows() && m_scope && parent && !parent->isEmpty();
    m_path->setText(reveal ? QString(*parent).replace(QLatin1Char('/'), QStringLiteral(" › "))
                           : QStringLiteral("To-Dos"));
    updateCounts();
}

void TodoListView::updateCounts()
{
    // Every rebuild asks: the totals, not the lists.
    const int open = m_groups.openTotal();
    const int done = m_groups.logbookTotal();
    m_openCount->setText(QStringLiteral("%1 open").arg(open));
    m_openCount->setToolTip(QStringLiteral("%1 open · %2 done").arg(open).arg(done));
    // Hidden counts keep their place, so the title doesn't move when they show.
    QPalette pal = m_openCount->palette();
    QColor muted = m_theme.listMuted;
    if (!CountsReveal::shared().shows())
        muted.setAlpha(0);
    pal.setColor(QPalette::WindowText, muted);
    m_openCount->setPalette(pal);
}

TodoListView::Built TodoListView::build(const QList<Note> &notes, const TodoGroups &previous, const Look &look)
{
    return build(TodoGroups(notes, previous), look);
}

TodoListView::Built TodoListView::build(const std::vector<const Note *> &notes, const TodoGroups &previous,
                                        const Look &look)
{
    return build(TodoGroups(notes, previous), look);
}

namespace {

// The rows of one list, section by section. A first screen (a row limit) reads no more of the lists
// than its rows need: each list is made when its section is reached, and today's only as far as the
// screen goes.
class SectionRows
{
public:
    using Row = TodoListView::Row;
    using Header = TodoListView::Header;

    SectionRows(const TodoGroups &groups, QList<Header> &headers, const WindowTheme &theme, int rowLimit)
        : m_groups(groups)
        , m_headers(headers)
        , m_theme(theme)
        , m_rowLimit(rowLimit)
        , m_head(rowLimit > 0)
    {
        if (!m_head)
            anytimeList();
        m_evening = groups.evening();
        m_logbookTotal = groups.logbookTotal();
        m_todayCount = groups.todayCount();
    }

    // Every row at once: growing a list of a hundred thousand rows would move them all each time.
    void reserve(bool showLogbook)
    {
        qsizetype count = m_rowLimit + 8;
        if (!m_head) {
            count = m_todayCount + m_evening.size() + somedayList().size() + 64 + 2 * upcomingList().size();
            for (const auto &day : upcomingList())
                count += day.items.size();
            for (const auto &group : anytimeList())
                count += 2 * group.items.size() + 1;
            if (showLogbook)
                count += qMin(m_logbookTotal, TodoListView::logbookLimit);
        }
        m_rows.reserve(count);
    }

    void emptyState()
    {
        const bool openEmpty = m_todayCount == 0 && m_evening.isEmpty() && upcomingList().isEmpty()
            && anytimeList().isEmpty() && somedayList().isEmpty();
        if (openEmpty && m_logbookTotal == 0)
            labelled(Kind::emptyState, {});
    }

    // Today's rows, usually the most, are made from its items one at a time rather than from a
    // list of them held while the rest are made.
    void today()
    {
        if (m_todayCount == 0 && m_evening.isEmpty())
            return;
        const qsizetype header = m_rows.size();
        labelled(Kind::sectionHeader, {QStringLiteral("Today"), QString(), m_theme.accent, 0});
        int open = 0;
        if (m_head) {
            todos(m_groups.todayHead(int(m_rowLimit - m_rows.size())), true);
            open = m_groups.todayOpen();
        } else {
            m_groups.today([&](const TodoItem &item) {
                todo(item, true);
                open += item.task().done ? 0 : 1;
            });
        }
        m_headers[m_rows[header].index].count = open + TodoGroups::openCount(m_evening);
        if (!m_evening.isEmpty() && !filled()) {
            labelled(Kind::subHeader, {QStringLiteral("This Evening"), QStringLiteral("moon"), {}, 0});
            todos(m_evening, true);
        }
    }

    void upcoming()
    {
        if (filled() || upcomingList().isEmpty())
            return;
        int count = 0;
        for (const auto &day : upcomingList())
            count += TodoGroups::openCount(day.items);
        labelled(Kind::sectionHeader,
                 {QStringLiteral("Upcoming"), QStringLiteral("calendar.badge.clock"), m_theme.listMuted, count});
        for (const auto &day : upcomingList()) {
            if (filled())
                break;
            labelled(Kind::subHeader, {TodoListView::dayLabel(day.day), QString(), {}, 0});
            todos(day.items, true);
        }
    }

    void byNote()
    {
        if (filled() || anytimeList().isEmpty())
            return;
        int count = 0;
        for (const auto &group : anytimeList())
            count += TodoGroups::openCount(group.items);
        labelled(Kind::sectionHeader,
                 {QStringLiteral("By Note"), QStringLiteral("doc.text"), m_theme.listMuted, count});
        for (const auto &group : anytimeList()) {
            if (filled())
                break;
            noteRows(group);
        }
    }

    void someday()
    {
        if (filled() || somedayList().isEmpty())
            return;
        labelled(Kind::sectionHeader,
                 {QStringLiteral("Someday"), QStringLiteral("hourglass"), m_theme.listMuted,
                  TodoGroups::openCount(somedayList())});
        todos(somedayList(), true);
    }

    void completed(bool showLogbook)
    {
        if (filled() || m_logbookTotal == 0)
            return;
        labelled(Kind::completedHeader, {QStringLiteral("Completed"), QString(), {}, m_logbookTotal});
        if (showLogbook)
            todos(m_groups.logbook().mid(0, TodoListView::logbookLimit), true);
    }

    // Whether the rows so far fill the first screen asked for.
    bool filled() const { return m_head && m_rows.size() >= m_rowLimit; }

    // A first screen ends where the screen does, wherever in a section that falls.
    QList<Row> take()
    {
        if (m_head && m_rows.size() > m_rowLimit)
            m_rows.resize(m_rowLimit);
        return std::move(m_rows);
    }
    // The notes whose rows were made without their headings, which weren't read yet.
    QList<TodoGroups::NoteGroup> takeUnread() { return std::move(m_unread); }

private:
    const QList<TodoGroups::NoteGroup> &anytimeList()
    {
        if (!m_anytime)
            m_anytime = m_groups.anytime();
        return *m_anytime;
    }
    const QList<TodoGroups::UpcomingDay> &upcomingList()
    {
        if (!m_upcoming)
            m_upcoming = m_groups.upcoming();
        return *m_upcoming;
    }
    const QList<TodoItem> &somedayList()
    {
        if (!m_someday)
            m_someday = m_groups.someday();
        return *m_someday;
    }

    void labelled(Kind kind, Header header)
    {
        Row r;
        r.kind = kind;
        r.index = int(m_headers.size());
        m_headers.append(std::move(header));
        m_rows.append(r);
    }
    void todo(const TodoItem &item, bool showsNote)
    {
        Row r;
        r.record = item.record().get();
        r.index = item.entry();
        r.level = quint8(qMin(item.level(), 255));
        r.showsNote = showsNote;
        r.shape = TodoRow::shapeOf(item, showsNote, item.task().done);
        m_rows.append(r);
    }
    void todos(const QList<TodoItem> &items, bool showsNote)
    {
        for (const TodoItem &item : items) {
            if (filled())
                return;
            todo(item, showsNote);
        }
    }

    // A note's header, then its to-dos under the headings above them (as TodoGroups::bySection
    // puts them), a heading row named by its place among the record's headings.
    void noteRows(const TodoGroups::NoteGroup &group)
    {
        const TodoItem &first = group.items.first();
        Row note;
        note.kind = Kind::noteHeader;
        note.record = first.record().get();
        note.index = first.entry();
        m_rows.append(note);
        // Notes keep their headings from their text; one listed from the launch snapshot before
        // its text was read has them read from its file later, and its rows are made again then.
        // Nothing here waits for a disk.
        std::optional<QList<NoteHeadings::Heading>> known = first.record()->knownHeadings();
        if (!known)
            m_unread.append(group);
        const QList<NoteHeadings::Heading> headings = known.value_or(QList<NoteHeadings::Heading>());
        bool started = false;
        int current = -1;
        for (const TodoItem &item : group.items) {
            if (filled())
                break;
            if (!headings.isEmpty() && !(item.level() > 0 && started)) {
                const auto above
                    = std::partition_point(headings.begin(), headings.end(),
                                           [&](const NoteHeadings::Heading &h) { return h.line < item.task().line; });
                const int heading = int(above - headings.begin()) - 1;
                const auto titleOf = [&](int h) {
                    return h < 0 ? std::optional<QString>() : std::optional<QString>(headings[h].title);
                };
                if (!started || titleOf(heading) != titleOf(current)) {
                    if (heading >= 0) {
                        Row r;
                        r.kind = Kind::heading;
                        r.record = first.record().get();
                        r.index = heading;
                        m_rows.append(r);
                    }
                    current = heading;
                }
                started = true;
            }
            todo(item, false);
        }
    }

    const TodoGroups &m_groups;
    QList<Header> &m_headers;
    const WindowTheme &m_theme;
    const int m_rowLimit;
    const bool m_head;
    QList<Row> m_rows;
    QList<TodoItem> m_evening;
    int m_logbookTotal = 0;
    qsizetype m_todayCount = 0;
    std::optional<QList<TodoGroups::NoteGroup>> m_anytime;
    QList<TodoGroups::NoteGroup> m_unread;
    std::optional<QList<TodoGroups::UpcomingDay>> m_upcoming;
    std::optional<QList<TodoItem>> m_someday;
};

} // namespace

TodoListView::Built TodoListView::build(TodoGroups from, const Look &look, int rowLimit)
{
    Built built;
    built.look = look;
    built.day = TodoNoteRecord::Day::current();
    built.groups = std::move(from);
    SectionRows list(built.groups, built.headers, look.theme, rowLimit);
    list.reserve(look.showLogbook);
    list.emptyState();
    list.today();
    list.upcoming();
    list.byNote();
    list.someday();
    list.completed(look.showLogbook);
    built.partial = list.filled();
    built.rows = list.take();
    built.unreadHeadings = list.takeUnread();
    built.total = estimateRows(built.rows, look, {});
    return built;
}

TodoListView::Look TodoListView::look() const
{
    return {m_theme, m_showLogbook, rowWidthWhenShown(), TodoRow::Estimate::current()};
}

qreal TodoListView::rowWidthWhenShown() const
{
    // A hidden page of the window's middle column keeps the size it last had (none before it first
    // shows): its rows are made for the width the column will give it, with the scroll bar a long
    // list shows, so showing it lays nothing out again.
    const QWidget *column = parentWidget();
    if (isVisible() || !column)
        return m_canvas->rowWidth();
    QScrollBar *bar = m_canvas->verticalScrollBar();
    bar->ensurePolished();
    return column->contentsRect().width() - bar->sizeHint().width() - 2 * todoSidePadding;
}

void TodoListView::resized()
{
    // A new height only moves the end of the list; the rows keep their heights.
    if (m_canvas->rowWidth() != m_rowsWidth) {
        relayout();
        return;
    }
    m_canvas->updateRange();
    m_canvas->viewport()->update();
}

void TodoListView::rebuild()
{
    // The same notes: their collection is kept, and the rows are made again.
    letGo(std::exchange(m_prepared, std::nullopt));
    adopt(build(m_groups, look()));
}

void TodoListView::adopt(Built built)
{
    ++m_adopted;
    // A first screen is followed by the whole list, which reads what it lacks itself.
    if (!built.partial && !built.unreadHeadings.isEmpty())
        followHeadings(std::move(built.unreadHeadings));
    m_partial = built.partial;
    m_builtDay = built.day;
    m_builtLook = built.look;
    TodoGroups previous = std::exchange(m_groups, std::move(built.groups));
    updateCounts();
    const Anchor kept = anchor();
    m_rows = std::move(built.rows);
    m_headers = std::move(built.headers);
    // The old rows named the old collection's records; both are gone now.
    letGo(std::move(previous));
    if (!m_pendingDone.isEmpty() || built.look.width != look().width) {
        relayout(kept);
        return;
    }
    m_rowsWidth = built.look.width;
    m_canvas->total = built.total;
    m_canvas->updateRange();
    restore(kept);
    m_canvas->viewport()->update();
}

void TodoListView::followHeadings(QList<TodoGroups::NoteGroup> unread)
{
    const quint64 list = m_adopted;
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, list] {
        watcher->deleteLater();
        // Quitting: nothing was read.
        if (watcher->future().isCanceled())
            return;
        // A newer list came meanwhile: it was made with what was read by then, and asked for the
        // rest itself.
        if (list != m_adopted)
            return;
        // The same notes, their records now holding the headings: the rows as they would have
        // been with them from the start.
        adopt(build(m_groups, look()));
    });
    watcher->setFuture(TodoGroups::pool().run([unread = std::move(unread)] { TodoGroups::readHeadings(unread); }));
}

void TodoListView::relayout()
{
    relayout(anchor());
}

void TodoListView::relayout(const Anchor &kept)
{
    const Look now = look();
    m_rowsWidth = now.width;
    m_canvas->total = estimateRows(m_rows, now, m_pendingDone);
    m_canvas->updateRange();
    restore(kept);
    m_canvas->viewport()->update();
}

qreal TodoListView::estimateRows(QList<Row> &rows, const Look &look, const QHash<TodoKey, QString> &pending)
{
    // Every row at an estimate: measuring the words of a long list's every row would keep the
    // pane from showing for seconds. Rows are measured as they come near the view.
    qreal y = 0;
    for (Row &row : rows) {
        row.top = y;
        if (row.kind != Kind::todo) {
            row.height = float(fixedHeight(row.kind));
            row.measured = true;
        } else {
            // A pending tick takes the progress badge away.
            if (!pending.isEmpty() && row.record->hasChildren(row.index)) {
                // The rest keep the shape they were built with.
                const TodoItem item = row.item();
                const bool ticked = item.task().done != pending.contains(TodoKey::of(item));
                row.shape = TodoRow::shapeOf(item, row.showsNote, ticked);
            }
            row.height = float(TodoRow::estimatedHeight(row.shape, look.width, look.estimate));
            row.measured = false;
        }
        y += row.height;
    }
    return y;
}

TodoListView::Anchor TodoListView::anchor() const
{
    Anchor a;
    const int scroll = m_canvas->scroll();
    const int i = m_canvas->firstRowBelow(scroll);
    if (i >= m_rows.size())
        return a;
    a.row = i;
    a.offset = scroll - m_rows[i].top;
    if (m_rows[i].kind == Kind::todo)
        a.key = m_rows[i].key();
    return a;
}

void TodoListView::restore(const Anchor &a)
{
    if (a.row < 0 || m_rows.isEmpty())
        return;
    int row = a.row;
    // The same rows keep their places; new ones are searched for the to-do that was at the top.
    if (a.key && !(a.row < m_rows.size() && m_rows[a.row].kind == Kind::todo && m_rows[a.row].key() == *a.key))
        row = rowOf(*a.key);
    if (row < 0)
        row = qMin(a.row, int(m_rows.size()) - 1);
    const qreal reach = 2 * m_canvas->viewport()->height();
    measureRows(row, row, reach + a.offset);
    m_canvas->verticalScrollBar()->setValue(int(std::lround(m_rows[row].top + a.offset)));
}

qreal TodoListView::measuredHeight(const Row &row, qreal width)
{
    // Measured once per look of the row at this width; the text decides most of it.
    TodoRow r;
    r.item = row.item();
    r.showsNote = row.showsNote;
    r.shownTicked = r.item->task().done != m_pendingDone.contains(TodoKey::of(*r.item));
    const NoteTask &task = r.item->task();
    r.session = claimingSession(*r.item);
    const size_t signature = qHashMulti(0, task.text(), r.item->level(), r.showsMeta(), r.showsBadge(), r.daySymbol(),
                                        width, task.agentState() ? int(*task.agentState()) : -1,
                                        task.agentNote().value_or(QString()), r.session ? r.session->name : QString());
    Measured &m = m_rowHeights[TodoKey::of(*r.item)];
    if (m.signature != signature || m.height <= 0) {
        m.signature = signature;
        m.height = r.height(width);
    }
    return m.height;
}

void TodoListView::measureRows(int from, int through, qreal beyond)
{
    if (m_rows.isEmpty())
        return;
    from = qBound(0, from, int(m_rows.size()) - 1);
    // The view keeps the row at its top where it is, whatever moves above it.
    const int scroll = m_canvas->scroll();
    const int top = m_canvas->firstRowBelow(scroll);
    const bool anchored = top < m_rows.size();
    const qreal offset = anchored ? scroll - m_rows[top].top : 0;

    const qreal width = m_canvas->rowWidth();
    int changedFrom = -1;
    qreal y = m_rows[from].top;
    qreal stop = std::numeric_limits<qreal>::max();
    int i = from;
    for (; i < m_rows.size() && (i <= through || y < stop); ++i) {
        Row &row = m_rows[i];
        if (row.top != y && changedFrom < 0)
            changedFrom = i;
        row.top = y;
        if (!row.measured) {
            row.measured = true;
            const float h = float(measuredHeight(row, width));
            if (h != row.height && changedFrom < 0)
                changedFrom = i;
            row.height = h;
        }
        y += row.height;
        if (i == through)
            stop = y + beyond;
    }
    if (changedFrom < 0 && (i >= m_rows.size() || m_rows[i].top == y))
        return;
    restack(i);
    m_canvas->updateRange();
    if (anchored && top >= from)
        m_canvas->verticalScrollBar()->setValue(int(std::lround(m_rows[top].top + offset)));
    m_canvas->viewport()->update();
}

void TodoListView::restack(int from)
{
    qreal y = from > 0 ? m_rows[from - 1].top + m_rows[from - 1].height : 0;
    for (int i = from; i < m_rows.size(); ++i) {
        m_rows[i].top = y;
        y += m_rows[i].height;
    }
    m_canvas->total = y;
}

void TodoListView::measureShown()
{
    if (m_rows.isEmpty() || m_measuring)
        return;
    m_measuring = true;
    const int scroll = m_canvas->scroll();
    const qreal height = m_canvas->viewport()->height();
    const int top = m_canvas->firstRowBelow(scroll);
    measureRows(m_canvas->firstRowBelow(scroll - height / 2), top, 1.5 * height + sectionHeaderHeight);
    m_measuring = false;
}

QRect TodoListView::rowRect(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    // Where the row is drawn: the shown rows are measured as painting would.
    const_cast<TodoListView *>(this)->measureShown();
    return m_canvas->rectOf(m_rows[row]).toAlignedRect();
}

int TodoListView::rowOf(const TodoKey &key) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == Kind::todo && m_rows[i].key() == key)
            return i;
    return -1;
}

void TodoListView::setShowLogbook(bool show)
{
    if (m_showLogbook == show)
        return;
    m_showLogbook = show;
    rebuild();
}

void TodoListView::setSelected(const TodoKey &key, bool scroll)
{
    m_selected = key;
    if (scroll)
        m_canvas->scrollTo(rowOf(key));
    m_canvas->viewport()->update();
}

void TodoListView::select(const TodoItem &item)
{
    setSelected(TodoKey::of(item), false);
    emit selectRequested(item.noteID(), item.line());
    if (!m_canvas->hasFocus())
        m_canvas->setFocus(Qt::MouseFocusReason);
}

void TodoListView::open(const TodoItem &item)
{
    emit openRequested(item.noteID(), item.line());
}

void TodoListView::toggle(const TodoItem &item)
{
    if (item.task().done) {
        // The item may come from a menu opened a while ago: untick the to-do it showed.
        const std::optional<int> line = taskLine(m_store.note(item.noteID()), item.line(), item.task().key(), true);
        if (!line) {
            Platform::beep();
            return;
        }
        m_store.toggleTask(item.noteID(), *line, true);
        return;
    }
    const TodoKey key = TodoKey::of(item);
    m_pendingDone.insert(key, item.task().key());
    if (item.progress())
        relayout(); // the progress badge goes while the row shows ticked
    else
        m_canvas->viewport()->update();
    QTimer::singleShot(tickDelayMs, this, [this, key] { commitTick(key); });
}

std::optional<int> TodoListView::tickLine(const std::optional<Note> &note, int line, const QString &key)
{
    return taskLine(note, line, key, false);
}

std::optional<int> TodoListView::taskLine(const std::optional<Note> &note, int line, const QString &key,
                                          std::optional<bool> done)
{
    if (!note)
        return std::nullopt;
    const auto fits = [&](const NoteTask &t) {
        return t.key() == key && (!done || t.done == *done);
    };
    for (const NoteTask &t : note->tasks())
        if (t.line == line && fits(t))
            return line;
    for (const NoteTask &t : note->tasks())
        if (fits(t))
            return t.line;
    return std::nullopt;
}

void TodoListView::commitTick(const TodoKey &key)
{
    const auto it = m_pendingDone.constFind(key);
    if (it == m_pendingDone.constEnd())
        return;
    const QString taskKey = it.value();
    m_pendingDone.remove(key);
    // Lines may have moved in the grace time (typing, an agent, a sync): the tick goes to the
    // to-do that was clicked, wherever it is now, or nowhere.
    const std::optional<int> line = tickLine(m_store.note(key.note), key.line, taskKey);
    if (!line) {
        Platform::beep();
        relayout();
        return;
    }
    m_store.toggleTask(key.note, *line, true);
    relayout();
}

void TodoListView::moveAmongSiblings(const TodoItem &item, bool up)
{
    QList<int> siblings;
    for (const NoteTask &t : item.note().tasks())
        if (t.parentLine == item.task().parentLine)
            siblings.append(t.line);
    const qsizetype at = siblings.indexOf(item.line());
    if (at < 0)
        return;
    const qsizetype next = up ? at - 1 : at + 1;
    if (next < 0 || next >= siblings.size()) {
        Platform::beep();
        return;
    }
    const auto moved = m_store.moveTask(item.noteID(), item.line(), siblings[next],
                                        up ? TaskMove::Position::before : TaskMove::Position::after);
    if (moved)
        setSelected({item.noteID(), *moved}, true);
    else
        Platform::beep();
}

void TodoListView::beginDrag(const TodoItem &item)
{
    m_dragging = item;
}

TodoDropDelegate TodoListView::dropDelegate(int row)
{
    const Row &r = m_rows.at(row);
    const auto measured = m_rowHeights.constFind(r.key());
    const qreal height = measured != m_rowHeights.constEnd() ? measured->height : unmeasuredRowHeight;
    return TodoDropDelegate(r.item(), height, &m_dragging, &m_dropTarget,
                            [this](const TodoItem &dragged, const TodoItem &onto, TaskMove::Position position) {
                                dropTodo(dragged, onto, position);
                            });
}

void TodoListView::dropTodo(const TodoItem &dragged, const TodoItem &onto, TaskMove::Position position)
{
    m_dragging.reset();
    m_dropTarget.reset();
    if (dragged.noteID() == onto.noteID()) {
        if (const auto moved = m_store.moveTask(dragged.noteID(), dragged.line(), onto.line(), position)) {
            setSelected({dragged.noteID(), *moved}, true);
            return;
        }
    }
    Platform::beep();
}

bool TodoListView::dragMoved(const QPointF &pos)
{
    const int i = m_canvas->rowAt(pos);
    int &hover = m_canvas->hoverRow;
    if (hover >= 0 && hover != i && hover < m_rows.size() && m_rows[hover].kind == Kind::todo)
        dropDelegate(hover).dropExited();
    hover = i;
    const auto before = m_dropTarget;
    bool allowed = false;
    if (i >= 0 && m_rows[i].kind == Kind::todo)
        allowed = dropDelegate(i).dropUpdated(pos.y() - m_canvas->rectOf(m_rows[i]).top())
            == TodoDropDelegate::Proposal::move;
    if (m_dropTarget != before)
        m_canvas->viewport()->update();
    return allowed;
}

void TodoListView::dragLeft()
{
    int &hover = m_canvas->hoverRow;
    if (hover >= 0 && hover < m_rows.size() && m_rows[hover].kind == Kind::todo)
        dropDelegate(hover).dropExited();
    hover = -1;
    m_canvas->viewport()->update();
}

bool TodoListView::dropped(const QPointF &pos)
{
    const int i = m_canvas->rowAt(pos);
    m_canvas->hoverRow = -1;
    m_canvas->viewport()->update();
    if (i < 0 || m_rows[i].kind != Kind::todo)
        return false;
    return dropDelegate(i).performDrop(pos.y() - m_canvas->rectOf(m_rows[i]).top());
}

int TodoListView::stepTodo(int row, bool down) const
{
    const int step = down ? 1 : -1;
    int i = row < 0 ? (down ? 0 : int(m_rows.size()) - 1) : row + step;
    for (; i >= 0 && i < m_rows.size(); i += step)
        if (m_rows[i].kind == Kind::todo)
            return i;
    return -1;
}

bool TodoListView::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Rows are walked in place: a long list's to-dos aren't made into items for a key.
    const Qt::KeyboardModifiers mods = held(modifiers);
    const int at = m_selected ? rowOf(*m_selected) : -1;
    if (at >= 0) {
        const TodoItem item = m_rows[at].item();
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == (Qt::ControlModifier | Qt::AltModifier)) {
            moveAmongSiblings(item, key == Qt::Key_Up);
            return true;
        }
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(mods & ~Qt::ShiftModifier)) {
            const bool out = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
            if (!m_store.shiftTask(item.noteID(), item.line(), out ? -1 : 1))
                Platform::beep();
            return true;
        }
    }
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (stepTodo(-1, true) < 0)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (at >= 0)
            open(m_rows[at].item());
        return true;
    case Qt::Key_Space:
        if (at >= 0)
            toggle(m_rows[at].item());
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up: {
        const bool down = key == Qt::Key_Down;
        int next = stepTodo(at, down);
        if (next < 0) // the first or last stays selected
            next = at;
        const TodoItem item = m_rows[next].item();
        emit keyStep();
        setSelected(TodoKey::of(item), true);
        emit selectRequested(item.noteID(), item.line());
        return true;
    }
    default: return false;
    }
}

void TodoListView::updateSharedNames()
{
    QSet<QString> seen, shared;
    for (const Note &note : m_store.notes()) {
        if (note.trashed())
            continue;
        if (seen.contains(note.title()))
            shared.insert(note.title());
        else
            seen.insert(note.title());
    }
    if (shared == m_sharedNames)
        return;
    m_sharedNames = shared;
    m_canvas->viewport()->update();
}

QString TodoListView::libraryName() const
{
    // The built-in library's name as this desktop says it.
    return m_store.library().kind() == NoteStore::Library::builtIn ? QStringLiteral("On This Computer")
                                                                   : m_store.library().name();
}

QString TodoListView::noteLabel(const Note &note) const
{
    const QString &folder = note.folderPath();
    if (CountsReveal::shared().shows())
        return note.title() + QStringLiteral(" · ")
            + (folder.isEmpty() ? libraryName() : QString(folder).replace(QLatin1Char('/'), QStringLiteral(" › ")));
    if (!m_sharedNames.contains(note.title()))
        return note.title();
    return note.title() + QStringLiteral(" · ")
        + (folder.isEmpty() ? libraryName() : folder.section(QLatin1Char('/'), -1));
}

std::optional<AgentStateLabel::Session> TodoListView::claimingSession(const TodoItem &item)
{
    const NoteTask &task = item.task();
    if (!task.agentState() || task.done)
        return std::nullopt;
    const auto holder = AgentSessions::claimant(item.noteID(), task.key());
    if (!holder)
        return std::nullopt;
    return AgentStateLabel::Session{holder->agent, holder->name};
}

QString TodoListView::noteSymbol(const Note &note)
{
    return NoteKind::symbol(note);
}

QString TodoListView::deadlineLabel(const QDateTime &date)
{
    const QDate day = Calendar::localDate(date);
    const QDate today = Calendar::today();
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(1))
        return QStringLiteral("Tomorrow");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return LocaleFormat::format(date, QStringLiteral("dMMM"));
}

QString TodoListView::dayLabel(const QDateTime &day)
{
    if (Calendar::localDate(day) == Calendar::today().addDays(1))
        return QStringLiteral("Tomorrow");
    return LocaleFormat::format(day, QStringLiteral("EEEEdMMM"));
}
