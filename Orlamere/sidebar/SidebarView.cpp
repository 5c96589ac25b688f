#include "sidebar/SidebarView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "agentviews/AgentAvatar.h"
#include "base/CommandBus.h"
#include "base/CountsReveal.h"
#include "base/SidebarSources.h"
#include "keyboard/KeyRouter.h"
#include "keys/ShortcutTable.h"
#include "platform/Defaults.h"
#include "platform/TimingFile.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"
#include "theme/views/ThemeMenu.h"
#include "ui/DialogFolder.h"
#include "ui/DragPayload.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

constexpr int horizontalInset = 10;

QString viewLastComponent(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

int headerHeight(bool first)
{
    return (first ? 4 : 16) + int(std::ceil(QFontMetricsF(uiFont(11, QFont::DemiBold)).height())) + 4;
}

} // namespace

class SidebarModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    QList<SidebarView::Entry> entries;

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(entries.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= entries.size())
            return {};
        const auto &e = entries.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return e.title;
        case Qt::ToolTipRole: return e.toolTip.isEmpty() ? QVariant() : QVariant(e.toolTip);
        default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return entries.at(index.row()).header ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    void replace(QList<SidebarView::Entry> next)
    {
        // Same shape: repaint in place, so scrolling and hover survive a count change.
        bool sameShape = next.size() == entries.size();
        for (qsizetype i = 0; sameShape && i < next.size(); ++i)
            sameShape = next[i].header == entries[i].header && next[i].first == entries[i].first;
        if (sameShape) {
            entries = std::move(next);
            if (!entries.isEmpty())
                emit dataChanged(index(0), index(int(entries.size()) - 1));
            return;
        }
        beginResetModel();
        entries = std::move(next);
        endResetModel();
    }
    int rowOf(const QString &id) const
    {
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (!entries[i].header && !id.isEmpty() && entries[i].id == id)
                return int(i);
        return -1;
    }
};

class SidebarDelegate : public QStyledItemDelegate
{
public:
    SidebarDelegate(SidebarModel *model, const SidebarView *owner, const WindowTheme *theme, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
        , m_owner(owner)
        , m_theme(theme)
    { }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto &e = m_model->entries.at(index.row());
        return QSize(option.rect.width(), e.header ? headerHeight(e.first) : SidebarRow::height + 1);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto &e = m_model->entries.at(index.row());
        const QRectF area = QRectF(option.rect).adjusted(horizontalInset, 0, -horizontalInset, 0);
        if (e.header) {
            const QFont f = uiFont(11, QFont::DemiBold);
            p->save();
            p->setFont(f);
            p->setPen(m_theme->sidebarMuted);
            const QRectF text = area.adjusted(8, e.first ? 4 : 16, -10, -4);
            const qreal room = e.button.isEmpty() ? text.width() : text.width() - 20;
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        QFontMetricsF(f).elidedText(e.title, Qt::ElideRight, room));
            if (!e.button.isEmpty()) {
                const QRectF b = SidebarView::headerButtonRect(area, e.first);
                const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
                p->drawPixmap(QPointF(b.center().x() - 5.5, b.center().y() - 5.5),
                              Icons::pixmap(e.button, m_theme->sidebarMuted, 11, dpr));
            }
            p->restore();
            return;
        }
        SidebarRow row;
        row.title = e.title;
        row.icon = e.icon;
        row.count = e.count;
        row.selected = e.selected;
        row.theme = *m_theme;
        row.depth = e.depth;
        row.disclosure = e.disclosure;
        row.hover = option.state & QStyle::State_MouseOver;
        row.cursor = !e.id.isEmpty() && m_owner->keyboardCursorShown() && m_owner->cursor() == e.id;
        // A maker's avatar follows the row, 10 points from the edge.
        const qreal avatarRoom = e.avatar ? SidebarView::avatarSize + SidebarView::avatarPadding : 0;
        row.paint(p, QRectF(area.left(), area.top(), area.width() - avatarRoom, SidebarRow::height),
                  CountsReveal::shared().shows());
        if (e.avatar) {
            const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
            p->drawPixmap(SidebarView::avatarRect(option.rect).topLeft(),
                          AgentAvatar::pixmap(*e.avatar, SidebarView::avatarSize, dpr));
        }
    }

private:
    SidebarModel *m_model;
    const SidebarView *m_owner;
    const WindowTheme *m_theme;
};

