#include "list/NoteListView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "base/LaunchClock.h"
#include "list/BulkNoteActions.h"
#include "list/FolderActions.h"
#include "list/FolderRow.h"
#include "list/NoteActions.h"
#include "list/NoteCard.h"
#include "list/NoteDrag.h"
#include "list/NoteListAccessibility.h"
#include "list/NoteListHeader.h"
#include "list/PermanentDelete.h"
#include "list/RowAnimation.h"
#include "list/TextRanking.h"
#include "notes/Note.h"
#include "platform/CorePerf.h"
#include "platform/TimingFile.h"
#include "store/NoteSearch.h"
#include "store/NoteStore.h"
#include "theme/Motion.h"
#include "ui/DragPayload.h"
#include "ui/Icons.h"
#include "ui/SwipeMonitor.h"
#include "ui/UiFont.h"

namespace {
constexpr int sidePadding = 8;
constexpr qint64 fastStepMs = 600;
constexpr int commitDelayMs = 150;
// How long a typed text's ranking is waited for before its name matches are listed: the index
// ranks a library of ten thousand notes in less, and the full answer is then the only list drawn.
constexpr int aheadWaitMs = 40;
int g_aheadWaitMs = aheadWaitMs;

SortOrder sortFromRaw(const QString &raw)
{
    return SortOrder::fromRawValue(raw).value_or(SortOrder::modified);
}

QString parentPath(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}
} // namespace

class NoteListModel : public QAbstractListModel
{
public:
    explicit NoteListModel(NoteListView *owner) : QAbstractListModel(owner), m_owner(owner) { }
    QList<NoteListView::Row> rows;
    // Each row's height as laid out, 0 for the estimate, and whether it is the row's own: rows are
    // laid out at an estimate and measured only as they come near the view, so that listing
    // 10,000 notes neither makes every note's row nor shapes every preview.
    std::vector<int> heights;
    std::vector<char> measured;

    // Forgets every row's measure (a new width or card layout), keeping the rows.
    void forgetHeights()
    {
        heights.assign(rows.size(), 0);
        measured.assign(rows.size(), 0);
    }

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rows.size())
            return {};
        const auto &r = rows.at(index.row());
        if (r.isFolder && (role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole)) {
            FolderRow f;
            f.name = r.folderPath.section(QLatin1Char('/'), -1);
            f.expanded = m_owner->isExpanded(r.folderPath);
            return role == Qt::AccessibleTextRole ? f.accessibleName() : f.accessibleValue();
        }
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return r.isFolder ? r.folderPath.section(QLatin1Char('/'), -1) : r.note().title;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    // Same rows in the same order: new contents in place, keeping the laid-out list and its scroll
    // position; otherwise a new list, to be laid out (true).
    bool replace(QList<NoteListView::Row> next)
    {
        const bool sameRows = next.size() == rows.size()
            && std::equal(next.cbegin(), next.cend(), rows.cbegin(),
                          [](const NoteListView::Row &a, const NoteListView::Row &b) { return a.sameRow(b); });
        if (sameRows) {
            rows = std::move(next);
            // Laid out as before; the rows are measured again as they are drawn.
            measured.assign(rows.size(), 0);
            if (!rows.isEmpty())
                emit dataChanged(index(0), index(int(rows.size()) - 1));
            return false;
        }
        beginResetModel();
        rows = std::move(next);
        forgetHeights();
        endResetModel();
        return true;
    }

private:
    const NoteListView *m_owner;
};

class NoteListDelegate : public QStyledItemDelegate
{
public:
    NoteListDelegate(NoteListView *owner, NoteListModel *model)
        : QStyledItemDelegate(owner)
        , m_owner(owner)
        , m_model(model)
    { }

    WindowTheme theme;
    bool showFileNames = true;

    NoteCard card(const NoteListView::Row &row) const
    {
        NoteCard c;
        const NoteRow &note = row.note();
        // A search shows the same card as outside one: the note's own snippet or preview, its head's
        // summary with the Markdown marks taken away. The index's excerpts are raw Markdown and
        // belong to the command bar.
        c.note = note;
        c.selected = m_owner->isSelected(row.noteID);
        c.focused = m_owner->listView()->hasFocus();
        c.theme = theme;
        c.starred = note.starred;
        c.showFileNames = showFileNames;
        return c;
    }

    FolderRow folderRow(const NoteListView::Row &row, int index) const
    {
        FolderRow f;
        f.name = row.folderPath.section(QLatin1Char('/'), -1);
        f.depth = row.depth;
        f.expanded = m_owner->isExpanded(row.folderPath);
        f.highlighted = m_owner->isHighlighted(index);
        f.focused = m_owner->listView()->hasFocus();
        f.theme = theme;
        return f;
    }

    QRectF contentRect(const QRect &item, const NoteListView::Row &row) const
    {
        // Notes are indented by depth here; folder rows indent their own content.
        const qreal indent = row.isFolder ? 0 : row.depth * 16;
        return QRectF(item).adjusted(sidePadding + indent, 1, -sidePadding, -1);
    }

    // What a note's row takes before it is measured: a card with a two-line preview, the usual
    // card of a note with text. A folder library's notes have files, the built-in library's none.
    bool estimatesFileNames = false;
    int estimatedHeight() const
    {
        // Asked for every row at each layout: worked out once, as the fonts are fixed.
        static const int card = NoteCard::heightFor(false, 2) + 2, file = NoteCard::heightFor(true, 2) + 2;
        return showFileNames && estimatesFileNames ? file : card;
    }

