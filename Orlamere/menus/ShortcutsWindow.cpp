/*
 * Shows a two-column list of commands and their keys, grouped under bold headings. refresh() reads
 * most of it from the live menus, walking submenus through addItems(), then adds keys from the
 * shortcut table and the single-key commands of the sidebar and list. The list is a snapshot: the
 * constructor fills it once, and a later change in the menus appears only after another refresh().
 */
#include "menus/ShortcutsWindow.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "keyboard/FastShortcuts.h"
#include "keys/ShortcutTable.h"
#include "menus/MenuBar.h"
#include "platform/Mnemonics.h"

namespace {
// Walks one menu and puts every item with keys under the same group, however deep it lies. The
// path is carried in the prefix, so an item inside Heading reads "Heading ▸ " and then its title.
// Only an item's first key sequence is shown, and disabled items are listed like the others.
void addItems(QTreeWidgetItem *group, QMenu *menu, const QString &prefix)
{
    for (QAction *a : menu->actions()) {
        if (a->menu()) {
            addItems(group, a->menu(), prefix + Mnemonics::shown(a->menu()->title()) + QStringLiteral(" ▸ "));
            continue;
        }
        // Section headings are separators with a text, so this leaves them out too.
        if (a->isSeparator() || a->shortcut().isEmpty())
            continue;
        auto *row = new QTreeWidgetItem(group);
        row->setText(0, prefix + Mnemonics::shown(a->text()));
        row->setText(1, a->shortcut().toString(QKeySequence::PortableText));
    }
}
} // namespace

// The menu bar is kept as a plain pointer and read on each refresh(), so it must still exist
// whenever that is called. The tree has to be made before refresh() fills it.
ShortcutsWindow::ShortcutsWindow(MenuBar *menus, QWidget *parent) : QWidget(parent, Qt::Window), m_menus(menus)
{
    setObjectName(QStringLiteral("shortcutsWindow"));
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    resize(480, 640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->setRootIsDecorated(false);
    layout->addWidget(m_tree);
    refresh();
}

void ShortcutsWindow::refresh()
{
    m_tree->clear();
    const auto group = [this](const QString &title) {
        // Given the tree as its parent, the item is in the view at once, which
        // setFirstColumnSpanned() below needs to have any effect.
        auto *item = new QTreeWidgetItem(m_tree, {title});
        QFont f = item->font(0);
        f.setBold(true);
        item->setFont(0, f);
        item->setFirstColumnSpanned(true);
        return item;
    };
    for (QAction *top : m_menus->menuBar()->actions())
        if (QMenu *menu = top->menu())
            addItems(group(Mnemonics::shown(menu->title())), menu, QString());

    QTreeWidgetItem *window = group(QStringLiteral("Main Window"));
    // Keys that reading the menus can miss. New Post-it, for one, has its keys written into its
    // title in the File menu and not bound as a shortcut, so addItems() passes over it.
    const struct
    {
        const char *title;
        const char *name;
    } keys[] = {{"Search", "search"},
                {"Search (outside the editor)", "searchList"},
                {"Next Pane", "focusNext"},
                {"Previous Pane", "focusPrev"},
                {"Open the note in the editor", "listOpen"},
                {"Back to the list", "editorEscape"},
                {"Delete the selected notes", "listDelete"},
                {"New Post-it (anywhere)", "newPostIt"}};
    for (const auto &k : keys) {
        const ShortcutTable::Row *row = ShortcutTable::row(QString::fromUtf8(k.name));
        // A name without a row in the table is left out. Here all of a command's key sequences are
        // joined, where the menu items above show just the first.
        if (row)
            new QTreeWidgetItem(window, {QString::fromUtf8(k.title), row->keys.join(QStringLiteral(", "))});
    }
    QTreeWidgetItem *goKeys = group(QStringLiteral("Keys in the sidebar and the list"));
    for (const FastShortcuts::SingleKey &single : FastShortcuts::singleKeyCommands())
        new QTreeWidgetItem(goKeys, {QString::fromUtf8(single.description), QString(single.key)});
    for (const FastShortcuts::GoTarget &target : FastShortcuts::goTargets())
        new QTreeWidgetItem(goKeys,
                            {QStringLiteral("Go to ") + QString::fromUtf8(target.label),
                             QStringLiteral("G then ") + QString(target.key).toUpper()});
    // Nine is also the most favourites the Go menu lists.
    new QTreeWidgetItem(goKeys, {QStringLiteral("Open a favourite"), QStringLiteral("G then 1–9")});
    // New items start collapsed, and with root decoration off the headings have no arrows to open
    // them, so the rows are unfolded here after each fill.
    m_tree->expandAll();
}