namespace {

// Clicks act on release over the same row; the disclosure triangle only opens and closes. A
// favourite row can be dragged to reorder the favourites; drops go to the row under the pointer.
class SidebarList : public QListView
{
public:
    SidebarList(SidebarView *owner, SidebarModel *model) : QListView(owner), m_owner(owner), m_model(model)
    {
        setViewportMargins(0, 0, 0, 16);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDropIndicatorShown(false);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_owner->pointerPressed();
        m_pressed = indexAt(event->position().toPoint());
        m_pressPoint = event->position().toPoint();
        event->accept();
        viewport()->update();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();
        viewport()->update();
        if (!(event->buttons() & Qt::LeftButton) || !m_pressed.isValid()
            || (event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        const auto entry = m_model->entries.at(m_pressed.row());
        m_pressed = QPersistentModelIndex();
        if (entry.kind != SidebarView::Entry::Kind::favorite)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(DragPayload::make({DragPayload::favoritePrefix + entry.key}));
        drag->exec(Qt::MoveAction);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid() || index != m_pressed || event->button() != Qt::LeftButton)
            return;
        m_pressed = QPersistentModelIndex();
        const auto entry = m_model->entries.at(index.row());
        if (entry.header) {
            const QRectF header = QRectF(visualRect(index)).adjusted(horizontalInset, 0, -horizontalInset, 0);
            if (!entry.button.isEmpty() && entry.action
                && SidebarView::headerButtonRect(header, entry.first).contains(event->position()))
                entry.action();
            return;
        }
        const QRectF area = QRectF(visualRect(index)).adjusted(horizontalInset, 0, -horizontalInset, 0);
        SidebarRow row;
        row.depth = entry.depth;
        row.disclosure = entry.disclosure;
        const QRectF rowRect(area.left(), area.top(), area.width(), SidebarRow::height);
        if (entry.disclosure && row.disclosureRect(rowRect).contains(event->position())) {
            m_owner->toggleExpanded(entry.expandKey);
            return;
        }
        if (entry.action)
            entry.action();
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid())
            return;
        const QString id = m_model->entries.at(index.row()).id;
        if (auto menu = m_owner->contextMenu(id))
            menu->exec(event->globalPos());
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QListView::focusInEvent(event);
        // The keyboard coming back from a menu or another window is no new arrival.
        const Qt::FocusReason r = event->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            m_owner->focusGained(r != Qt::MouseFocusReason);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QListView::focusOutEvent(event);
        viewport()->update();
    }
    // The list's own keys are the sidebar's key handler's; nothing else moves in it.
    void keyPressEvent(QKeyEvent *event) override { event->ignore(); }

    QString dropRow(const QPoint &at, qreal *y) const
    {
        const QModelIndex index = indexAt(at);
        if (!index.isValid())
            return {};
        const auto &e = m_model->entries.at(index.row());
        if (e.header || e.id.isEmpty() || !m_owner->acceptsDrops(e.id))
            return {};
        if (y)
            *y = at.y() - visualRect(index).top();
        return e.id;
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasText() || DragPayload::hasOwnType(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (dropRow(event->position().toPoint(), nullptr).isEmpty())
            event->ignore();
        else
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        qreal y = 0;
        const QString id = dropRow(event->position().toPoint(), &y);
        // A drop names its source only when the drag started in this application.
        const QStringList texts = DragPayload::texts(event->mimeData(), event->source() != nullptr);
        if (!id.isEmpty() && m_owner->drop(id, texts, y))
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    SidebarView *m_owner;
    SidebarModel *m_model;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPoint;
};

} // namespace

SidebarView::SidebarView(LibraryFeed *feed, QWidget *parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_model(new SidebarModel(this))
{
    setObjectName(QStringLiteral("sidebar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 0);
    layout->setSpacing(0);
    m_list = new SidebarList(this, m_model);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SidebarDelegate(m_model, this, &m_theme, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The column takes the keyboard by a click or Tab, as the note list and the editor do; its keys
    // then walk the keyboard cursor.
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setUniformItemSizes(false);
    m_list->setAccessibleName(QStringLiteral("Sidebar"));
    layout->addWidget(m_list, 1);
    buildFooter();
    layout->addWidget(m_footer);
    setMinimumWidth(190);
    setMaximumWidth(320);
    connect(&CountsReveal::shared(), &CountsReveal::showsChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == QStringLiteral("pinnedTags"))
            reload();
    });
    connect(&SidebarSources::shared(), &SidebarSources::changed, this, &SidebarView::reload);
    setTheme(WindowTheme::current());
    reload();
}

SidebarView::~SidebarView() = default;

NoteStore *SidebarView::store() const
{
    return m_feed->noteStore();
}

void SidebarView::buildFooter()
{
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(14);
    auto button = [this](const QString &name, const QString &tip) {
        auto *b = new QToolButton(m_footer);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(16, 16));
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"
                                        "QToolButton::menu-indicator { image: none; width: 0; }"));
        return b;
    };
    m_themeButton = button(QStringLiteral("themeMenu"), QStringLiteral("Theme"));
    m_themeButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_themeButton);
    ThemeMenu::populate(menu, Defaults::standard());
    m_themeButton->setMenu(menu);
    m_settingsButton = button(QStringLiteral("settingsButton"),
                              QStringLiteral("Settings (%1)").arg(ShortcutTable::keys(QStringLiteral("settings"))));
    connect(m_settingsButton, &QToolButton::clicked, this, [] { emit CommandBus::shared().vellShowSettings(); });
    row->addWidget(m_themeButton);
    row->addWidget(m_settingsButton);
    row->addStretch(1);
}