    // The row's own height, which reads its note and measures its preview.
    int measuredHeight(int index) const
    {
        const auto &row = m_model->rows.at(index);
        if (row.isFolder)
            return FolderRow::height + 2;
        const qreal width = m_owner->listView()->viewport()->width() - 2 * sidePadding - row.depth * 16;
        return card(row).height(width) + 2;
    }
    int laidOutHeight(int index) const
    {
        if (m_model->rows.at(index).isFolder)
            return FolderRow::height + 2;
        const int h = m_model->heights[size_t(index)];
        return h > 0 ? h : estimatedHeight();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(option.rect.width(), laidOutHeight(index.row()));
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto &row = m_model->rows.at(index.row());
        QRect item = option.rect;
        const RowAnimation &animation = m_owner->rowAnimation();
        qreal grown = 1;
        if (animation.isRunning()) {
            // Drawn on the way from its old place; the layout already holds the new one.
            const QString id = row.id();
            const int scroll = m_owner->listView()->verticalScrollBar()->value();
            item.translate(0, qRound(animation.offset(id, item.top() + scroll)));
            grown = animation.grown(id);
            if (grown <= 0)
                return;
        }
        p->save();
        if (grown < 1) {
            p->setClipRect(QRectF(item.left(), item.top(), item.width(), item.height() * grown), Qt::IntersectClip);
            p->setOpacity(grown);
        }
        const QRectF rect = contentRect(item, row);
        if (row.isFolder)
            folderRow(row, index.row()).paint(p, rect);
        else
            card(row).paint(p, rect);
        if (m_owner->showsDivider(index.row())) {
            const QRectF line(item);
            p->fillRect(QRectF(line.left() + sidePadding + 12, line.bottom(), line.width() - 2 * sidePadding - 24, 1),
                        theme.separator);
        }
        p->restore();
    }

private:
    NoteListView *m_owner;
    NoteListModel *m_model;
};

class NoteListWidget : public QListView
{
public:
    NoteListWidget(NoteListView *owner) : QListView(owner), m_owner(owner)
    {
        setViewportMargins(0, 0, 0, 12);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        viewport()->setMouseTracking(true);
    }

    // Measures the rows on screen and a screenful either side, and lays the list out again when one
    // differs from what it was laid out at. A change above the view scrolls by as much, so the rows
    // on screen stay where they are.
    void measureShown()
    {
        NoteListModel &model = *m_owner->m_model;
        const int n = int(model.rows.size());
        if (m_measuring || n == 0 || model.measured.size() != size_t(n))
            return;
        m_measuring = true;
        // A relayout can bring other rows into view; a few rounds settle it.
        for (int round = 0; round < 3; ++round) {
            const QModelIndex top = indexAt(QPoint(1, 0));
            const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
            const int first = top.isValid() ? top.row() : 0;
            const int last = bottom.isValid() ? bottom.row() : std::min(n - 1, first + 100);
            const int span = last - first + 1;
            int above = 0;
            if (!measure(std::max(0, first - span), std::min(n - 1, last + span), first, &above))
                break;
            const int scroll = verticalScrollBar()->value();
            layOutEveryRow();
            verticalScrollBar()->setValue(scroll + above);
        }
        m_measuring = false;
    }

    // Before a new list is laid out: its first screenfuls are measured, so that the batch drawn
    // first holds their own heights and needs no second layout.
    void measureTop()
    {
        NoteListModel &model = *m_owner->m_model;
        const int n = int(model.rows.size());
        if (model.measured.size() != size_t(n))
            return;
        const int reach = 2 * viewport()->height();
        int y = 0;
        for (int i = 0; i < n && y < reach; ++i) {
            measure(i, i, 0, nullptr);
            y += model.heights[size_t(i)] > 0 ? model.heights[size_t(i)] : FolderRow::height + 2;
        }
    }

    void doItemsLayout() override
    {
        QListView::doItemsLayout();
        measureShown();
    }

    void scrollTo(const QModelIndex &index, ScrollHint hint) override
    {
        // The row and a screenful around it are measured first, so that it lands where it is drawn.
        NoteListModel &model = *m_owner->m_model;
        if (index.isValid() && index.row() < model.rows.size() && model.measured.size() == size_t(model.rows.size())
            && !m_measuring) {
            const int reach = viewport()->height() / 40 + 1;
            m_measuring = true;
            const int n = int(model.rows.size());
            if (measure(std::max(0, index.row() - reach), std::min(n - 1, index.row() + reach), 0, nullptr)) {
                const int scroll = verticalScrollBar()->value();
                layOutEveryRow();
                verticalScrollBar()->setValue(scroll);
            }
            m_measuring = false;
        }
        QListView::scrollTo(index, hint);
    }

protected:
    void scrollContentsBy(int dx, int dy) override
    {
        QListView::scrollContentsBy(dx, dy);
        measureShown();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_owner->handleKey(event->key(), event->modifiers()))
            event->accept();
        else
            event->ignore();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        setFocus(Qt::MouseFocusReason);
        const QModelIndex index = indexAt(event->position().toPoint());
        m_pressRow = index.isValid() ? index.row() : -1;
        m_pressPos = event->position().toPoint();
        if (!index.isValid())
            return;
        const auto row = m_owner->rows().at(index.row());
        if (row.isFolder) {
            FolderRow f;
            f.depth = row.depth;
            const QRectF rect = QRectF(visualRect(index)).adjusted(sidePadding, 1, -sidePadding, -1);
            if (f.disclosureRect(rect).contains(event->position())) {
                m_owner->toggleExpanded(row.folderPath);
                return;
            }
            m_owner->folderClicked(row.folderPath, false);
        } else {
            m_owner->noteClicked(row.noteID, event->modifiers(), false);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() != Qt::LeftButton || !index.isValid())
            return;
        const auto row = m_owner->rows().at(index.row());
        if (row.isFolder)
            m_owner->folderClicked(row.folderPath, true);
        else
            m_owner->noteClicked(row.noteID, event->modifiers(), true);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();
        hover(indexAt(event->position().toPoint()));
        if (!(event->buttons() & Qt::LeftButton) || m_pressRow < 0
            || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        const int row = std::exchange(m_pressRow, -1);
        if (row >= m_owner->rows().size())
            return;
        startRowDrag(m_owner->rows().at(row));
    }
    void leaveEvent(QEvent *event) override
    {
        QListView::leaveEvent(event);
        hover(QModelIndex());
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid())
            return;
        if (QMenu *menu = m_owner->contextMenu(index.row(), this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(event->globalPos());
        }
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->source()
            && (event->mimeData()->hasFormat(DragPayload::noteIdsType)
                || event->mimeData()->hasFormat(DragPayload::folderType)))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        const auto &rows = m_owner->rows();
        if (event->source() && index.isValid() && index.row() < rows.size() && rows.at(index.row()).isFolder) {
            m_owner->setDropTarget(true, rows.at(index.row()).folderPath);
            event->acceptProposedAction();
        } else {
            if (const auto t = m_owner->dropTarget())
                m_owner->setDropTarget(false, *t);
            event->ignore();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent *event) override
    {
        if (const auto t = m_owner->dropTarget())
            m_owner->setDropTarget(false, *t);
        event->accept();
    }
    void dropEvent(QDropEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        const auto &rows = m_owner->rows();
        if (!index.isValid() || index.row() >= rows.size() || !rows.at(index.row()).isFolder) {
            event->ignore();
            return;
        }
        const QString target = rows.at(index.row()).folderPath;
        const QStringList strings = NoteDrag::dropStrings(event->mimeData(), event->source() != nullptr);
        if (m_owner->dropOnFolder(strings, target))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    // A folder row's tooltip: its item count, or what its chevron does. The count is shown nowhere
    // else, so it is counted only when asked for.
    bool viewportEvent(QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return QListView::viewportEvent(event);
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const auto &rows = m_owner->rows();
        if (!index.isValid() || index.row() >= rows.size() || !rows.at(index.row()).isFolder) {
            QToolTip::hideText();
            return true;
        }
        const auto &row = rows.at(index.row());
        FolderRow f;
        f.depth = row.depth;
        f.expanded = m_owner->isExpanded(row.folderPath);
        const QRectF rect = QRectF(visualRect(index)).adjusted(sidePadding, 1, -sidePadding, -1);
        const QRectF chevron = f.disclosureRect(rect);
        if (chevron.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), f.disclosureToolTip(), viewport(), chevron.toAlignedRect());
        } else {
            f.count = m_owner->m_feed->itemCount(row.folderPath);
            QToolTip::showText(help->globalPos(), f.toolTip(), viewport(), visualRect(index));
        }
        return true;
    }
    void wheelEvent(QWheelEvent *event) override
    {
        m_owner->m_scrollTarget.clear(); // the user scrolls: stop following the selection
        QListView::wheelEvent(event);
    }
    void paintEvent(QPaintEvent *event) override
    {
        // Rows come into view by layout and scrolling, measured there; a taller view shows more.
        measureShown();
        QListView::paintEvent(event);
        if (m_owner->rowAnimation().isRunning())
            paintMovingRows();
        static bool first = true;
        if (first && !m_owner->rows().isEmpty() && TimingFile::isEnabled()) {
            first = false;
            TimingFile::append(
                CorePerf::line(QStringLiteral("first note list paint since launch"), LaunchClock::milliseconds()));
        }
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QListView::focusInEvent(event);
        emit m_owner->listFocused();
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QListView::focusOutEvent(event);
        viewport()->update();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        // Card heights follow the width (snippets wrap), so the layout is redone for a new width.
        if (event->oldSize().width() != event->size().width()) {
            m_owner->m_model->forgetHeights();
            scheduleDelayedItemsLayout();
        }
    }

