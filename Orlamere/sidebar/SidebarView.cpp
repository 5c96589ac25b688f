#include "sidebar/SidebarView.h"

#include <QAbstractListModel>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "keys/ShortcutTable.h"
#include "platform/Defaults.h"
#include "platform/TimingFile.h"
#include "theme/Prefs.h"
#include "ui/HomePath.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"
#include "window/CommandBus.h"
#include "window/CountsReveal.h"

namespace {

constexpr int horizontalInset = 10;

QString lastComponent(const QString &path)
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
};

class SidebarDelegate : public QStyledItemDelegate
{
public:
    SidebarDelegate(SidebarModel *model, const WindowTheme *theme, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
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
        rowFor(e, option).paint(p, QRectF(area.left(), area.top(), area.width(), SidebarRow::height),
                                CountsReveal::shared().shows());
    }

    SidebarRow rowFor(const SidebarView::Entry &e, const QStyleOptionViewItem &option) const
    {
        SidebarRow row;
        row.title = e.title;
        row.icon = e.icon;
        row.count = e.count;
        row.selected = e.selected;
        row.theme = *m_theme;
        row.depth = e.depth;
        row.disclosure = e.disclosure;
        row.hover = option.state & QStyle::State_MouseOver;
        return row;
    }

private:
    SidebarModel *m_model;
    const WindowTheme *m_theme;
};

namespace {

// Clicks act on release over the same row; the disclosure triangle only opens and closes.
class SidebarList : public QListView
{
public:
    SidebarList(SidebarView *owner, SidebarModel *model) : QListView(owner), m_owner(owner), m_model(model)
    {
        setViewportMargins(0, 0, 0, 16);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = indexAt(event->position().toPoint());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();
        viewport()->update();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid() || index != m_pressed || event->button() != Qt::LeftButton)
            return;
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

private:
    SidebarView *m_owner;
    SidebarModel *m_model;
    QPersistentModelIndex m_pressed;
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
    m_list->setItemDelegate(new SidebarDelegate(m_model, &m_theme, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setUniformItemSizes(false);
    m_list->setAccessibleName(QStringLiteral("Sidebar"));
    layout->addWidget(m_list, 1);
    setMinimumWidth(190);
    setMaximumWidth(320);
    connect(&CountsReveal::shared(), &CountsReveal::showsChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == QStringLiteral("pinnedTags"))
            reload();
    });
    setTheme(WindowTheme::current());
    reload();
}

SidebarView::~SidebarView() = default;

QRectF SidebarView::headerButtonRect(const QRectF &header, bool first)
{
    const QRectF text = header.adjusted(8, first ? 4 : 16, -10, -4);
    return QRectF(text.right() - 16, text.center().y() - 8, 16, 16);
}

void SidebarView::chooseLibraryFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(window(), QStringLiteral("Open Folder"), QDir::homePath());
    if (!folder.isEmpty())
        m_feed->openFolder(folder);
}

const QList<SidebarView::Entry> &SidebarView::entries() const
{
    return m_model->entries;
}

void SidebarView::setSelection(const SidebarItem &item)
{
    if (m_selection == item)
        return;
    m_selection = item;
    reload();
}

void SidebarView::setScope(const std::optional<QString> &scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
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
        return QStringLiteral("Library · ") + lastComponent(*scope);
    return QStringLiteral("Library");
}

QString SidebarView::tagsHeader(const std::optional<QString> &scope)
{
    if (scope && !scope->isEmpty())
        return QStringLiteral("Tags in ") + lastComponent(*scope);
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
    for (const Entry &e : m_model->entries) {
        if (!e.header && e.id == id && e.action) {
            const auto action = e.action; // the action may rebuild the entries
            action();
            return;
        }
    }
}

void SidebarView::selectLibraryItem(const SidebarItem &item)
{
    // Under a scope the Notes row stands for the scope's folder.
    if (item.kind() == SidebarItem::notes && m_scope && !m_scope->isEmpty())
        emit selectionRequested(SidebarItem::makeFolder(*m_scope));
    else
        emit selectionRequested(item);
}

void SidebarView::reload()
{
    if (TimingFile::isEnabled())
        TimingFile::append(QStringLiteral("  body: sidebar"));
    m_model->replace(buildEntries());
}

