#include "window/ContentView.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "agents/base/AgentBrand.h"
#include "agents/boards/AgentViews.h"
#include "agents/log/NoteActivity.h"
#include "base/AfterPaint.h"
#include "base/CommandBus.h"
#include "coach/Coach.h"
#include "commandbar/BarCommand.h"
#include "commandbar/CommandShortcuts.h"
#include "cooking/SendSheets.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/FindBar.h"
#include "editor/MarkdownTextView.h"
#include "editor/SpellChecker.h"
#include "keyboard/FastShortcuts.h"
#include "keyboard/KeyLayer.h"
#include "linkpanels/FolderPicker.h"
#include "list/NoteActions.h"
#include "list/NoteListHeader.h"
#include "list/NoteListView.h"
#include "notes/Article.h"
#include "notes/LockManager.h"
#include "notetoolbar/EditorToolbar.h"
#include "notetoolbar/PinnedViewsStrip.h"
#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/TimingFile.h"
#include "platform/Workers.h"
#include "reminders/TaskReveal.h"
#include "schedule/SchedulePicker.h"
#include "settings/SettingsWindow.h"
#include "sidebar/SidebarView.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"
#include "store/ResidentBodies.h"
#include "theme/Prefs.h"
#include "theme/SystemAppearance.h"
#include "todopane/TodoListView.h"
#include "ui/SwipeMonitor.h"
#include "ui/UiFont.h"
#include "viewpages/PinnedViews.h"
#include "viewpages/ShownPage.h"
#include "window/PromptSheet.h"

namespace {
constexpr int sidebarIdeal = 224;
constexpr int listIdeal = 310;
constexpr int editorSwitchMs = 150;
constexpr int loadingNoticeDelayMs = 400;

QString describe(const SidebarItem &item)
{
    if (item.isTag())
        return QStringLiteral("tag(") + item.text() + QLatin1Char(')');
    if (item.isFolder())
        return QStringLiteral("folder(") + item.text() + QLatin1Char(')');
    return item.title();
}

QString describe(ListFocus focus)
{
    switch (focus) {
    case ListFocus::search: return QStringLiteral("search");
    case ListFocus::list: return QStringLiteral("list");
    case ListFocus::sidebar: return QStringLiteral("sidebar");
    case ListFocus::none: break;
    }
    return QStringLiteral("none");
}

qint64 nowMs()
{
    return Clock::now().toMSecsSinceEpoch();
}

bool inside(const QWidget *widget, const QWidget *ancestor)
{
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

const QString kTagShowsTodos = QStringLiteral("tagShowsTodos");

// The tags whose choice opens the to-do pane, as stored.
QStringList tagsShowingTodos()
{
    QStringList list;
    if (const auto stored = Defaults::standard().array(kTagShowsTodos))
        for (const QJsonValue &v : *stored)
            if (v.isString())
                list << v.toString();
    return list;
}
} // namespace

ContentView::ContentView(LibraryFeed *feed, QWidget *parent) : QWidget(parent), m_feed(feed), m_store(feed->noteStore())
{
    setObjectName(QStringLiteral("contentView"));
    m_state.theme = WindowTheme::current();
    makeColumns();
    makeOverlays();
    m_panes = {m_sidebarView, m_list,        m_todos,  m_editor,  m_toolbar,
               m_splitter,    m_promptSheet, m_picker, m_findBar, m_hintToast};
    makeTimers();
    connectColumns();
    makeColumnKeys();
    connectCommands();
    connectSettings();
    connectStore();
    m_list->setShowFileNames(Defaults::standard().boolValue(Prefs::fileNames, true));
    applyTheme();
    m_sidebarView->setSelection(m_state.sidebar);
    refreshList();
    loadingChanged(m_feed->isLoading());
}

NoteMenuContext ContentView::menuContext()
{
    NoteMenuContext menus;
    menus.store = m_store;
    menus.handOff = [this](HandOff what, const QUuid &id) {
        emit handOff(what, id);
    };
    menus.dialogParent = this;
    return menus;
}

// The three columns: the sidebar, the note list with the to-do pane in its place while To-Dos is
// chosen, and the editor under the note's toolbar.
void ContentView::makeColumns()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter);

    m_sidebarView = new SidebarView(m_feed, m_splitter);
    m_middle = new QStackedWidget(m_splitter);
    m_list = new NoteListView(m_feed, m_middle);
    m_sidebarAfterList = new AfterPaint(m_list->listView()->viewport(), [this] { m_sidebarView->reload(); });
    m_typedNotes.setSingleShot(true);
    m_typedNotes.setInterval(0);
    connect(&m_typedNotes, &QTimer::timeout, this, [this] {
        followNotes();
        updateMenuState();
    });
    m_loadingNotice.setSingleShot(true);
    m_loadingNotice.setInterval(loadingNoticeDelayMs);
    // Over an empty list only: the first notes of a large folder are listed while the rest is read.
    connect(&m_loadingNotice, &QTimer::timeout, this,
            [this] { m_list->setLoading(m_feed->isLoading() && m_list->rows().isEmpty()); });
    m_middle->addWidget(m_list);
    m_middle->setMinimumWidth(m_list->minimumWidth());
    m_middle->setMaximumWidth(m_list->maximumWidth());
    if (NoteStore *store = m_feed->noteStore()) {
        m_todos = new TodoListView(*store, m_middle);
        m_todayViews = new PinnedViews(AgentViews::today, m_state.theme);
        m_todos->setPinnedStrip(m_todayViews);
        m_middle->addWidget(m_todos);
        connect(m_todos, &TodoListView::selectRequested, this,
                [this](const QUuid &id, int line) { showTodo(id, line, false); });
        connect(m_todos, &TodoListView::openRequested, this,
                [this](const QUuid &id, int line) { showTodo(id, line, true); });
        connect(m_todos, &TodoListView::listFocused, this, [this] { setListFocus(ListFocus::list); });
        connect(m_todos, &TodoListView::keyStep, this, &ContentView::keyStep);
        m_sidebarScopeAfterTodos = new AfterPaint(static_cast<QAbstractScrollArea *>(m_todos->listWidget())->viewport(),
                                                  [this] { m_sidebarView->setScope(m_state.scope); });
        // The roster outlives no store: the picker's source is static, the window is not.
        SchedulePickerController::setAssigneeSource([library = QPointer<NoteStore>(store)] {
            return library ? AgentAssignees::known(library->notes()) : QStringList();
        });
    }
    // The editor column: the note's toolbar above the editor.
    auto *editorSide = new QWidget(m_splitter);
    auto *editorLayout = new QVBoxLayout(editorSide);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(0);
    m_toolbar = new EditorToolbar(menuContext(), editorSide);
    // Its More menu is the one-note menu of the list's cards.
    m_toolbar->setNoteMenu([context = menuContext()](QMenu *menu, const Note &note) {
        NoteActions::fill(menu, context, note, std::nullopt);
    });
    editorLayout->addWidget(m_toolbar);
    if (!PinnedViewsStrip::hasProvider())
        PinnedViewsStrip::setProvider([](const QUuid &note, const WindowTheme &theme, QWidget *parent) {
            return new PinnedViews(PinnedViews::targetOf(note), theme, {}, parent);
        });
    m_pinnedViews = new PinnedViewsStrip(editorSide);
    editorLayout->addWidget(m_pinnedViews);
    m_editorSide = editorSide;
    connect(&ShownPage::shared(), &PluginUIState::pageChanged, this, &ContentView::followShownPage);
    // Choosing a place or a note goes back from the page to the notes.
    auto leavePage = [] {
        ShownPage::shared().setPage(std::nullopt);
    };
    connect(m_sidebarView, &SidebarView::selectionRequested, this, leavePage);
    connect(m_list, &NoteListView::selectionRequested, this, leavePage);
    if (m_todos) {
        connect(m_todos, &TodoListView::selectRequested, this, leavePage);
        connect(m_todos, &TodoListView::openRequested, this, leavePage);
    }
    m_editor = new EditorColumn(editorSide);
    editorLayout->addWidget(m_editor, 1);
    if (m_store)
        m_editor->pane()->setStore(m_store);
    m_splitter->addWidget(m_sidebarView);
    m_splitter->addWidget(m_middle);
    m_splitter->addWidget(editorSide);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    restoreColumnWidths();
}

