#include "window/ContentView.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QSplitter>

#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "list/NoteListView.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/TimingFile.h"
#include "reminders/TaskReveal.h"
#include "sidebar/SidebarView.h"
#include "theme/Prefs.h"
#include "theme/SystemAppearance.h"
#include "window/CommandBus.h"

namespace {
constexpr int sidebarIdeal = 224;
constexpr int listIdeal = 310;

QString describe(const SidebarItem &item)
{
    if (item.isTag())
        return QStringLiteral("tag(") + item.text() + QLatin1Char(')');
    if (item.isFolder())
        return QStringLiteral("folder(") + item.text() + QLatin1Char(')');
    return item.title();
}

qint64 nowMs()
{
    return Clock::now().toMSecsSinceEpoch();
}
} // namespace

ContentView::ContentView(LibraryFeed *feed, QWidget *parent) : QWidget(parent), m_feed(feed)
{
    setObjectName(QStringLiteral("contentView"));
    m_theme = WindowTheme::current();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter);

    m_sidebarView = new SidebarView(feed, m_splitter);
    m_list = new NoteListView(feed, m_splitter);
    m_editor = new EditorColumn(m_splitter);
    m_splitter->addWidget(m_sidebarView);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_editor);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    restoreColumnWidths();

    m_editorWork.setSingleShot(true);
    m_editorWork.setInterval(150);
    connect(&m_editorWork, &QTimer::timeout, this, [this] {
        m_editorNote = m_selection;
        refreshEditor();
    });
    m_saveWidths.setSingleShot(true);
    m_saveWidths.setInterval(400);
    connect(&m_saveWidths, &QTimer::timeout, this, &ContentView::saveColumnWidths);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_saveWidths.start(); });

    connect(m_sidebarView, &SidebarView::selectionRequested, this, &ContentView::setSidebar);
    connect(m_list, &NoteListView::selectionRequested, this, &ContentView::setSelection);
    connect(m_list, &NoteListView::markedRequested, this, [this](const QSet<QUuid> &marked) {
        m_marked = marked;
        m_list->setMarked(marked);
    });
    connect(m_list, &NoteListView::keyStep, this, &ContentView::keyStep);
    connect(m_list, &NoteListView::openRequested, this, [this] { m_editor->focusEditor(); });
    connect(m_list, &NoteListView::focusSidebarRequested, this, [this] { m_listFocus = ListFocus::sidebar; });
    connect(m_list, &NoteListView::listFocused, this, [this] { m_listFocus = ListFocus::list; });
    connect(m_list, &NoteListView::openFolderRequested, this,
            [](const QString &path) { sendCommand(QStringLiteral("openFolder:") + path); });

    connect(&TaskReveal::shared(), &TaskReveal::vellRevealTask, this, &ContentView::revealTask);
    connect(feed, &LibraryFeed::notesChanged, this, &ContentView::notesChanged);
    connect(feed, &LibraryFeed::libraryChanged, this, &ContentView::libraryChanged);
    connect(feed, &LibraryFeed::loadingChanged, this, &ContentView::loadingChanged);
    connect(&CommandBus::shared(), &CommandBus::vellCommand, this, [this](const QString &name) {
        if (name.startsWith(QStringLiteral("openFolder:"))) {
            m_search.clear();
            setSidebar(SidebarItem::makeFolder(name.mid(int(qstrlen("openFolder:")))));
        } else if (name == QStringLiteral("clearScope")) {
            m_scope.reset();
            m_sidebarView->setScope(m_scope);
            refreshList();
        } else if (name == QStringLiteral("focusList")) {
            focusList();
        }
    });
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == Prefs::sort)
            refreshList();
        else if (key == Prefs::fileNames)
            m_list->setShowFileNames(Defaults::standard().boolValue(Prefs::fileNames, true));
        else if (EditorStyle::isStyleKey(key))
            applyTheme(); // the editor's style follows every appearance setting at once
    });

    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &ContentView::applyTheme);
    m_list->setShowFileNames(Defaults::standard().boolValue(Prefs::fileNames, true));
    applyTheme();
    m_sidebarView->setSelection(m_sidebar);
    refreshList();
    loadingChanged(feed->isLoading());
}