private:
    // Measures the rows from `from` through `through` not measured yet; true when one's height
    // differs from its laid-out one. `above` adds up the differences of the rows before `first`.
    bool measure(int from, int through, int first, int *above)
    {
        NoteListModel &model = *m_owner->m_model;
        const NoteListDelegate &delegate = *m_owner->m_delegate;
        bool changed = false;
        for (int i = from; i <= through; ++i) {
            if (model.measured[size_t(i)])
                continue;
            model.measured[size_t(i)] = 1;
            const int was = delegate.laidOutHeight(i);
            const int height = delegate.measuredHeight(i);
            model.heights[size_t(i)] = height;
            if (height == was)
                continue;
            changed = true;
            if (above && i < first)
                *above += height - was;
        }
        return changed;
    }

    // Corrections lay out the whole list at once: rows far down may be on screen.
    void layOutEveryRow()
    {
        setLayoutMode(SinglePass);
        QListView::doItemsLayout();
        setLayoutMode(Batched);
    }

    bool m_measuring = false;

    // While rows move, the view paints only rows laid out on screen: rows laid out just beyond an
    // edge but still on their way out, and removed rows shrinking where they stood, are added here.
    void paintMovingRows()
    {
        QPainter p(viewport());
        const RowAnimation &animation = m_owner->rowAnimation();
        const int scroll = verticalScrollBar()->value();
        const qreal remaining = 1 - animation.progress();
        for (const RowAnimation::Leaving &gone : animation.leaving()) {
            if (remaining <= 0)
                break;
            const QRectF at = gone.rect.translated(0, -scroll);
            p.save();
            p.setClipRect(QRectF(at.left(), at.top(), at.width(), at.height() * remaining));
            p.setOpacity(remaining);
            p.drawPixmap(at.topLeft(), gone.picture);
            p.restore();
        }
        const QRect shown = viewport()->rect();
        const int rows = int(m_owner->rows().size());
        const QModelIndex first = indexAt(shown.topLeft());
        const QModelIndex last = indexAt(QPoint(0, shown.bottom()));
        const int from = first.isValid() ? first.row() : 0;
        const int to = last.isValid() ? last.row() : rows - 1;
        const int reach = RowAnimation::maxChangedRows + 1;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        for (int i = qMax(0, from - reach); i <= qMin(rows - 1, to + reach); ++i) {
            if (i >= from && i <= to)
                continue;
            option.rect = visualRect(model()->index(i, 0));
            if (option.rect.isValid() && !option.rect.intersects(shown))
                itemDelegate()->paint(&p, option, model()->index(i, 0));
        }
    }

    void hover(const QModelIndex &index)
    {
        // The note under the pointer, for the swipe that opens an article in the reader.
        auto &hovered = SwipeMonitor::shared().hoveredListNoteID;
        const auto &rows = m_owner->rows();
        if (index.isValid() && index.row() < rows.size() && !rows.at(index.row()).isFolder) {
            hovered = rows.at(index.row()).noteID;
            m_hovered = hovered;
        } else if (m_hovered) {
            if (hovered == m_hovered)
                hovered.reset();
            m_hovered.reset();
        }
    }

    void startRowDrag(const NoteListView::Row &row)
    {
        auto *drag = new QDrag(this);
        if (row.isFolder) {
            drag->setMimeData(DragPayload::make({DragPayload::folderPrefix + row.folderPath}));
        } else {
            drag->setMimeData(NoteDrag::forNote(
                m_owner->m_feed->noteStore(), row.noteID, row.note().title,
                row.note().filePath.isEmpty() ? std::nullopt : std::optional<QString>(row.note().filePath)));
        }
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }

    NoteListView *m_owner;
    int m_pressRow = -1;
    QPoint m_pressPos;
    std::optional<QUuid> m_hovered;
};