// What opens over the columns: the prompt sheet, the folder picker, the find bar and the toasts.
void ContentView::makeOverlays()
{
    m_promptSheet = new PromptSheet(this);
    connect(m_promptSheet, &PromptSheet::confirmed, this, [this](const QString &text) {
        m_state.promptText = text;
        confirmPrompt();
    });
    connect(m_promptSheet, &PromptSheet::cancelled, this, &ContentView::cancelPrompt);
    m_picker = new FolderPicker(this);
    connect(m_picker, &FolderPicker::picked, this, &ContentView::pickFolder);
    connect(m_picker, &FolderPicker::closed, this, &ContentView::closeFolderPicker);
    m_findBar = new FindBar(this);
    m_hintToast = new QLabel(this);
    m_hintToast->setObjectName(QStringLiteral("keyHint"));
    m_hintToast->setFont(QFont(QStringLiteral("monospace"), 9, QFont::Medium));
    m_hintToast->hide();
    m_savingToast = new QLabel(this);
    m_savingToast->setObjectName(QStringLiteral("savingToast"));
    m_savingToast->setFont(uiFont(12.5, QFont::Medium));
    m_savingToast->hide();
}

void ContentView::makeTimers()
{
    m_editorWork.setSingleShot(true);
    m_editorWork.setInterval(editorSwitchMs);
    connect(&m_editorWork, &QTimer::timeout, this, [this] {
        m_state.editorNote = m_state.selection;
        refreshEditor();
    });
    m_saveWidths.setSingleShot(true);
    m_saveWidths.setInterval(400);
    connect(&m_saveWidths, &QTimer::timeout, this, &ContentView::saveColumnWidths);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_saveWidths.start(); });
    m_rememberNote.setSingleShot(true);
    m_rememberNote.setInterval(400);
    connect(&m_rememberNote, &QTimer::timeout, this, &ContentView::rememberOpenNote);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ContentView::rememberOpenNote);
}