ContentView::~ContentView() = default;

void ContentView::applyTheme()
{
    m_theme = WindowTheme::current();
    m_sidebarView->setTheme(m_theme);
    m_list->setTheme(m_theme);
    m_editor->setTheme(m_theme);
    QPalette pal = m_splitter->palette();
    pal.setColor(QPalette::Window, m_theme.separator);
    m_splitter->setPalette(pal);
    m_splitter->setAutoFillBackground(true);
}

SortOrder ContentView::sortOrder() const
{
    return SortOrder::fromRawValue(Defaults::standard().stringValue(Prefs::sort, PrefDefault::sort))
        .value_or(SortOrder::modified);
}

QList<NoteRow> ContentView::notes() const
{
    return m_feed->filtered(m_sidebar, m_search, sortOrder(), m_scope);
}

std::optional<QUuid> ContentView::firstListed() const
{
    const QList<NoteRow> list = notes();
    if (list.isEmpty())
        return std::nullopt;
    return list.first().id;
}

void ContentView::refreshList()
{
    const QList<NoteRow> list = notes();
    QString title = m_sidebar.title();
    if (m_sidebar.isFolder() && m_sidebar.text().isEmpty() && m_feed->isFolderLibrary())
        title = QFileInfo(m_feed->libraryFolder()).fileName();
    m_list->setTitle(title);
    m_list->setNotes(list, m_sidebar, m_search, sortOrder().rawValue());
    m_list->setSelection(m_selection);
    m_list->setMarked(m_marked);
}

void ContentView::refreshEditor()
{
    const auto id = editorNote();
    if (!id || !m_feed->note(*id)) {
        m_editor->showEmpty();
        return;
    }
    m_editor->showNote(id, m_feed->text(*id));
}

void ContentView::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    if (m_feed->isFolderLibrary() && m_sidebar == SidebarItem(SidebarItem::notes))
        setSidebar(SidebarItem::makeFolder(QString()));
    if (!m_selection) {
        const auto restored = restoreLastOpenNote();
        setSelection(restored ? restored : firstListed());
    }
    focusList();
    QTimer::singleShot(1500, this,
                       [] { EditorView::warmUp(EditorStyle::fromPreferences(WindowTheme::systemScheme())); });
}

void ContentView::focusList()
{
    m_listFocus = ListFocus::list;
    m_list->listView()->setFocus(Qt::OtherFocusReason);
}

void ContentView::setSearch(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    if (TimingFile::isEnabled())
        TimingFile::append(QStringLiteral("  search '") + text + QLatin1Char('\''));
    refreshList();
}

void ContentView::setSidebar(const SidebarItem &item)
{
    const SidebarItem old = m_sidebar;
    m_sidebar = item;
    if (old != item)
        sidebarChanged(old, item);
    else
        refreshList();
}

void ContentView::sidebarChanged(const SidebarItem &old, const SidebarItem &now)
{
    Q_UNUSED(old);
    if (TimingFile::isEnabled())
        TimingFile::append(QStringLiteral("  sidebar ") + describe(now));
    m_marked.clear();
    switch (now.kind()) {
    case SidebarItem::folder: m_scope = now.text().isEmpty() ? std::nullopt : std::optional<QString>(now.text()); break;
    case SidebarItem::notes:
    case SidebarItem::archive:
    case SidebarItem::trash: m_scope.reset(); break;
    default: break;
    }
    m_sidebarView->setScope(m_scope);
    m_sidebarView->setSelection(now);
    refreshList();
    // A selection whose note still exists stays selected, even when the new list doesn't show it.
    if (!m_selection || !m_feed->note(*m_selection))
        setSelection(firstListed());
}