NoteListView::NoteListView(LibraryFeed *feed, QWidget *parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_model(new NoteListModel(this))
{
    setObjectName(QStringLiteral("noteList"));
    // Copies handed to other applications by earlier runs have been read long since.
    static const bool dragFilesRemoved = [] {
        NoteDrag::removeOldFiles();
        return true;
    }();
    Q_UNUSED(dragFilesRemoved);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new NoteListHeader(feed, this);
    connect(m_header, &NoteListHeader::searchEdited, this, &NoteListView::searchEdited);
    connect(m_header, &NoteListHeader::searchFocused, this, &NoteListView::searchFocused);
    connect(m_header, &NoteListHeader::leaveSearch, this, [this] {
        m_list->setFocus(Qt::ShortcutFocusReason);
        // The keyboard arrives on the first result, so Down then steps through the results.
        if (!m_selection && !m_notes.isEmpty()) {
            m_selection = m_notes.id(0);
            emit selectionRequested(m_selection);
        }
    });
    layout->addWidget(m_header);

    m_rowAnimation = new RowAnimation(this);
    m_ranking = new TextRanking(this);
    connect(m_ranking, &TextRanking::ranked, this, [this](const QString &text) {
        // Ranked before the wait for it was over: the full answer is listed, and nothing before it.
        if (text == m_aheadText && m_aheadWait.isActive()) {
            m_aheadWait.stop();
            emit textRanked();
            return;
        }
        if (text != m_search || !m_notes.textPending())
            return;
        // A ranking the index didn't keep (it changed meanwhile, or failed) is asked for again a
        // few times, then the list takes the full answer without waiting.
        m_rankedAgain = text == m_rankedText ? m_rankedAgain + 1 : 0;
        m_rankedText = text;
        emit textRanked();
    });
    connect(m_ranking, &TextRanking::excerptsMade, this,
            [this](const QList<SearchRankings::Excerpts> &asked, const QList<QHash<QString, QString>> &made) {
                // Kept by the store for the command bar; no row of the list shows them, so none is
                // made or drawn again.
                if (NoteStore *store = m_feed->noteStore())
                    for (qsizetype i = 0; i < asked.size() && i < made.size(); ++i)
                        store->textSearch().takeExcerpts(asked[i], made[i]);
                if (m_notes.textPending())
                    emit textRanked();
            });
    m_aheadWait.setSingleShot(true);
    // The wait is over: the name matches are listed while the index still ranks the text.
    connect(&m_aheadWait, &QTimer::timeout, this, &NoteListView::textRanked);
    m_list = new NoteListWidget(this);
    // Before anything asks for the list's accessible interface, which is made once.
    NoteListAccessibility::Rows readable;
    readable.expanded = [this](int row) -> std::optional<bool> {
        const Row &r = rows().at(row);
        return r.isFolder ? std::optional<bool>(isExpanded(r.folderPath)) : std::nullopt;
    };
    readable.selected = [this](int row) {
        const Row &r = rows().at(row);
        return r.isFolder ? isHighlighted(row) : isSelected(r.noteID);
    };
    readable.disclose = [this](int row) {
        if (const Row &r = rows().at(row); r.isFolder)
            toggleExpanded(r.folderPath);
    };
    readable.press = [this](int row) {
        const Row r = rows().at(row); // a copy: the click rebuilds the rows
        if (r.isFolder)
            folderClicked(r.folderPath, false);
        else
            noteClicked(r.noteID, Qt::NoModifier, false);
    };
    NoteListAccessibility::install(m_list, std::move(readable));
    connect(m_rowAnimation, &RowAnimation::frame, m_list->viewport(), qOverload<>(&QWidget::update));
    m_delegate = new NoteListDelegate(this, m_model);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(24);
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &NoteListView::followScrollTarget);
    connect(m_list->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_scrollTarget.clear(); });
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // A row's height is read, not measured (see NoteListWidget::measureShown); the view's own
    // layout still costs about a microsecond a row, so a long list is laid out in batches after
    // its first screenful is drawn.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(500);
    m_list->setUniformItemSizes(false);
    m_list->setAccessibleName(QStringLiteral("Notes"));
    layout->addWidget(m_list, 1);

    m_emptyIcon = new QLabel(m_list->viewport());
    m_emptyIcon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyIcon->hide();
    m_empty = new QLabel(QStringLiteral("No notes"), m_list->viewport());
    m_empty->setObjectName(QStringLiteral("emptyListMessage"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setFont(uiFont(13, QFont::Medium));
    m_empty->hide();

    m_loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->setAlignment(Qt::AlignCenter);
    loadingLayout->setSpacing(8);
    auto *spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 6);
    auto *loadingText = new QLabel(QStringLiteral("Opening folder…"), m_loading);
    loadingText->setFont(uiFont(12));
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
    m_loading->hide();

    m_commit.setSingleShot(true);
    m_commit.setInterval(commitDelayMs);
    connect(&m_commit, &QTimer::timeout, this, [this] {
        if (!m_keySelection)
            return;
        const auto id = m_keySelection;
        m_keySelection.reset();
        m_selection = id;
        emit selectionRequested(id);
    });

    setMinimumWidth(250);
    setMaximumWidth(460);
    setTheme(WindowTheme::current());
}

NoteListView::~NoteListView() = default;

void NoteListView::revealInTree(const QStringList &folders, const QUuid &id)
{
    m_highlightedFolder.reset();
    for (const QString &path : folders)
        m_expanded.insert(path);
    rebuildRows();
    QMetaObject::invokeMethod(
        this,
        [this, row = id.toString(QUuid::WithoutBraces).toUpper()] {
            const int i = indexOf(row);
            if (i >= 0)
                m_list->scrollTo(m_model->index(i), QAbstractItemView::PositionAtCenter);
        },
        Qt::QueuedConnection);
}

void NoteListView::setMenuContext(const NoteMenuContext &context)
{
    m_menuContext = std::make_unique<NoteMenuContext>(context);
}