// What the columns ask of the window.
void ContentView::connectColumns()
{
    connect(m_sidebarView, &SidebarView::selectionRequested, this, &ContentView::setSidebar);
    connect(m_sidebarView, &SidebarView::focusListRequested, this, &ContentView::focusList);
    connect(m_sidebarView, &SidebarView::revealLibraryRequested, this,
            [this] { emit handOff(HandOff::revealLibrary, std::nullopt); });
    connect(m_list, &NoteListView::selectionRequested, this, &ContentView::setSelection);
    connect(m_list, &NoteListView::markedRequested, this, &ContentView::setMarked);
    connect(m_list, &NoteListView::keyStep, this, &ContentView::keyStep);
    connect(m_list, &NoteListView::openRequested, this, &ContentView::focusEditor);
    connect(m_list, &NoteListView::focusSidebarRequested, this, [this] { focusColumn(0); });
    connect(m_list, &NoteListView::searchEdited, this, &ContentView::setSearch);
    connect(m_list, &NoteListView::textRanked, this, &ContentView::refreshList);
    if (m_store)
        m_list->setMenuContext(menuContext());
    connect(this, &ContentView::panelsChanged, this, [this] {
        m_toolbar->setInfoShown(m_state.showInfo);
        m_toolbar->setChangesShown(m_state.showChanges);
    });
    connect(m_toolbar, &EditorToolbar::changesClosed, this, [this] {
        m_state.showChanges = false;
        emit panelsChanged();
    });
    connect(m_toolbar, &EditorToolbar::infoClosed, this, [this] {
        if (!m_state.showInfo)
            return;
        m_state.showInfo = false;
        emit panelsChanged();
    });
    connect(&LockManager::shared(), &LockManager::unlockedChanged, m_toolbar, &EditorToolbar::refresh);
    // "Show Changes" in the Note menu follows the change log.
    connect(&NoteActivity::shared(), &NoteActivity::didChange, this, &ContentView::updateMenuState);
    connect(m_list, &NoteListView::openFolderRequested, this,
            [](const QString &path) { sendCommand(QStringLiteral("openFolder:") + path); });
    connect(m_editor->pane(), &EditorPane::escapePressed, this, [this] {
        // The editor gives up the keyboard and the list takes it back.
        if (QWidget *focus = QApplication::focusWidget(); inside(focus, m_editor))
            focus->clearFocus();
        focusList();
    });
}

void ContentView::makeColumnKeys()
{
    // The columns' own keys, after the fixed keys and ahead of the menus.
    m_sidebarKeys = new KeyRouter(
        KeyRouter::sidebar, [this](QKeyEvent *event) { return m_sidebarView->handleKey(event); }, this);
    m_listKeys = new KeyRouter(
        KeyRouter::list,
        [this](QKeyEvent *event) {
            if (!KeyRouter::listOwnsKeys(ListFocus::list) || !inside(QApplication::focusWidget(), m_list))
                return false;
            return m_list->handleKey(event->key(), event->modifiers());
        },
        this);
    m_sidebarKeys->start();
    m_listKeys->start();
}

// The commands of the bus and of the reveal service, and what the library feed says.
void ContentView::connectCommands()
{
    connect(&TaskReveal::shared(), &TaskReveal::vellRevealTask, this, &ContentView::revealTask);
    connect(m_feed, &LibraryFeed::notesChanged, this, &ContentView::notesChanged);
    connect(m_feed, &LibraryFeed::libraryChanged, this, &ContentView::libraryChanged);
    connect(m_feed, &LibraryFeed::loadingChanged, this, &ContentView::loadingChanged);
    CommandBus &bus = CommandBus::shared();
    connect(&bus, &CommandBus::vellCommand, this, &ContentView::handleCommand);
    connect(&bus, &CommandBus::vellKeyHint, this, &ContentView::showKeyHint);
    connect(&bus, &CommandBus::vellListDelete, this, [this] { m_list->deleteSelection(); });
    connect(&bus, &CommandBus::vellShowSettings, this, [this] {
        if (m_store)
            SettingsWindow::showShared(*m_store);
    });
    connect(&bus, &CommandBus::vellRevealInTree, m_list, &NoteListView::revealInTree);
    connect(&bus, &CommandBus::vellSelectNote, this, [this](const QUuid &id) {
        setSearch(QString());
        openNote(id);
    });
    connect(&bus, &CommandBus::vellNewNoteWithText, this, [this](const QString &text) {
        if (!m_store)
            return;
        QString folder;
        if (m_state.sidebar.isFolder())
            folder = m_state.sidebar.text();
        else
            setSidebar(SidebarItem(SidebarItem::notes));
        setSearch(QString());
        const Note note = m_store->create(text, folder);
        setSelection(note.id());
        raiseFocus(false);
    });
    connect(&bus, &CommandBus::vellRevealTask, this, [this](const QVariantMap &request) {
        const QVariant id = request.value(QStringLiteral("id"));
        const QVariant line = request.value(QStringLiteral("line"));
        if (id.metaType() != QMetaType::fromType<QUuid>() || !line.canConvert<qint64>()
            || line.metaType() == QMetaType::fromType<QString>())
            return;
        const QUuid note = id.toUuid();
        openNote(note);
        // The editor follows at once: a line is shown in the note it belongs to.
        revealTask(note, int(line.toLongLong()));
    });
    connect(&bus, &CommandBus::vellSendIngredients, this, [this](const QVariant &pick) {
        if (!m_store || pick.metaType() != QMetaType::fromType<IngredientPick>())
            return;
        auto *sheet = new SendIngredientsSheet(*m_store, pick.value<IngredientPick>(), window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    connect(&bus, &CommandBus::vellOpenNoteTitled, this, [this](const QString &title) {
        if (!m_store)
            return;
        if (const auto found = m_store->noteTitled(title))
            openNote(found->id());
        else
            newNoteTitled(title);
    });
}

// Focus changes and the settings the columns follow.
void ContentView::connectSettings()
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == Prefs::sort)
            refreshList();
        else if (key == Prefs::fileNames)
            m_list->setShowFileNames(Defaults::standard().boolValue(Prefs::fileNames, true));
        else if (EditorStyle::isStyleKey(key))
            applyTheme(); // the editor's style follows every appearance setting at once
    });
    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &ContentView::applyTheme);
}