QList<SidebarView::Entry> SidebarView::buildEntries()
{
    QList<Entry> list;
    auto header = [&](const QString &title, bool first = false, const QString &button = QString(),
                      const QString &toolTip = QString(), std::function<void()> action = {}) {
        Entry e;
        e.header = true;
        e.first = first;
        e.title = title;
        e.button = button;
        e.toolTip = toolTip;
        e.action = std::move(action);
        list.append(e);
    };

    // Locations: the built-in library and the folders opened before.
    header(QStringLiteral("Locations"), true, QStringLiteral("plus"),
           QStringLiteral("Add a folder (%1)").arg(ShortcutTable::keys(QStringLiteral("openLibraryFolder"))),
           [this] { chooseLibraryFolder(); }); // no favourites section above it
    const bool builtInOpen = m_feed->libraryKind() == LibraryFeed::Kind::builtIn;
    if (builtInOpen || m_feed->builtInHasNotes()) {
        Entry e;
        e.id = QStringLiteral("loc:builtin");
        e.title = QStringLiteral("On This Computer");
        e.icon = QStringLiteral("books.vertical");
        e.selected = builtInOpen && m_selection == SidebarItem(SidebarItem::notes);
        e.action = [this, builtInOpen] {
            if (builtInOpen)
                emit selectionRequested(SidebarItem(SidebarItem::notes));
            else
                m_feed->switchToBuiltIn();
        };
        list.append(e);
    }
    const QString openFolder = m_feed->libraryKind() == LibraryFeed::Kind::folder ? m_feed->libraryFolder() : QString();
    for (const QString &path : m_feed->recentFolders()) {
        const bool current = !openFolder.isEmpty() && QDir::cleanPath(path) == QDir::cleanPath(openFolder);
        Entry e;
        e.id = QStringLiteral("loc:") + path;
        e.title = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
        e.icon = current ? QStringLiteral("folder.fill") : QStringLiteral("folder");
        e.selected = current && m_selection == SidebarItem::makeFolder(QString());
        e.toolTip = homeAbbreviated(path);
        e.action = [this, current, path] {
            if (current)
                emit selectionRequested(SidebarItem::makeFolder(QString()));
            else
                m_feed->openFolder(path);
        };
        list.append(e);
    }

    // The library's fixed items.
    if (m_scope && !m_scope->isEmpty()) {
        const QString name = m_scope->section(QLatin1Char('/'), -1);
        header(libraryHeader(m_scope), false, QStringLiteral("xmark"),
               QStringLiteral("Show everything, not just ") + name, [] { sendCommand(QStringLiteral("clearScope")); });
    } else {
        header(libraryHeader(m_scope));
    }
    for (const SidebarItem &item : m_feed->libraryItems()) {
        Entry e;
        e.id = QStringLiteral("lib:") + SidebarItem::kindName(item.kind());
        e.title = item.title();
        e.icon = item.icon();
        if (item.kind() == SidebarItem::todo)
            e.count = m_feed->openTaskCount(m_scope);
        else if (item.kind() != SidebarItem::archive && item.kind() != SidebarItem::trash)
            e.count = m_feed->count(item, m_scope);
        e.selected = m_selection == item;
        e.action = [this, item] {
            selectLibraryItem(item);
        };
        list.append(e);
    }

    // Pinned tags that have notes in view.
    const QStringList pinnedRaw
        = Defaults::standard().stringValue(QStringLiteral("pinnedTags")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<Entry> pinned;
    for (const QString &name : pinnedRaw) {
        const int n = m_feed->count(SidebarItem::makeTag(name), m_scope);
        if (n <= 0)
            continue;
        Entry e;
        e.id = QStringLiteral("pin:") + name;
        e.title = name;
        e.icon = QStringLiteral("pin.fill");
        e.count = n;
        e.selected = m_selection == SidebarItem::makeTag(name);
        e.action = [this, name] {
            emit selectionRequested(SidebarItem::makeTag(name));
        };
        pinned.append(e);
    }
    if (!pinned.isEmpty()) {
        header(QStringLiteral("Pinned"));
        list.append(pinned);
    }

    // The tag tree, expanded where the user opened it.
    const QList<TreeNode> tags = m_feed->tagTree(m_scope);
    if (!tags.isEmpty()) {
        header(tagsHeader(m_scope));
        std::function<void(const QList<TreeNode> &, int)> walk = [&](const QList<TreeNode> &nodes, int depth) {
            for (const TreeNode &node : nodes) {
                Entry e;
                e.id = QStringLiteral("tag:") + node.id;
                e.title = node.name;
                e.icon = QStringLiteral("number");
                e.depth = depth;
                e.selected = m_selection == SidebarItem::makeTag(node.id);
                const bool open = m_expanded.contains(e.id);
                if (!node.children.isEmpty()) {
                    e.disclosure = open;
                    e.expandKey = e.id;
                }
                const QString tagID = node.id;
                e.action = [this, tagID] {
                    emit selectionRequested(SidebarItem::makeTag(tagID));
                };
                list.append(e);
                if (open)
                    walk(node.children, depth + 1);
            }
        };
        walk(tags, 0);
    }
    return list;
}
