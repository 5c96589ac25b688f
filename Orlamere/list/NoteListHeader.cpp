/*
 * Shows the strip above the note list: history buttons, title, sort and new-note buttons, scope
 * line and search field. State comes in through setInputs, which stores it in m_in and calls
 * refresh to bring the widgets in line with it, the feed and the theme. Most user actions go out
 * as text commands, with the search field using signals and the sort menu writing a preference.
 * The title doubles as a folder menu and a rename field; m_renaming holds a value exactly while a
 * rename is under way, and the event filter sorts out the clicks and keys.
 */
#include "list/NoteListHeader.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/CommandBus.h"
#include "base/CountsReveal.h"
#include "list/PermanentDelete.h"
#include "notes/SortOrder.h"
#include "platform/Defaults.h"
#include "platform/Mnemonics.h"
#include "theme/Prefs.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {
// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text: "Work/Plans" gives
// "Plans" and "Work" stays "Work".
QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Only exactly 1 takes the singular: "0 notes", "1 note", "2 notes".
QString counted(int n, const QString &word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : QStringLiteral("s"));
}

QToolButton *iconButton(QWidget *parent, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

NoteListHeader::NoteListHeader(LibraryFeed *feed, QWidget *parent) : QWidget(parent), m_feed(feed)
{
    setObjectName(QStringLiteral("noteListHeader"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 4, 20, 6);
    outer->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    outer->addLayout(row);

    auto *history = new QHBoxLayout;
    history->setSpacing(2);
    m_back = iconButton(this, QStringLiteral("Back"));
    m_back->setFixedSize(18, 22);
    m_forward = iconButton(this, QStringLiteral("Forward"));
    m_forward->setFixedSize(18, 22);
    connect(m_back, &QToolButton::clicked, this, [] { sendCommand(QStringLiteral("locBack")); });
    connect(m_forward, &QToolButton::clicked, this, [] { sendCommand(QStringLiteral("locForward")); });
    history->addWidget(m_back);
    history->addWidget(m_forward);
    row->addLayout(history);

    m_titleStack = new QStackedWidget(this);
    m_titleRow = new QWidget(m_titleStack);
    m_titleRow->setObjectName(QStringLiteral("listTitle"));
    m_titleRow->setCursor(Qt::PointingHandCursor);
    auto *titleLayout = new QHBoxLayout(m_titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(4);
    m_titleText = new QLabel(m_titleRow);
    m_titleText->setFont(uiFont(16, QFont::Bold));
    m_titleText->setTextFormat(Qt::PlainText);
    m_titleText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Not added to the layout below: elideTitle places it by hand, right after the shortened text.
    m_chevron = new QLabel(m_titleRow);
    m_chevron->setFixedSize(10, 10);
    titleLayout->addWidget(m_titleText, 0);
    titleLayout->addStretch(1);
    m_titleRow->installEventFilter(this);
    // Delays the menu of a single click so that a double click can still cancel it.
    m_titleClick = new QTimer(this);
    m_titleClick->setSingleShot(true);
    connect(m_titleClick, &QTimer::timeout, this, &NoteListHeader::popEnclosingMenu);
    m_rename = new QLineEdit(m_titleStack);
    m_rename->setObjectName(QStringLiteral("folderRename"));
    m_rename->setPlaceholderText(QStringLiteral("Folder name"));
    m_rename->setFont(uiFont(16, QFont::Bold));
    m_rename->setFrame(false);
    m_rename->installEventFilter(this);
    connect(m_rename, &QLineEdit::returnPressed, this, &NoteListHeader::commitRename);
    // textEdited reports typing only, so the setText in beginRename doesn't come through here. The
    // check keeps a late edit from starting a rename again.
    connect(m_rename, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (m_renaming)
            m_renaming = t;
    });
    m_titleStack->addWidget(m_titleRow);
    m_titleStack->addWidget(m_rename);
    m_titleStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_titleStack->setFixedHeight(30);
    row->addWidget(m_titleStack, 1);

    m_sort = iconButton(this, QStringLiteral("Sort"));
    m_sort->setObjectName(QStringLiteral("sortMenu"));
    m_sort->setPopupMode(QToolButton::InstantPopup);
    m_sort->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_sortMenu = new QMenu(m_sort);
    m_sortMenu->addSection(QStringLiteral("Sort By"));
    auto *group = new QActionGroup(m_sortMenu);
    for (const SortOrder &order : SortOrder::allCases()) {
        QAction *a = m_sortMenu->addAction(order.label());
        a->setCheckable(true);
        a->setData(order.rawValue());
        group->addAction(a);
        // Only the preference is written here; the check marks are set in refresh from the sort
        // order that setInputs delivers.
        connect(a, &QAction::triggered, this,
                [raw = order.rawValue()] { Defaults::standard().setString(Prefs::sort, raw); });
    }
    m_sort->setMenu(m_sortMenu);
    row->addWidget(m_sort);

    m_new = iconButton(this, QString());
    m_new->setObjectName(QStringLiteral("newNote"));
    connect(m_new, &QToolButton::clicked, this, [] { sendCommand(QStringLiteral("new")); });
    m_newMenu = new QMenu(m_new);
    connect(m_newMenu->addAction(QStringLiteral("New Note")), &QAction::triggered, this,
            [] { sendCommand(QStringLiteral("new")); });
    connect(m_newMenu->addAction(QStringLiteral("New Folder…")), &QAction::triggered, this,
            [] { sendCommand(QStringLiteral("newFolder")); });
    m_new->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    row->addWidget(m_new);
    m_emptyTrash = iconButton(this, QStringLiteral("Empty Trash"));
    m_emptyTrash->setObjectName(QStringLiteral("emptyTrash"));
    connect(m_emptyTrash, &QToolButton::clicked, this, &NoteListHeader::emptyTrash);
    row->addWidget(m_emptyTrash);

    // The scope line hangs under the title, in the strip's bottom padding.
    auto *scopeRow = new QHBoxLayout;
    scopeRow->setContentsMargins(48, 0, 0, 0);
    scopeRow->setSpacing(4);
    m_scopeLine = new QLabel(this);
    m_scopeLine->setObjectName(QStringLiteral("scopeLine"));
    m_scopeLine->setFont(uiFont(11));
    m_scopeLine->setTextFormat(Qt::PlainText);
    m_scopeLine->setFixedHeight(16);
    m_clearScope = iconButton(this, QStringLiteral("Show notes from everywhere"));
    m_clearScope->setFixedSize(16, 16);
    connect(m_clearScope, &QToolButton::clicked, this, [] { sendCommand(QStringLiteral("clearScope")); });
    scopeRow->addWidget(m_scopeLine);
    scopeRow->addWidget(m_clearScope);
    scopeRow->addStretch(1);
    outer->addLayout(scopeRow);
    outer->addSpacing(4);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("listSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setFont(uiFont(13));
    m_search->setAccessibleName(QStringLiteral("Search notes"));
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_search->installEventFilter(this);
    // textChanged, unlike textEdited, also fires for the clear() that Escape triggers, so clearing
    // is reported as well. Text equal to the current input is not sent back.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text != m_in.search)
            emit searchEdited(text);
    });
    outer->addWidget(m_search);

    connect(&CountsReveal::shared(), &CountsReveal::showsChanged, this, &NoteListHeader::refresh);
    setTheme(WindowTheme::current());
    refresh();
}

void NoteListHeader::setInputs(const Inputs &inputs)
{
    // Compared before m_in is replaced, as the old selection is gone afterwards.
    const bool sidebarChanged = inputs.sidebar != m_in.sidebar;
    m_in = inputs;
    // commitRename takes the folder from m_in at the moment it runs. A rename left open across a
    // change of selection would apply the typed name to the newly selected folder.
    if (sidebarChanged && m_renaming)
        cancelRename();
    // Setting equal text would still move the cursor to the end while the user types, so the field
    // is touched only when it differs.
    if (m_search->text() != m_in.search) {
        const QSignalBlocker block(m_search);
        m_search->setText(m_in.search);
    }
    refresh();
}

void NoteListHeader::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    applyColours();
    // Needed after the colours, because the icon of the new-note button is made in refresh.
    refresh();
}