void ContentView::connectStore()
{
    if (m_store) {
        m_store->setUndoManager(&m_undo);
        // The menus show the selected note's state; a store change is read once it has settled, and
        // typing (which changes none of it) is read when it pauses.
        connect(m_store, &NoteStore::changedForViews, this, [this] {
            if (!m_store->announcesTyping())
                later([this] { updateMenuState(); });
        });
        connect(m_store, &NoteStore::favoritesChanged, this, [this] { later([this] { updateMenuState(); }); });
        CommandShortcuts::setCatalogue(
            [store = QPointer<NoteStore>(m_store)] { return store ? BarCommand::all(*store) : QList<BarCommand>(); });
    }
}

ContentView::~ContentView()
{
    rememberOpenNote();
    // The editor saves its pending typing as the children are hidden, after this view's members are
    // gone: what the store says then must not reach them, nor the focus that leaves each child as
    // it goes.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_feed)
        disconnect(m_feed, nullptr, this, nullptr);
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    if (m_store && m_store->undoManager() == &m_undo)
        m_store->setUndoManager(nullptr);
}

void ContentView::later(std::function<void()> work, int turns)
{
    // Work that must see a state change settle first waits for whole turns of the event loop.
    if (turns <= 1) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, work = std::move(work), turns]() mutable { later(std::move(work), turns - 1); },
        Qt::QueuedConnection);
}

void ContentView::applyTheme()
{
    m_state.theme = WindowTheme::current();
    m_sidebarView->setTheme(m_state.theme);
    m_list->setTheme(m_state.theme);
    if (m_todos)
        m_todos->setTheme(m_state.theme);
    if (m_todayViews)
        m_todayViews->setTheme(m_state.theme);
    m_editor->setTheme(m_state.theme);
    m_toolbar->setTheme(m_state.theme);
    QPalette pal = m_splitter->palette();
    pal.setColor(QPalette::Window, m_state.theme.separator);
    m_splitter->setPalette(pal);
    m_splitter->setAutoFillBackground(true);
    m_hintToast->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                                              "border-radius: 15px; padding: 8px 14px; }")
                                   .arg(m_state.theme.text.name(QColor::HexArgb),
                                        m_state.theme.listBG.name(QColor::HexArgb),
                                        m_state.theme.separator.name(QColor::HexArgb)));
    m_savingToast->setStyleSheet(m_hintToast->styleSheet());
    m_findBar->setTheme(m_state.theme);
    m_picker->setTheme(m_state.theme);
}

SortOrder ContentView::sortOrder() const
{
    return SortOrder::fromRawValue(Defaults::standard().stringValue(Prefs::sort, PrefDefault::sort))
        .value_or(SortOrder::modified);
}

QList<NoteRow> ContentView::notes() const
{
    return m_feed->filtered(m_state.sidebar, m_state.search, sortOrder(), m_state.scope);
}

QList<QUuid> ContentView::listedIds() const
{
    // Asked of the store's own list: making a row of every note of a large library only to read
    // their ids cost a sidebar click, Enter in the command bar or the next-note key most of a second.
    QList<QUuid> ids;
    if (m_store) {
        const auto &refs = m_store->filteredRefs(m_state.sidebar, m_state.search, sortOrder(), m_state.scope);
        ids.reserve(qsizetype(refs.size()));
        for (const Note *n : refs)
            ids.append(n->id());
        return ids;
    }
    const QList<NoteRow> list = notes();
    ids.reserve(list.size());
    for (const NoteRow &r : list)
        ids.append(r.id);
    return ids;
}

std::optional<QUuid> ContentView::firstListed() const
{
    if (m_store) {
        const auto &refs = m_store->filteredRefs(m_state.sidebar, m_state.search, sortOrder(), m_state.scope);
        return refs.empty() ? std::nullopt : std::optional<QUuid>(refs.front()->id());
    }
    const QList<QUuid> ids = listedIds();
    return ids.isEmpty() ? std::nullopt : std::optional<QUuid>(ids.first());
}