QMenu *NoteListView::contextMenu(int row, QWidget *parent)
{
    if (!m_menuContext || !m_menuContext->store || row < 0 || row >= m_model->rows.size())
        return nullptr;
    const Row r = m_model->rows.at(row);
    auto *menu = new QMenu(parent);
    if (r.isFolder) {
        FolderActions::fill(menu, *m_menuContext, r.folderPath);
        return menu;
    }
    const std::optional<QString> tag = m_sidebar.isTag() ? std::optional<QString>(m_sidebar.text()) : std::nullopt;
    if (m_marked.size() > 1 && m_marked.contains(r.noteID)) {
        BulkNoteActions::fill(menu, *m_menuContext, m_marked, tag);
        return menu;
    }
    const auto note = m_menuContext->store->note(r.noteID);
    if (!note) {
        delete menu;
        return nullptr;
    }
    NoteActions::fill(menu, *m_menuContext, *note, tag);
    return menu;
}

void NoteListView::setDropTarget(bool over, const QString &path)
{
    // Moving straight from one folder row to the next, the new row may report before the old one
    // leaves: only the row that is still the target clears it.
    if (over)
        m_dropTarget = path;
    else if (m_dropTarget == path)
        m_dropTarget.reset();
    m_list->viewport()->update();
}

bool NoteListView::dropOnFolder(const QStringList &strings, const QString &target)
{
    NoteStore *store = m_feed->noteStore();
    bool accepted = false;
    for (const QString &s : strings) {
        if (s.startsWith(QStringLiteral("folder:"))) {
            if (store && store->moveFolder(s.mid(7), target))
                accepted = true;
            continue;
        }
        const QUuid id = QUuid::fromString(s);
        if (id.isNull())
            continue;
        accepted = true;
        const QList<QUuid> ids
            = m_marked.contains(id) ? QList<QUuid>(m_marked.cbegin(), m_marked.cend()) : QList<QUuid>{id};
        if (store)
            for (const QUuid &n : ids)
                store->moveNote(n, target);
    }
    m_dropTarget.reset();
    m_list->viewport()->update();
    return accepted;
}

qsizetype NoteListView::changedRows(const QList<Row> &shown, const QList<Row> &next)
{
    // As the spring counts them, by note id and folder path rather than by written-out ids: a search
    // can reorder every row of a large list on each keystroke.
    QList<QUuid> notesBefore, notesAfter;
    QStringList foldersBefore, foldersAfter;
    for (const Row &r : shown)
        r.isFolder ? foldersBefore.append(r.folderPath) : notesBefore.append(r.noteID);
    for (const Row &r : next)
        r.isFolder ? foldersAfter.append(r.folderPath) : notesAfter.append(r.noteID);
    return RowAnimation::changedRows(notesBefore, notesAfter) + RowAnimation::changedRows(foldersBefore, foldersAfter);
}

void NoteListView::startRowAnimation(const QList<Row> &next)
{
    const QList<Row> &shown = m_model->rows;
    const auto sameRow = [](const Row &a, const Row &b) {
        return a.sameRow(b);
    };
    // Rows before the first difference and after the last stay where they are; only the stretch
    // between is compared by id, which is a few rows for a note added, trashed or moved nearby.
    const int n = int(shown.size()), m = int(next.size());
    int head = 0;
    while (head < n && head < m && sameRow(shown[head], next[head]))
        ++head;
    if (head == n && head == m) {
        if (!m_shownSidebar)
            m_shownSidebar = m_sidebar;
        return;
    }
    int tail = 0;
    while (tail < n - head && tail < m - head && sameRow(shown[n - 1 - tail], next[m - 1 - tail]))
        ++tail;
    const bool sameSidebar = m_shownSidebar && *m_shownSidebar == m_sidebar;
    m_shownSidebar = m_sidebar;
    const bool cheapNo = !sameSidebar || m_expanding || m_searchTyped || n == 0
        || std::abs(n - m) > RowAnimation::maxChangedRows || !m_list->isVisible() || Motion::reduced();
    if (cheapNo
        || !RowAnimation::animates(n, changedRows(shown.mid(head, n - tail - head), next.mid(head, m - tail - head)),
                                   sameSidebar, m_expanding)) {
        m_rowAnimation->stop();
        return;
    }
    // Rows are known by note id or folder path here, and written out as ids only where the spring
    // keeps them: a search can reorder every row of a large list.
    struct Places
    {
        QHash<QUuid, int> notes;
        QHash<QString, int> folders;
        void insert(const Row &r, int i)
        {
            r.isFolder ? void(folders.insert(r.folderPath, i)) : void(notes.insert(r.noteID, i));
        }
        int at(const Row &r) const { return r.isFolder ? folders.value(r.folderPath, -1) : notes.value(r.noteID, -1); }
    };
    Places shownAt, nextAt; // of the stretch that changed
    shownAt.notes.reserve(n - tail - head);
    for (int i = head; i < n - tail; ++i)
        shownAt.insert(shown[i], i - head);
    nextAt.notes.reserve(m - tail - head);
    for (int i = head; i < m - tail; ++i)
        nextAt.insert(next[i], i - head);
    // What is drawn now, moving rows at their current places, before a running spring lets go.
    const int scroll = m_list->verticalScrollBar()->value();
    const QRect viewport = m_list->viewport()->rect();
    const QModelIndex top = m_list->indexAt(viewport.topLeft());
    const QModelIndex bottom = m_list->indexAt(QPoint(0, viewport.bottom()));
    // Rows just beyond the edges are recorded too: the change can bring them on screen.
    const int reach = RowAnimation::maxChangedRows + 1;
    const int from = qMax(0, (top.isValid() ? top.row() : 0) - reach);
    const int to = qMin(n - 1, (bottom.isValid() ? bottom.row() : n - 1) + reach);
    QHash<QString, QRectF> before;
    for (int i = from; i <= to; ++i) {
        QRectF rect = m_list->visualRect(m_model->index(i));
        if (rect.isEmpty())
            continue;
        const QString id = shown[i].id();
        rect.translate(0, scroll + qRound(m_rowAnimation->offset(id, rect.top() + scroll)));
        before.insert(id, rect);
    }
    m_rowAnimation->stop();
    QList<RowAnimation::Leaving> leaving;
    for (int i = qMax(from, head); i <= qMin(to, n - tail - 1); ++i) {
        if (nextAt.at(shown[i]) >= 0)
            continue;
        const QRect rect = m_list->visualRect(m_model->index(i));
        if (rect.intersects(viewport))
            leaving.append({QRectF(rect).translated(0, scroll), m_list->viewport()->grab(rect)});
    }
    // New rows grow in, and so does a row that comes from a place far off screen.
    QSet<QString> entering;
    for (int i = head; i < m - tail; ++i) {
        const int was = shownAt.at(next[i]);
        if (was >= 0 && std::abs(was - (i - head)) <= reach)
            continue;
        const QString id = next[i].id();
        if (was < 0 || !before.contains(id))
            entering.insert(id);
    }
    m_rowAnimation->start(std::move(before), std::move(leaving), std::move(entering));
}