QRectF SidebarView::headerButtonRect(const QRectF &header, bool first)
{
    const QRectF text = header.adjusted(8, first ? 4 : 16, -10, -4);
    return QRectF(text.right() - 16, text.center().y() - 8, 16, 16);
}

QRectF SidebarView::avatarRect(const QRectF &row)
{
    const qreal right = row.right() - horizontalInset - avatarPadding;
    return QRectF(right - avatarSize, row.top() + (SidebarRow::height - avatarSize) / 2.0, avatarSize, avatarSize);
}

void SidebarView::chooseLibraryFolder()
{
    // Where the File menu's Open Folder and the other file dialogs open.
    QFileDialog dialog(window(), QStringLiteral("Open Folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (DialogFolder::run(dialog))
        m_feed->openFolder(dialog.selectedFiles().first());
}

const QList<SidebarView::Entry> &SidebarView::entries() const
{
    return m_model->entries;
}

const SidebarView::Entry *SidebarView::entry(const QString &id) const
{
    const int row = m_model->rowOf(id);
    return row < 0 ? nullptr : &m_model->entries.at(row);
}

QRect SidebarView::anchorRect(const QString &anchor) const
{
    for (qsizetype i = 0; i < m_model->entries.size(); ++i)
        if (m_model->entries[i].anchor == anchor) {
            const QRect shown = m_list->visualRect(m_model->index(int(i))) & m_list->viewport()->rect();
            if (shown.isEmpty())
                return {};
            return QRect(m_list->viewport()->mapTo(this, shown.topLeft()), shown.size());
        }
    return {};
}

void SidebarView::setSelection(const SidebarItem &item)
{
    if (m_selection == item)
        return;
    m_selection = item;
    // The cursor follows the selection where the selection has a row; a change made with the
    // mouse hides the ring.
    if (const auto id = entryID(item))
        m_cursor = id;
    if (!m_inKey)
        m_keyboardCursor = false;
    reload();
    if (m_cursor)
        setCursor(m_cursor);
}

void SidebarView::setScope(const std::optional<QString> &scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    reload();
}

void SidebarView::setOpenNoteID(const std::optional<QUuid> &id)
{
    if (m_openNoteID == id)
        return;
    m_openNoteID = id;
    // Favourites of notes are selected through the open note.
    if (store() && !store()->favorites().isEmpty())
        reload();
}

void SidebarView::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.sidebarBG);
    pal.setColor(QPalette::Base, theme.sidebarBG);
    pal.setColor(QPalette::Text, theme.sidebarText);
    setPalette(pal);
    setAutoFillBackground(true);
    m_list->setPalette(pal);
    m_list->viewport()->setAutoFillBackground(true);
    m_list->viewport()->update();
    m_themeButton->setIcon(Icons::icon(QStringLiteral("paintpalette"), theme.sidebarMuted, 16));
    m_settingsButton->setIcon(Icons::icon(QStringLiteral("slider.horizontal.3"), theme.sidebarMuted, 16));
}

void SidebarView::toggleExpanded(const QString &key)
{
    if (key.isEmpty())
        return;
    if (!m_expanded.remove(key))
        m_expanded.insert(key);
    reload();
}

QString SidebarView::libraryHeader(const std::optional<QString> &scope)
{
    if (scope && !scope->isEmpty())
        return QStringLiteral("Library · ") + viewLastComponent(*scope);
    return QStringLiteral("Library");
}

QString SidebarView::tagsHeader(const std::optional<QString> &scope)
{
    if (scope && !scope->isEmpty())
        return QStringLiteral("Tags in ") + viewLastComponent(*scope);
    return QStringLiteral("Tags");
}

std::optional<QString> SidebarView::entryID(const SidebarItem &item) const
{
    if (item.isTag())
        return QStringLiteral("tag:") + item.text();
    if (item.isFolder()) {
        if (!item.text().isEmpty() || !m_feed->isFolderLibrary())
            return std::nullopt;
        return QStringLiteral("loc:") + m_feed->libraryFolder();
    }
    return QStringLiteral("lib:") + SidebarItem::kindName(item.kind());
}

void SidebarView::activate(const QString &id)
{
    if (const Entry *e = entry(id); e && e->action) {
        const auto action = e->action; // the action may rebuild the entries
        action();
    }
}

void SidebarView::requestSelection(const SidebarItem &item)
{
    emit selectionRequested(item);
}

void SidebarView::selectLibraryItem(const SidebarItem &item)
{
    // Under a scope the Notes row stands for the scope's folder.
    if (item.kind() == SidebarItem::notes && m_scope && !m_scope->isEmpty())
        requestSelection(SidebarItem::makeFolder(*m_scope));
    else
        requestSelection(item);
}

void SidebarView::reload()
{
    if (TimingFile::isEnabled())
        TimingFile::append(QStringLiteral("  body: sidebar"));
    m_model->replace(buildEntries());
}