bool ContentView::lists(const QUuid &id) const
{
    // The to-do pane shows the open to-dos of its own notes (its tag's, or every note's), whatever
    // search the note list keeps: judged by the sidebar entry's list instead, a note the pane shows
    // would move the window to its folder, and one it doesn't show would open under To-Dos.
    if (showsTodos()) {
        const auto &refs = m_store->filteredRefs(todoSource(), QString(), SortOrder::modified, m_state.scope);
        return std::any_of(refs.cbegin(), refs.cend(),
                           [&](const Note *n) { return n->id() == id && n->hasOpenTodos(); });
    }
    return listedIds().contains(id);
}

bool ContentView::showsTodos() const
{
    return m_todos && m_state.sidebar.kind() == SidebarItem::todo;
}

SidebarItem ContentView::todoSource() const
{
    return m_state.todoTag ? SidebarItem::makeTag(*m_state.todoTag) : SidebarItem(SidebarItem::notes);
}

void ContentView::refreshList()
{
    // The window's content is made again from its state here; the columns' own lines follow.
    if (TimingFile::isEnabled())
        TimingFile::append(QStringLiteral("  body: content"));
    if (showsTodos()) {
        // Every note of the scope (and to-do tag) that has to-do lines, newest first; a search typed
        // for the note list has no effect here.
        m_todos->setNotes(m_store->filteredRefs(todoSource(), QString(), SortOrder::modified, m_state.scope),
                          m_state.scope, m_state.todoTag);
        m_middle->setCurrentWidget(m_todos);
        return;
    }
    m_middle->setCurrentWidget(m_list);
    // Rows are made as the list draws them: a search can list every note.
    // Typing lists the search's full answer once the index has ranked it, or its name matches
    // when that takes longer; the list asks again for the rest.
    const bool atOnce = m_list->listsAtOnce(m_state.search);
    if (atOnce && m_list->ranksAhead(m_state.search))
        return;
    const NoteRowList list = atOnce ? m_feed->listedAtOnce(m_state.sidebar, m_state.search, sortOrder(), m_state.scope)
                                    : m_feed->listed(m_state.sidebar, m_state.search, sortOrder(), m_state.scope);
    m_list->setHeaderContext(m_state.scope, !m_state.nav.back().isEmpty(), !m_state.nav.forward().isEmpty());
    m_list->setNotes(list, m_state.sidebar, m_state.search, sortOrder().rawValue());
    m_list->setSelection(m_state.selection);
    m_list->setMarked(m_state.marked);
}

void ContentView::refreshEditor()
{
    const auto id = editorNote();
    m_sidebarView->setOpenNoteID(id);
    const auto shown = id ? m_feed->note(*id) : std::nullopt;
    m_toolbar->setNote(shown ? id : std::nullopt);
    m_pinnedViews->setNote(shown ? id : std::nullopt, shown && shown->locked, m_state.theme);
    if (!shown) {
        m_editor->showEmpty();
        m_findBar->dismiss();
        return;
    }
    m_editor->showNote(id, m_feed->text(*id));
    if (m_pendingReveal && m_pendingReveal->id == *id) {
        if (EditorView *editor = m_editor->pane()->editor())
            editor->revealLine(m_pendingReveal->line);
        m_pendingReveal.reset();
    }
}

void ContentView::showTodo(const QUuid &id, int line, bool focusEditor)
{
    // A note the library doesn't hold (gone since the pane was filled) is not selected.
    if (!m_feed->note(id))
        return;
    m_pendingReveal = PendingReveal{id, line};
    if (m_state.selection == id && m_state.editorNote == id) {
        // The note is shown already: only the line moves.
        if (EditorView *editor = m_editor->pane()->editor())
            editor->revealLine(line);
        m_pendingReveal.reset();
    } else {
        setSelection(id);
    }
    // A load held back while stepping through the list happens now, and reveals the line.
    if (focusEditor)
        raiseFocus(false);
}

void ContentView::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    SwipeMonitor::shared().setMainWindow(window());
    SwipeMonitor::shared().start(
        [](bool reveal) { sendCommand(reveal ? QStringLiteral("swipeReveal") : QStringLiteral("swipeHide")); });
    if (m_feed->isFolderLibrary() && m_state.sidebar == SidebarItem(SidebarItem::notes))
        setSidebar(SidebarItem::makeFolder(QString()));
    if (!m_state.selection) {
        const auto restored = restoreLastOpenNote();
        setSelection(restored ? restored : firstListed());
    }
    setListFocus(ListFocus::list);
    applyListFocus();
    updateMenuState();
    openDictionaryAside();
    warmUpWhenListed();
}

void ContentView::whenListShown(std::function<void()> work, int fallbackMs)
{
    struct Once : QObject
    {
        std::function<void()> work;
        QTimer fallback;
        void run()
        {
            if (!work)
                return;
            const std::function<void()> todo = std::exchange(work, {});
            deleteLater();
            todo();
        }
    };
    auto *once = new Once;
    once->setParent(this);
    once->work = std::move(work);
    once->fallback.setSingleShot(true);
    connect(&once->fallback, &QTimer::timeout, once, &Once::run);
    once->fallback.start(fallbackMs);
    auto *after = new AfterPaint(
        m_list->listView()->viewport(), [once] { once->run(); }, fallbackMs);
    after->setParent(once);
    // The paint that counts shows rows, or the library's end of loading with none.
    const auto ready = [this] {
        return !m_list->rows().isEmpty() || !m_feed->isLoading();
    };
    if (ready()) {
        after->request();
        return;
    }
    const auto check = [after, ready] {
        if (ready())
            after->request();
    };
    connect(m_feed, &LibraryFeed::notesChanged, once, check);
    connect(m_feed, &LibraryFeed::loadingChanged, once, check);
}