void NoteListHeader::applyColours()
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_theme.listMuted);
    pal.setColor(QPalette::ButtonText, m_theme.listText);
    pal.setColor(QPalette::Text, m_theme.listText);
    pal.setColor(QPalette::Base, m_theme.listBG);
    pal.setColor(QPalette::PlaceholderText, m_theme.listMuted);
    setPalette(pal);
    // The title gets the full text colour, while other labels that use the header's palette, such
    // as the scope line, stay muted.
    QPalette title = pal;
    title.setColor(QPalette::WindowText, m_theme.listText);
    m_titleText->setPalette(title);
    m_search->setStyleSheet(QStringLiteral("QLineEdit#listSearch { background: %1; color: %2; border: 1px solid %3;"
                                           " border-radius: 7px; padding: 4px 6px; }")
                                .arg(WindowTheme::faded(m_theme.listMuted, 0.12).name(QColor::HexArgb),
                                     m_theme.listText.name(QColor::HexArgb),
                                     WindowTheme::faded(m_theme.listMuted, 0.25).name(QColor::HexArgb)));
    m_searchIcon->setIcon(Icons::icon(QStringLiteral("magnifyingglass"), m_theme.listMuted, 14));
    const int s = 14;
    m_back->setIcon(Icons::icon(QStringLiteral("chevron.left"), m_theme.listMuted, s));
    m_forward->setIcon(Icons::icon(QStringLiteral("chevron.right"), m_theme.listMuted, s));
    m_chevron->setPixmap(Icons::pixmap(QStringLiteral("chevron.down"), m_theme.listMuted, 10, devicePixelRatioF()));
    m_sort->setIcon(Icons::icon(QStringLiteral("arrow.up.arrow.down"), m_theme.listMuted, 16));
    m_emptyTrash->setIcon(Icons::icon(QStringLiteral("trash.slash"), m_theme.listMuted, 16));
    m_clearScope->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), m_theme.listMuted, 12));
}