void ContentView::setSelection(const std::optional<QUuid> &id)
{
    if (m_selection == id) {
        m_list->setSelection(id);
        return;
    }
    m_selection = id;
    m_list->setSelection(id);
    selectionChanged(id);
}

void ContentView::revealTask(const QUuid &id, int line)
{
    if (!m_feed->note(id))
        return;
    setSelection(id);
    // Straight into the editor, even mid-way through stepping the list.
    m_editorWork.stop();
    m_editorNote = id;
    refreshEditor();
    if (EditorView *editor = m_editor->pane()->editor())
        editor->request(RevealRequest{++m_revealToken, line});
}

void ContentView::selectionChanged(const std::optional<QUuid> &now)
{
    if (now) {
        if (const auto note = m_feed->note(*now)) {
            Defaults::standard().setString(QStringLiteral("lastOpenNote"),
                                           note->filePath.isEmpty() ? note->idString() : note->filePath);
        }
    }
    m_editorWork.stop();
    const qint64 t = nowMs();
    const double stepAge = (t - m_lastKeyStep) / 1000.0;
    const double stepGap = (m_lastKeyStep - m_previousKeyStep) / 1000.0;
    if (m_lastKeyStep != 0 && m_previousKeyStep != 0 && stepAge < 0.1 && stepGap < 0.6) {
        // Stepping fast through the list: the editor loads only where the user stops.
        m_editorWork.start();
        return;
    }
    m_editorNote = now;
    refreshEditor();
}

void ContentView::keyStep()
{
    m_previousKeyStep = m_lastKeyStep;
    m_lastKeyStep = nowMs();
}

std::optional<QUuid> ContentView::restoreLastOpenNote() const
{
    const QString stored = Defaults::standard().stringValue(QStringLiteral("lastOpenNote"));
    if (stored.isEmpty())
        return std::nullopt;
    const QUuid id = QUuid::fromString(stored);
    if (!id.isNull() && m_feed->note(id))
        return id;
    return m_feed->liveNoteWithFile(stored);
}

void ContentView::notesChanged()
{
    m_sidebarView->reload();
    refreshList();
    if (m_selection) {
        const auto note = m_feed->note(*m_selection);
        if (!note) {
            setSelection(firstListed());
        } else if (note->trashed != (m_sidebar == SidebarItem(SidebarItem::trash))
                   || (!note->trashed && note->archived != (m_sidebar == SidebarItem(SidebarItem::archive)))) {
            setSelection(firstListed());
        }
    }
    refreshEditor();
}

void ContentView::libraryChanged()
{
    m_scope.reset();
    m_search.clear();
    const SidebarItem root
        = m_feed->isFolderLibrary() ? SidebarItem::makeFolder(QString()) : SidebarItem(SidebarItem::notes);
    m_sidebar = root;
    m_marked.clear();
    m_sidebarView->setScope(m_scope);
    m_sidebarView->setSelection(root);
    m_sidebarView->reload();
    refreshList();
    m_selection.reset();
    setSelection(firstListed());
}

void ContentView::loadingChanged(bool loading)
{
    m_list->setLoading(loading);
    if (!loading && !m_selection && m_appeared) {
        const auto restored = restoreLastOpenNote();
        setSelection(restored ? restored : firstListed());
    }
}

void ContentView::restoreColumnWidths()
{
    int sidebarWidth = sidebarIdeal;
    int listWidth = listIdeal;
    if (const auto stored = Defaults::standard().array(columnWidthsKey()); stored && stored->size() == 2) {
        const double s = stored->at(0).toDouble(-1);
        const double l = stored->at(1).toDouble(-1);
        if (s > 0)
            sidebarWidth = qBound(190, int(s), 320);
        if (l > 0)
            listWidth = qBound(250, int(l), 460);
    }
    m_splitter->setSizes({sidebarWidth, listWidth, qMax(300, width() - sidebarWidth - listWidth)});
}

void ContentView::saveColumnWidths()
{
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() < 2)
        return;
    Defaults::standard().setValue(columnWidthsKey(), QJsonArray{sizes.at(0), sizes.at(1)});
}