void ContentView::warmUpWhenListed()
{
    // The warm-up waits until the first list has been drawn, so it never holds it back, and then
    // goes on in steps too short for a click to notice. It doesn't wait for the rest of the library
    // while its first notes are listed: the first note shown, by a click on To-Dos as much as on a
    // note, would otherwise pay for it, and a user clicks within a second of seeing the list. A list
    // drawn before this asks waits for no other paint: the short fallback starts it.
    whenListShown(
        [this] {
            QTimer::singleShot(0, this,
                               [] { EditorView::warmUp(EditorStyle::fromPreferences(WindowTheme::systemScheme())); });
        },
        150);
}

void ContentView::openDictionaryAside()
{
    // Reading the dictionary takes a while and needs no widget: another thread does it, and the
    // first paint of a note (the warm-up's or the user's) finds it read. The application folder's
    // one-time move of earlier settings stays on this thread.
    (void)AppSupport::directory();
    SpellChecker::loadAside();
}

// ---- Focus ----

void ContentView::setListFocus(ListFocus focus)
{
    const bool changed = m_state.listFocus != focus;
    m_state.listFocus = focus;
    KeyRouter::setCurrent(focus);
    if (changed)
        TimingFile::markInteraction(QStringLiteral("focus ") + describe(focus));
}

void ContentView::applyListFocus()
{
    m_applyingFocus = true;
    if (m_state.listFocus == ListFocus::sidebar)
        m_sidebarView->listView()->setFocus(Qt::OtherFocusReason);
    else if (showsTodos() && m_state.listFocus == ListFocus::list)
        m_todos->focusList();
    else if (m_state.listFocus == ListFocus::search)
        m_list->header()->searchField()->setFocus(Qt::OtherFocusReason);
    else if (m_state.listFocus == ListFocus::list)
        m_list->listView()->setFocus(Qt::OtherFocusReason);
    m_applyingFocus = false;
}

void ContentView::focusChanged(QWidget *now)
{
    if (!now || now->window() != window())
        return;
    if (inside(now, m_sidebarView))
        setListFocus(ListFocus::sidebar);
    else if (now == m_list->header()->searchField())
        setListFocus(ListFocus::search);
    else if (inside(now, m_middle))
        setListFocus(ListFocus::list);
    else
        setListFocus(ListFocus::none);
}

void ContentView::raiseFocus(bool caretAtTitle)
{
    ++m_state.focusToken;
    // A switch held back while stepping through the list happens now: the keyboard goes to the
    // note that is selected.
    if (m_editorWork.isActive() || m_state.editorNote != m_state.selection) {
        m_editorWork.stop();
        m_state.editorNote = m_state.selection;
        refreshEditor();
    }
    m_editor->pane()->focusEditor(caretAtTitle);
}

// ---- Reactions ----

void ContentView::setSearch(const QString &text)
{
    if (m_state.search == text)
        return;
    m_state.search = text;
    TimingFile::markInteraction(QStringLiteral("search '") + text + QLatin1Char('\''));
    refreshList();
}

void ContentView::setMarked(const QSet<QUuid> &marked)
{
    m_state.marked = marked;
    m_list->setMarked(marked);
}

void ContentView::setSidebar(const SidebarItem &item)
{
    const SidebarItem old = m_state.sidebar;
    // Choosing To-Dos again drops the tag it was narrowed to.
    if (item.kind() == SidebarItem::todo && old.kind() == SidebarItem::todo && m_state.todoTag) {
        m_state.todoTag.reset();
        refreshList();
        return;
    }
    m_state.sidebar = item;
    if (old != item)
        sidebarChanged(old, item);
    else
        refreshList();
}

void ContentView::setTagShowsTodos(const QString &tag, bool on)
{
    QStringList list = tagsShowingTodos();
    const QString wanted = tag.normalized(QString::NormalizationForm_C);
    list.removeIf([&](const QString &t) { return t.normalized(QString::NormalizationForm_C) == wanted; });
    if (on)
        list << tag;
    Defaults::standard().setStringList(kTagShowsTodos, list);
}