// The folder whose direct contents are listed. The library's root counts and gives an empty
// string, which differs from no value; a search in progress gives no value.
std::optional<QString> NoteListHeader::listFolder() const
{
    if (m_in.sidebar.isFolder() && m_feed->isFolderLibrary() && m_in.search.isEmpty())
        return m_in.sidebar.text();
    return std::nullopt;
}

// The folder that can be renamed. Unlike listFolder it leaves out the root, which has an empty
// path, and it doesn't depend on the search.
std::optional<QString> NoteListHeader::currentFolderPath() const
{
    if (m_feed->isFolderLibrary() && m_in.sidebar.isFolder() && !m_in.sidebar.text().isEmpty())
        return m_in.sidebar.text();
    return std::nullopt;
}

QString NoteListHeader::libraryName() const
{
    switch (m_feed->libraryKind()) {
    case LibraryFeed::Kind::folder: return QFileInfo(m_feed->libraryFolder()).fileName();
    case LibraryFeed::Kind::synced: return QStringLiteral("Synced Notes");
    case LibraryFeed::Kind::builtIn: break;
    }
    return QStringLiteral("On This Computer");
}

QString NoteListHeader::listTitle() const
{
    const SidebarItem &s = m_in.sidebar;
    if (s.isFolder())
        return s.text().isEmpty() ? libraryName() : lastComponent(s.text());
    if (s.isTag())
        return u'#' + s.text();
    return s.title();
}

// Pairs of title and path, from the nearest parent outwards. For "A/B/C" these are "B" with "A/B",
// "A" with "A", then the library's name with an empty path. A top-level folder has just the
// library, and the root itself or a selection that isn't a folder has none.
QList<QPair<QString, QString>> NoteListHeader::enclosingFolders() const
{
    QList<QPair<QString, QString>> out;
    if (!m_in.sidebar.isFolder() || m_in.sidebar.text().isEmpty())
        return out;
    QString path = m_in.sidebar.text();
    // With no slash left lastIndexOf is -1; qMax turns that into 0, so the path becomes empty and
    // the loop ends. A negative length would make left() return the whole path, and the loop would
    // never stop.
    path = path.left(qMax(0, int(path.lastIndexOf(u'/'))));
    while (!path.isEmpty()) {
        out.append({lastComponent(path), path});
        path = path.left(qMax(0, int(path.lastIndexOf(u'/'))));
    }
    out.append({libraryName(), QString()});
    return out;
}

QString NoteListHeader::revealedCountText() const
{
    QString text = counted(m_in.noteCount, QStringLiteral("note"));
    // Subfolders are counted only while a folder is listed without a search, for example "12 notes
    // · 1 folder".
    if (const auto folder = listFolder()) {
        const int m = int(m_feed->subfolders(*folder).size());
        if (m > 0)
            text += QStringLiteral(" \u00B7 ") + counted(m, QStringLiteral("folder"));
    }
    return text;
}