QListView *NoteListView::listView() const
{
    return m_list;
}
const QList<NoteListView::Row> &NoteListView::rows() const
{
    return m_model->rows;
}

void NoteListView::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    m_delegate->theme = theme;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.listBG);
    pal.setColor(QPalette::Base, theme.listBG);
    pal.setColor(QPalette::Text, theme.listText);
    pal.setColor(QPalette::WindowText, theme.listText);
    setPalette(pal);
    setAutoFillBackground(true);
    m_list->setPalette(pal);
    // A slim bar over the list's own colour, not the desktop style's trough and arrows.
    const QString handle = WindowTheme::faded(theme.listMuted, 0.45).name(QColor::HexArgb);
    m_list->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 36px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(handle));
    QPalette muted = pal;
    muted.setColor(QPalette::WindowText, theme.listMuted);
    m_empty->setPalette(muted);
    m_header->setTheme(theme);
    m_loading->setPalette(muted);
    m_loading->setAutoFillBackground(true);
    m_list->viewport()->update();
}

void NoteListView::setShowFileNames(bool show)
{
    if (m_showFileNames == show)
        return;
    m_showFileNames = show;
    m_delegate->showFileNames = show;
    m_model->forgetHeights();
    m_list->doItemsLayout();
}

void NoteListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_loading->setGeometry(m_list->geometry());
    placeEmptyState();
}

void NoteListView::placeEmptyState()
{
    const int w = m_list->viewport()->width();
    m_emptyIcon->setGeometry(0, 140, w, 30);
    m_empty->setGeometry(0, 178, w, 24);
}

void NoteListView::setHeaderContext(const std::optional<QString> &scope, bool canGoBack, bool canGoForward)
{
    m_scope = scope;
    m_canGoBack = canGoBack;
    m_canGoForward = canGoForward;
    updateHeader();
}

void NoteListView::updateHeader()
{
    NoteListHeader::Inputs in;
    in.sidebar = m_sidebar;
    in.search = m_search;
    in.scope = m_scope;
    in.sortRaw = m_sortRaw;
    in.canGoBack = m_canGoBack;
    in.canGoForward = m_canGoForward;
    in.noteCount = int(m_notes.size());
    m_header->setInputs(in);
}

QString NoteListView::emptyListMessage() const
{
    if (!m_search.isEmpty())
        return QStringLiteral("No results");
    if (m_sidebar.kind() == SidebarItem::trash)
        return QStringLiteral("Trash is empty");
    if (listFolder())
        return QStringLiteral("Empty folder");
    return QStringLiteral("No notes");
}

QString NoteListView::emptyListSymbol() const
{
    if (!m_search.isEmpty())
        return QStringLiteral("magnifyingglass");
    if (listFolder())
        return QStringLiteral("folder");
    return m_sidebar.icon();
}

void NoteListView::setLoading(bool loading)
{
    m_loading->setGeometry(m_list->geometry());
    m_loading->setVisible(loading);
    if (loading)
        m_loading->raise();
}

void NoteListView::setNotes(const NoteRowList &notes, const SidebarItem &sidebar, const QString &search,
                            const QString &sortRaw)
{
    if (TimingFile::isEnabled())
        TimingFile::append(QStringLiteral("  body: note list"));
    if (sidebar != m_sidebar)
        m_highlightedFolder.reset();
    if (search != m_search)
        m_resultsFromTop = !search.trimmed().isEmpty();
    // A search typed redraws at once, however few rows it changes.
    m_searchTyped = search != m_search;
    m_notes = notes;
    m_sidebar = sidebar;
    m_search = search;
    m_sortRaw = sortRaw;
    m_delegate->estimatesFileNames = m_feed->libraryKind() != LibraryFeed::Kind::builtIn;
    rankLater();
    rebuildRows();
    m_searchTyped = false;
    updateHeader();
}

void NoteListView::rankLater()
{
    NoteStore *store = m_feed->noteStore();
    if (!store || !store->searchIndex() || m_search.trimmed().isEmpty()) {
        m_ranking->cancel();
        return;
    }
    if (m_search != m_rankedText) {
        m_rankedText.clear();
        m_rankedAgain = 0;
    }
    if (m_notes.textPending() && store->textSearch().waitsForIndex(m_search)) {
        if (!listsAtOnce(m_search)) {
            m_ranking->cancel();
            QMetaObject::invokeMethod(this, &NoteListView::textRanked, Qt::QueuedConnection);
            return;
        }
        // Ranked already, since it was typed.
        if (m_aheadText == m_search && m_ranking->isPending())
            return;
        m_ranking->rank(store->searchIndex(), m_search, store->searchIndexKey());
    } else if (const auto excerpts = store->textSearch().excerptsToMake(); !excerpts.isEmpty()) {
        m_ranking->makeExcerpts(store->searchIndex(), excerpts);
    } else if (m_notes.textPending()) {
        // Made meanwhile (the command bar makes the excerpts it shows): the full list is at hand.
        m_ranking->cancel();
        QMetaObject::invokeMethod(this, &NoteListView::textRanked, Qt::QueuedConnection);
    } else {
        m_ranking->cancel();
    }
}

bool NoteListView::ranksAhead(const QString &search)
{
    NoteStore *store = m_feed->noteStore();
    if (!store || !store->searchIndex() || search.trimmed().isEmpty() || !store->textSearch().waitsForIndex(search)) {
        m_aheadText.clear();
        m_aheadWait.stop();
        return false;
    }
    // The wait is over, or the ranking came and the index didn't keep it: the names now.
    if (m_aheadText == search)
        return m_aheadWait.isActive();
    m_aheadText = search;
    m_ranking->rank(store->searchIndex(), search, store->searchIndexKey());
    if (g_aheadWaitMs == 0)
        return false;
    m_aheadWait.start(g_aheadWaitMs);
    return true;
}

void NoteListView::setRankingWait(int ms)
{
    g_aheadWaitMs = ms < 0 ? aheadWaitMs : ms;
}

NoteCard NoteListView::cardOf(int row) const
{
    return m_delegate->card(rows().at(row));
}