void ContentView::sidebarChanged(const SidebarItem &old, const SidebarItem &now)
{
    TimingFile::markInteraction(QStringLiteral("sidebar ") + describe(now));
    if (now.kind() == SidebarItem::todo) {
        Coach::shared().event(QStringLiteral("section:todo"));
        if (old.isTag()) {
            m_state.todoTag = old.text();
            setTagShowsTodos(old.text(), true);
        } else {
            m_state.todoTag.reset();
            // The to-dos of the folder the open note lives in.
            const auto id = editorNote();
            const auto note = id && m_feed->isFolderLibrary() ? m_feed->note(*id) : std::nullopt;
            if (note && !note->filePath.isEmpty()) {
                const QString f = note->folderPath;
                if (!m_state.scope || *m_state.scope == f || f.startsWith(*m_state.scope + u'/'))
                    m_state.scope = f.isEmpty() ? std::nullopt : std::optional<QString>(f);
            }
        }
    }
    if (now.isTag()) {
        if (old.kind() == SidebarItem::todo && m_state.todoTag == now.text()) {
            setTagShowsTodos(now.text(), false);
        } else if (tagsShowingTodos().contains(now.text())) {
            setSidebar(SidebarItem(SidebarItem::todo));
            return;
        }
    }
    setMarked({});
    switch (now.kind()) {
    case SidebarItem::folder:
        m_state.scope = now.text().isEmpty() ? std::nullopt : std::optional<QString>(now.text());
        break;
    case SidebarItem::notes:
    case SidebarItem::archive:
    case SidebarItem::trash: m_state.scope.reset(); break;
    default: break;
    }
    m_sidebarView->setSelection(now);
    // The to-dos first: the sidebar's counts for a new scope are read over every note and would
    // hold the list back; they follow once it is drawn.
    if (showsTodos())
        m_sidebarScopeAfterTodos->request();
    else
        m_sidebarView->setScope(m_state.scope);
    refreshList();
    schedulePlaceVisit();
    // A selection whose note still exists stays selected, even when the new list doesn't show it.
    if (!m_state.selection || !m_feed->note(*m_state.selection))
        setSelection(firstListed());
}

void ContentView::setSelection(const std::optional<QUuid> &id)
{
    if (m_state.selection == id) {
        m_list->setSelection(id);
        return;
    }
    const auto old = m_state.selection;
    m_state.selection = id;
    m_list->setSelection(id);
    leavingNote(old);
    selectionChanged(id);
    updateMenuState();
}

void ContentView::leavingNote(const std::optional<QUuid> &old)
{
    m_state.showInfo = m_state.showChanges = false;
    if (!old || !m_store || !m_store->createdThisSession().contains(*old))
        return;
    // Judged on the text the store holds now, typing included; a note another window shows stays.
    m_store->flushTyping();
    const auto note = m_store->note(*old);
    if (!note || note->trashed() || !note->isEffectivelyEmpty())
        return;
    const int shownHere = m_editor->noteID() == old ? 1 : 0;
    if (m_store->residentBodies().holds(*old) > shownHere)
        return;
    m_store->deletePermanently(*old);
}

void ContentView::revealTask(const QUuid &id, int line)
{
    showTodo(id, line, false);
    // Straight into the editor, even mid-way through stepping the list.
    if (m_pendingReveal) {
        m_editorWork.stop();
        m_state.editorNote = m_state.selection;
        refreshEditor();
    }
}

void ContentView::selectionChanged(const std::optional<QUuid> &now)
{
    TimingFile::markInteraction(QStringLiteral("selection"));
    if (now) {
        if (const auto note = m_feed->note(*now)) {
            m_noteToRemember = note->filePath.isEmpty() ? note->idString() : note->filePath;
            m_rememberNote.start();
        }
    }
    schedulePlaceVisit();
    m_editorWork.stop();
    const qint64 t = nowMs();
    const double stepAge = (t - m_lastKeyStep) / 1000.0;
    const double stepGap = (m_lastKeyStep - m_previousKeyStep) / 1000.0;
    if (m_lastKeyStep != 0 && m_previousKeyStep != 0 && stepAge < 0.1 && stepGap < 0.6) {
        // Stepping fast through the list: the editor loads only where the user stops.
        m_editorWork.start();
        return;
    }
    m_state.editorNote = now;
    refreshEditor();
}

void ContentView::rememberOpenNote()
{
    m_rememberNote.stop();
    if (const auto value = std::exchange(m_noteToRemember, std::nullopt))
        Defaults::standard().setString(QStringLiteral("lastOpenNote"), *value);
}

void ContentView::keyStep()
{
    m_previousKeyStep = m_lastKeyStep;
    m_lastKeyStep = nowMs();
}

std::optional<QUuid> ContentView::restoreLastOpenNote() const
{
    const QString stored = m_noteToRemember.value_or(Defaults::standard().stringValue(QStringLiteral("lastOpenNote")));
    if (stored.isEmpty())
        return std::nullopt;
    const QUuid id = QUuid::fromString(stored);
    if (!id.isNull() && m_feed->note(id))
        return id;
    return m_feed->liveNoteWithFile(stored);
}

void ContentView::notesChanged()
{
    // Reading the lists settles the typed text, a pass over the whole note, and lists again: on the
    // key that ended the hold, that would keep the key from the screen.
    if (m_store && m_store->announcesTyping()) {
        m_typedNotes.start();
        return;
    }
    // Any other change is followed at once, with whatever typing held back.
    const bool typed = m_typedNotes.isActive();
    m_typedNotes.stop();
    followNotes();
    if (typed)
        updateMenuState();
}