QString NoteListHeader::scopeText() const
{
    // Nothing to say when the list already is a folder's own contents. Once a search is typed in
    // that folder, listFolder is empty and the scope can appear, as in "in Plans".
    if (!m_in.scope || listFolder() || m_in.sidebar.kind() == SidebarItem::notes)
        return {};
    return QStringLiteral("in ") + lastComponent(*m_in.scope);
}

int NoteListHeader::trashCount() const
{
    return m_feed->count(SidebarItem(SidebarItem::trash), std::nullopt);
}

// Recomputes all of the strip's changing parts rather than tracking what changed, so it can be
// called at any time and repeatedly.
void NoteListHeader::refresh()
{
    const bool trash = m_in.sidebar.kind() == SidebarItem::trash;
    m_back->setEnabled(m_in.canGoBack);
    m_forward->setEnabled(m_in.canGoForward);

    const auto enclosing = enclosingFolders();
    const bool chevron = !enclosing.isEmpty();
    m_chevron->setVisible(chevron);
    if (chevron && currentFolderPath())
        m_titleRow->setToolTip(QStringLiteral("Go to an enclosing folder (Ctrl+Up) \u00B7 double-click to rename"));
    else if (chevron)
        m_titleRow->setToolTip(QStringLiteral("Go to an enclosing folder (Ctrl+Up)"));
    else
        m_titleRow->setToolTip(QString());
    m_titleRow->setCursor(chevron ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Chosen from m_renaming, so a refresh that arrives in the middle of a rename leaves the field
    // open.
    m_titleStack->setCurrentWidget(m_renaming ? static_cast<QWidget *>(m_rename) : m_titleRow);

    QStringList scopeParts;
    const bool reveal = CountsReveal::shared().shows();
    if (reveal)
        scopeParts << revealedCountText();
    const QString scope = scopeText();
    // The dot separates the scope from the count and is left out when the scope stands alone: "12
    // notes · in Plans", or just "in Plans".
    if (!scope.isEmpty())
        scopeParts << (reveal ? QStringLiteral("\u00B7 ") + scope : scope);
    m_scopeLine->setText(scopeParts.join(u' '));
    m_clearScope->setVisible(!scope.isEmpty());

    m_sort->setVisible(true);
    // The "Sort By" heading is an action as well, but not a checkable one, and is passed over.
    for (QAction *a : m_sortMenu->actions())
        if (a->isCheckable())
            a->setChecked(a->data().toString() == m_in.sortRaw);

    m_emptyTrash->setVisible(trash);
    m_emptyTrash->setEnabled(trash && trashCount() > 0);
    m_new->setVisible(!trash);
    if (m_feed->isFolderLibrary()) {
        m_new->setIcon(Icons::icon(QStringLiteral("plus"), m_theme.listMuted, 16));
        m_new->setToolTip(QStringLiteral("New Note (Ctrl+N) \u00B7 hold for New Folder (Ctrl+Shift+N)"));
        // With the delayed popup a short click still sends "new", and holding the button opens the
        // menu.
        m_new->setMenu(m_newMenu);
        m_new->setPopupMode(QToolButton::DelayedPopup);
    } else {
        // The built-in library has no folders: a plain button, no menu to hold for.
        m_new->setIcon(Icons::icon(QStringLiteral("square.and.pencil"), m_theme.listMuted, 16));
        m_new->setToolTip(QStringLiteral("New Note (Ctrl+N)"));
        m_new->setMenu(nullptr);
    }
    elideTitle();
}

// Must run again whenever the width, the title or the chevron's presence changes, which is why
// both refresh and resizeEvent end with it.
void NoteListHeader::elideTitle()
{
    // One line, shortened in the middle so both ends of a long folder name stay readable.
    const int room = m_titleStack->width() - (enclosingFolders().isEmpty() ? 4 : 18);
    const QString title = listTitle();
    const QString shown = room > 40 ? m_titleText->fontMetrics().elidedText(title, Qt::ElideMiddle, room) : title;
    m_titleText->setText(shown);
    const int textWidth = m_titleText->fontMetrics().horizontalAdvance(shown) + 2;
    m_titleText->setFixedWidth(textWidth);
    // The chevron follows the text, 4 points after it.
    m_chevron->move(textWidth + 4, (m_titleStack->height() - m_chevron->height()) / 2 + 1);
    // Screen readers get the whole title even when the visible one is shortened.
    m_titleText->setAccessibleName(title);
}

void NoteListHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideTitle();
}