bool NoteListView::excerptsPending() const
{
    return m_ranking->isPending();
}

bool NoteListView::listsAtOnce(const QString &search) const
{
    constexpr int maxRankedAgain = 3;
    if (search == m_search && !m_notes.textPending())
        return false;
    return search != m_rankedText || m_rankedAgain < maxRankedAgain;
}

std::optional<QString> NoteListView::listFolder() const
{
    if (m_sidebar.isFolder() && m_feed->isFolderLibrary() && m_search.isEmpty())
        return m_sidebar.text();
    return std::nullopt;
}

void NoteListView::appendTree(QList<Row> &rows, const QString &folder, int depth, const NoteRowList &notes)
{
    for (const QString &child : m_feed->subfolders(folder)) {
        Row r;
        r.isFolder = true;
        r.folderPath = child;
        r.depth = depth;
        rows.append(r);
        if (m_expanded.contains(child))
            appendTree(rows, child, depth + 1,
                       m_feed->listed(SidebarItem::makeFolder(child), QString(), sortFromRaw(m_sortRaw), std::nullopt));
    }
    for (qsizetype i = 0; i < notes.size(); ++i) {
        Row r;
        r.noteID = notes.id(i);
        r.listing = notes;
        r.at = i;
        r.depth = depth;
        rows.append(std::move(r));
    }
}

void NoteListView::rebuildRows()
{
    QList<Row> rows;
    if (const auto folder = listFolder()) {
        appendTree(rows, *folder, 0, m_notes);
    } else {
        rows.reserve(m_notes.size());
        for (qsizetype i = 0; i < m_notes.size(); ++i) {
            Row r;
            r.noteID = m_notes.id(i);
            r.listing = m_notes;
            r.at = i;
            rows.append(std::move(r));
        }
    }
    applyRows(std::move(rows));
}

void NoteListView::applyRows(QList<Row> rows)
{
    startRowAnimation(rows);
    if (m_model->replace(std::move(rows)))
        m_list->measureTop();
    const bool empty = m_model->rows.isEmpty();
    m_empty->setVisible(empty);
    m_emptyIcon->setVisible(empty);
    if (empty) {
        m_empty->setText(emptyListMessage());
        m_emptyIcon->setPixmap(
            Icons::pixmap(emptyListSymbol(), m_theme.listMuted, 26, m_list->viewport()->devicePixelRatioF()));
        placeEmptyState();
    }
    if (m_resultsFromTop) {
        // The best matches come first: a search starts at the top, wherever the open note ranks.
        m_scrollTarget.clear();
        m_list->verticalScrollBar()->setValue(0);
    } else {
        scrollToCurrent();
    }
}

void NoteListView::setSelection(const std::optional<QUuid> &id)
{
    if (m_selection == id && !m_keySelection)
        return;
    m_selection = id;
    m_list->viewport()->update();
    scrollToCurrent();
}

void NoteListView::setMarked(const QSet<QUuid> &marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    m_list->viewport()->update();
}

bool NoteListView::isSelected(const QUuid &id) const
{
    if (m_highlightedFolder)
        return false;
    const auto current = m_keySelection ? m_keySelection : m_selection;
    return (current && *current == id) || m_marked.contains(id);
}

bool NoteListView::isHighlighted(int row) const
{
    if (row < 0 || row >= m_model->rows.size())
        return false;
    const Row &r = m_model->rows.at(row);
    if (r.isFolder)
        return (m_highlightedFolder && *m_highlightedFolder == r.folderPath)
            || (m_dropTarget && *m_dropTarget == r.folderPath);
    return isSelected(r.noteID);
}

bool NoteListView::showsDivider(int row) const
{
    return row >= 0 && row < m_model->rows.size() - 1 && !isHighlighted(row) && !isHighlighted(row + 1);
}

int NoteListView::indexOf(const QString &rowID) const
{
    // Compared as ids, not as texts: the list is searched on every change of the selection, and
    // writing out 10,000 ids each time shows in the typing of a search.
    const QList<Row> &rows = m_model->rows;
    if (rowID.startsWith(QStringLiteral("folder:"))) {
        const QStringView path = QStringView(rowID).mid(7);
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).isFolder && rows.at(i).folderPath == path)
                return i;
        return -1;
    }
    const QUuid id = QUuid::fromString(rowID);
    if (id.isNull())
        return -1;
    for (int i = 0; i < rows.size(); ++i)
        if (!rows.at(i).isFolder && rows.at(i).noteID == id)
            return i;
    return -1;
}

void NoteListView::scrollToCurrent()
{
    m_resultsFromTop = false;
    QString target;
    if (m_highlightedFolder)
        target = QStringLiteral("folder:") + *m_highlightedFolder;
    else if (const auto current = m_keySelection ? m_keySelection : m_selection)
        target = current->toString(QUuid::WithoutBraces).toUpper();
    if (target.isEmpty())
        return;
    const int i = indexOf(target);
    if (i < 0)
        return;
    m_list->scrollTo(m_model->index(i), QAbstractItemView::EnsureVisible);
    // Rows far down are laid out in later batches; scroll again as they arrive.
    m_scrollTarget = target;
    m_scrollDeadline.start();
}

void NoteListView::followScrollTarget()
{
    if (m_scrollTarget.isEmpty())
        return;
    if (m_scrollDeadline.elapsed() > 3000) {
        m_scrollTarget.clear();
        return;
    }
    const int i = indexOf(m_scrollTarget);
    if (i >= 0)
        m_list->scrollTo(m_model->index(i), QAbstractItemView::EnsureVisible);
}

void NoteListView::toggleExpanded(const QString &path)
{
    // A folder opening or closing redraws at once, without the rows' spring.
    m_expanding = true;
    if (!m_expanded.remove(path))
        m_expanded.insert(path);
    rebuildRows();
    QMetaObject::invokeMethod(
        this, [this] { m_expanding = false; }, Qt::QueuedConnection);
}