void ContentView::followNotes()
{
    // The list first: the sidebar's counts and tags are read over every note, and waiting for
    // them would keep the list blank (at a launch, all of them are new).
    refreshList();
    if (!m_list->rows().isEmpty())
        m_list->setLoading(false);
    m_sidebarAfterList->request();
    if (m_state.selection) {
        const auto note = m_feed->note(*m_state.selection);
        if (!note) {
            setSelection(firstListed());
        } else if (note->trashed != (m_state.sidebar == SidebarItem(SidebarItem::trash))
                   || (!note->trashed && note->archived != (m_state.sidebar == SidebarItem(SidebarItem::archive)))) {
            setSelection(firstListed());
        }
    }
    refreshEditor();
}

void ContentView::holdHistory()
{
    // The change about to happen is no new place: recording stays off for two turns, until the
    // place visits it schedules have run.
    m_state.navigatingHistory = true;
    ++m_historyHolds;
    later(
        [this] {
            if (--m_historyHolds == 0)
                m_state.navigatingHistory = false;
        },
        2);
}

void ContentView::libraryChanged()
{
    m_state.nav = PlaceHistory();
    m_state.scope.reset();
    const SidebarItem root
        = m_feed->isFolderLibrary() ? SidebarItem::makeFolder(QString()) : SidebarItem(SidebarItem::notes);
    m_state.marked.clear();
    m_sidebarView->reload();
    if (m_state.sidebar != root) {
        holdHistory();
        setSidebar(root);
    } else {
        m_sidebarView->setScope(m_state.scope);
        m_sidebarView->setSelection(root);
    }
    m_state.search.clear();
    refreshList();
    if (openPendingFile())
        return;
    // A folder still being read has the note later: the end of loading selects it.
    if (m_store && !m_store->isLoading())
        m_state.pendingFilePath.reset();
    setSelection(firstListed());
}

bool ContentView::openPendingFile()
{
    if (!m_state.pendingFilePath || !m_store)
        return false;
    const QString path = *m_state.pendingFilePath;
    for (const Note &n : m_store->notes())
        if (n.fileURL() && *n.fileURL() == path) {
            m_state.pendingFilePath.reset();
            setSidebar(SidebarItem::makeFolder(n.folderPath()));
            setSelection(n.id());
            return true;
        }
    return false;
}

void ContentView::loadingChanged(bool loading)
{
    // "Opening folder…" shows only for a read the user waits on: a launch snapshot is listed
    // well before the pause, and the message would only flash over its list.
    if (loading) {
        if (!m_loadingNotice.isActive())
            m_loadingNotice.start();
    } else {
        m_loadingNotice.stop();
        m_list->setLoading(false);
    }
    // A file favourite outside the library: its folder opened, and now its note is there.
    if (!loading && openPendingFile())
        return;
    if (!loading && !m_state.selection && m_appeared) {
        const auto restored = restoreLastOpenNote();
        setSelection(restored ? restored : firstListed());
    }
}

void ContentView::updateMenuState()
{
    if (!m_store)
        return;
    MenuModel::SelectedNote state;
    if (m_state.selection)
        if (const auto note = m_store->note(*m_state.selection)) {
            state.exists = true;
            state.pinned = note->pinned();
            state.archived = note->archived();
            state.trashed = note->trashed();
            state.locked = note->isLocked();
            state.favorite = m_store->favoriteKeys().contains(m_store->favoriteKeys().key(*note));
            state.hasFile = note->fileURL().has_value();
            state.article = Article::canRead(*note);
            state.shared = NoteActivity::hasChanges(*note);
        }
    if (m_store->menu().note() != state)
        m_store->menu().setNote(state);
}

void ContentView::showKeyHint(const QVariant &text)
{
    m_state.keyHint
        = text.metaType() == QMetaType::fromType<QString>() ? std::optional<QString>(text.toString()) : std::nullopt;
    if (m_state.keyHint) {
        m_hintToast->setText(*m_state.keyHint);
        m_hintToast->adjustSize();
        placeOverlays();
        m_hintToast->show();
        m_hintToast->raise();
    } else {
        m_hintToast->hide();
    }
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ContentView::placeOverlays()
{
    const auto bottomCentre = [this](QWidget *w, int margin) {
        w->adjustSize();
        w->move((width() - w->width()) / 2, height() - w->height() - margin);
    };
    bottomCentre(m_hintToast, 18);
    bottomCentre(m_savingToast, 24);
    m_picker->place();
    const QRect editor(m_editor->mapTo(this, QPoint()), m_editor->size());
    m_findBar->place(editor);
}

// ---- Columns ----

void ContentView::setColumns(Columns columns)
{
    if (m_state.columns == columns)
        return;
    m_state.columns = columns;
    applyColumns();
}

void ContentView::applyColumns()
{
    m_sidebarView->setVisible(m_state.columns == Columns::all || m_state.columns == Columns::automatic);
    // The middle column as a whole: the to-do pane stands there in place of the list.
    m_middle->setVisible(m_state.columns != Columns::detailOnly);
    placeOverlays();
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
    // Hidden columns report no width; the widths kept are those of the full layout.
    if (sizes.size() < 2 || m_state.columns != Columns::all)
        return;
    Defaults::standard().setValue(columnWidthsKey(), QJsonArray{sizes.at(0), sizes.at(1)});
}