// Does nothing for the root, tags and other selections without a folder path, so a double click on
// those titles is harmless to the title's state.
void NoteListHeader::beginRename()
{
    const auto path = currentFolderPath();
    if (!path)
        return;
    // Set before the field is shown, so that edits and refreshes from here on see a rename in
    // progress. The field holds the last component alone: "Plans" for "Work/Plans".
    m_renaming = lastComponent(*path);
    m_rename->setText(*m_renaming);
    m_titleStack->setCurrentWidget(m_rename);
    m_rename->setFocus(Qt::MouseFocusReason);
    m_rename->selectAll();
}

bool NoteListHeader::isRenaming() const
{
    return m_renaming.has_value();
}

// Return and the loss of focus can both lead here for one rename. The first call clears m_renaming
// and any later one returns early, so the command is sent once.
void NoteListHeader::commitRename()
{
    const auto path = currentFolderPath();
    if (!m_renaming)
        return;
    const QString name = m_rename->text();
    // Cleared before the stack switches: hiding the field takes its focus away, and the event
    // filter would otherwise schedule another commit.
    m_renaming.reset();
    m_titleStack->setCurrentWidget(m_titleRow);
    // The line break separates the path from the new name, as in "renameFolderTo:Work/Plans", a
    // line break, then "Ideas". The name is passed on as typed, even if it is empty or unchanged.
    if (path)
        sendCommand(QStringLiteral("renameFolderTo:") + *path + u'\n' + name);
}

void NoteListHeader::cancelRename()
{
    // Cleared first, as in commitRename, so the focus the field loses while being hidden doesn't
    // commit the discarded text.
    m_renaming.reset();
    m_titleStack->setCurrentWidget(m_titleRow);
}

void NoteListHeader::emptyTrash()
{
    // The question and the deletion count the same notes: all of the Trash, whatever is typed.
    const int count = trashCount();
    if (count < 1)
        return;
    if (PermanentDelete::confirmEmptyTrash(count, window()))
        m_feed->emptyTrash();
}

QMenu *NoteListHeader::buildEnclosingMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    // popup() returns at once and no pointer to the menu is kept, so the menu has to delete itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto &[title, path] : enclosingFolders()) {
        QAction *a = menu->addAction(
            Icons::icon(path.isEmpty() ? QStringLiteral("folder.fill") : QStringLiteral("folder"), m_theme.listMuted),
            Mnemonics::literal(title));
        a->setData(path);
        // The path is copied into the lambda, because the list it comes from is gone by the time
        // an entry is chosen. The library's entry has an empty path and sends "openFolder:" with
        // nothing after it.
        connect(a, &QAction::triggered, menu, [p = path] { sendCommand(QStringLiteral("openFolder:") + p); });
    }
    return menu;
}

void NoteListHeader::popEnclosingMenu()
{
    // Asked when the timer fires, not at the click: the selection may have changed in between.
    if (enclosingFolders().isEmpty())
        return;
    buildEnclosingMenu(this)->popup(QCursor::pos());
}

// A double click arrives as press, release, double click, release. The first release starts the
// timer, the double click stops it and opens the rename field, and m_afterDoubleClick makes the
// last release do nothing.
bool NoteListHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_titleRow) {
        // A single click opens the menu once it is clear that no second click follows; a double
        // click renames instead.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            // The release that ends a double click opens nothing.
            if (std::exchange(m_afterDoubleClick, false))
                return true;
            // In the built-in library the title is a plain button: no rename to wait for.
            m_titleClick->start(currentFolderPath() ? QApplication::doubleClickInterval() : 0);
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_titleClick->stop();
            m_afterDoubleClick = true;
            beginRename();
            return true;
        }
    } else if (watched == m_rename) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancelRename();
            return true;
        }
        // Put off to the event loop, so the stack isn't switched in the middle of the focus
        // change. A rename that was cancelled or committed by then makes the call a no-op.
        if (event->type() == QEvent::FocusOut && m_renaming)
            QTimer::singleShot(0, this, &NoteListHeader::commitRename);
    } else if (watched == m_search) {
        if (event->type() == QEvent::FocusIn)
            emit searchFocused();
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Escape works in two steps: the first press empties the field, which also emits
            // searchEdited, and the next one leaves it.
            if (key->key() == Qt::Key_Escape) {
                if (!m_search->text().isEmpty())
                    m_search->clear();
                else
                    emit leaveSearch();
                return true;
            }
            // Down and Return hand over to the list and keep the typed search. Returning true
            // keeps these keys from the field itself.
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                emit leaveSearch();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