void NoteListView::noteClicked(const QUuid &id, Qt::KeyboardModifiers modifiers, bool doubleClick)
{
    m_list->setFocus(Qt::MouseFocusReason);
    if (doubleClick) {
        m_selection = id;
        emit selectionRequested(id);
        emit markedRequested({});
        emit openRequested();
        return;
    }
    m_highlightedFolder.reset();
    m_commit.stop();
    m_keySelection.reset();
    QSet<QUuid> marked = m_marked;
    std::optional<QUuid> selection = m_selection;
    if (modifiers & Qt::ControlModifier) {
        if (marked.isEmpty() && selection)
            marked.insert(*selection);
        if (marked.contains(id)) {
            marked.remove(id);
            if (selection == id)
                selection = marked.isEmpty() ? std::nullopt : std::optional<QUuid>(*marked.cbegin());
        } else {
            marked.insert(id);
            selection = id;
        }
    } else {
        int from = -1, to = -1;
        if ((modifiers & Qt::ShiftModifier) && selection) {
            for (int i = 0; i < m_notes.size(); ++i) {
                if (m_notes.id(i) == *selection)
                    from = i;
                if (m_notes.id(i) == id)
                    to = i;
            }
        }
        marked.clear();
        if (from >= 0 && to >= 0) {
            for (int i = qMin(from, to); i <= qMax(from, to); ++i)
                marked.insert(m_notes.id(i));
        }
        selection = id;
    }
    m_marked = marked;
    m_selection = selection;
    emit markedRequested(marked);
    emit selectionRequested(selection);
    m_list->viewport()->update();
}

void NoteListView::folderClicked(const QString &path, bool doubleClick)
{
    m_list->setFocus(Qt::MouseFocusReason);
    if (doubleClick) {
        m_expanded.remove(path);
        m_highlightedFolder.reset();
        emit openFolderRequested(path);
        return;
    }
    m_highlightedFolder = path;
    m_marked.clear();
    emit markedRequested({});
    toggleExpanded(path);
}

void NoteListView::arrowSelect(const QUuid &id)
{
    const bool fast = m_lastStep.isValid() && m_lastStep.elapsed() < fastStepMs;
    m_lastStep.start();
    m_commit.stop();
    if (fast) {
        // Stepping fast: only the list follows; the window's selection lands after the last step.
        m_keySelection = id;
        m_commit.start();
    } else {
        m_keySelection.reset();
        m_selection = id;
        emit selectionRequested(id);
    }
    m_list->viewport()->update();
    scrollToCurrent();
}

void NoteListView::commitKeySelection()
{
    m_commit.stop();
    if (m_keySelection) {
        m_selection = m_keySelection;
        m_keySelection.reset();
        emit selectionRequested(m_selection);
    }
}

void NoteListView::goToEnclosingFolder()
{
    if (!m_sidebar.isFolder() || m_sidebar.text().isEmpty())
        return;
    const QString left = m_sidebar.text();
    emit openFolderRequested(parentPath(left));
    m_highlightedFolder = left;
    scrollToCurrent();
}

bool NoteListView::deleteSelection()
{
    if (m_highlightedFolder)
        return false;
    QList<QUuid> ids;
    if (m_marked.size() < 2) {
        // The selection follows the editor's note, which may be one the list doesn't show (another
        // sidebar item, a search that leaves it out): only a row on screen is the key's target.
        const bool listed = m_selection && m_notes.ids().contains(*m_selection);
        if (!listed)
            return false;
        ids.append(*m_selection);
    } else {
        ids = QList<QUuid>(m_marked.cbegin(), m_marked.cend());
    }
    QSet<QUuid> inTrash;
    std::optional<QString> title;
    for (const QUuid &id : ids) {
        if (const auto note = m_feed->note(id); note && note->trashed) {
            inTrash.insert(id);
            title = note->title;
        }
    }
    if (!inTrash.isEmpty()
        && !PermanentDelete::confirm(int(inTrash.size()), inTrash.size() == 1 ? title : std::nullopt, window()))
        return true;
    for (const QUuid &id : ids) {
        if (inTrash.contains(id))
            m_feed->deletePermanently(id);
        else
            m_feed->trash(id);
    }
    m_marked.clear();
    emit markedRequested({});
    return true;
}

bool NoteListView::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods
        = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key == Qt::Key_A && mods == Qt::ControlModifier) {
        QSet<QUuid> all;
        for (const QUuid &id : m_notes.ids())
            all.insert(id);
        m_marked = all;
        emit markedRequested(all);
        if (!m_selection && !m_notes.isEmpty()) {
            m_selection = m_notes.id(0);
            emit selectionRequested(m_selection);
        }
        m_list->viewport()->update();
        return true;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && m_marked.size() >= 2) {
        m_marked.clear();
        emit markedRequested({});
        m_list->viewport()->update();
        return true;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == Qt::NoModifier)
        return deleteSelection();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!arrow && !enter)
        return false;
    if (mods != Qt::NoModifier) {
        if (key == Qt::Key_Up && mods == Qt::ControlModifier) {
            goToEnclosingFolder();
            return true;
        }
        return false;
    }

    const QList<Row> &rows = m_model->rows;
    int current = -1;
    if (m_highlightedFolder)
        current = indexOf(QStringLiteral("folder:") + *m_highlightedFolder);
    else if (const auto id = m_keySelection ? m_keySelection : m_selection)
        current = indexOf(id->toString(QUuid::WithoutBraces).toUpper());

    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (rows.isEmpty())
            return true;
        int target;
        if (current < 0)
            target = key == Qt::Key_Down ? 0 : int(rows.size()) - 1;
        else
            target = qBound(0, current + (key == Qt::Key_Down ? 1 : -1), int(rows.size()) - 1);
        if (!m_marked.isEmpty()) {
            m_marked.clear();
            emit markedRequested({});
        }
        emit keyStep();
        const Row row = rows.at(target);
        if (row.isFolder) {
            m_highlightedFolder = row.folderPath;
            m_list->viewport()->update();
            scrollToCurrent();
        } else {
            m_highlightedFolder.reset();
            arrowSelect(row.noteID);
        }
        return true;
    }
    if (key == Qt::Key_Left) {
        if (m_highlightedFolder && m_expanded.contains(*m_highlightedFolder))
            toggleExpanded(*m_highlightedFolder);
        else if (m_sidebar.isFolder() && !m_sidebar.text().isEmpty())
            goToEnclosingFolder();
        else
            emit focusSidebarRequested();
        return true;
    }
    if (m_highlightedFolder) {
        const QString path = *m_highlightedFolder;
        if (key == Qt::Key_Right && !m_expanded.contains(path)) {
            toggleExpanded(path);
        } else {
            m_highlightedFolder.reset();
            emit openFolderRequested(path);
        }
        return true;
    }
    commitKeySelection();
    emit openRequested();
    return true;
}
