/*
 * Builds a checkable theme menu over a getter and a setter, without keeping the choice itself.
 * Each action carries its theme id as a property; a click passes that id to the setter, and
 * refresh() then compares every id with what the getter returns to place the mark.
 */
#include "theme/views/ThemeMenu.h"

#include "platform/Defaults.h"
#include "theme/Prefs.h"
#include "theme/Theme.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <memory>

namespace {
const char *kThemeIdProperty = "vellThemeId";

using Items = QList<QPointer<QAction>>;

QAction *addItem(QMenu *menu, const QString &label, const QString &id, const ThemeMenu::Setter &set)
{
    QAction *action = menu->addAction(label);
    action->setCheckable(true);
    action->setProperty(kThemeIdProperty, id);
    // setChecked() does not emit triggered, so refresh() can move the marks without calling the
    // setter.
    QObject::connect(action, &QAction::triggered, action, [set, id] { set(id); });
    return action;
}

void addGroup(QMenu *menu, const QString &heading, const QList<Theme> &themes, const ThemeMenu::Setter &set,
              Items &items)
{
    QAction *title = menu->addAction(heading);
    title->setEnabled(false);
    for (const auto &[family, members] : Theme::families(themes)) {
        // A family of one goes straight into the menu under its theme's name; larger ones get a
        // submenu.
        if (members.size() == 1) {
            items.append(addItem(menu, members.first().name(), members.first().id(), set));
            continue;
        }
        QMenu *sub = menu->addMenu(family);
        for (const Theme &t : members)
            items.append(addItem(sub, t.name(), t.id(), set));
    }
}

void refresh(const Items &items, const QString &current)
{
    for (const QPointer<QAction> &a : items)
        if (a)
            a->setChecked(a->property(kThemeIdProperty).toString() == current);
}
} // namespace

void ThemeMenu::populate(QMenu *menu, Getter themeID, Setter setThemeID)
{
    // Shared because the lambdas below outlive this call; the QPointers turn null if an action is
    // deleted first.
    auto items = std::make_shared<Items>();
    items->append(addItem(menu, QObject::tr("Automatic"), QStringLiteral("system"), setThemeID));
    menu->addSeparator();
    addGroup(menu, QObject::tr("Light"), Theme::light(), setThemeID, *items);
    menu->addSeparator();
    addGroup(menu, QObject::tr("Dark"), Theme::dark(), setThemeID, *items);

    refresh(*items, themeID());
    // The bound value can change behind the menu's back (settings window, command bar), and a
    // click must move the mark even when the store ignores the write.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [items, themeID] { refresh(*items, themeID()); });
    // Slots run in connection order, so the setter connected in addItem() has run before this
    // reads the value.
    for (const QPointer<QAction> &a : *items)
        QObject::connect(a, &QAction::triggered, menu, [items, themeID] { refresh(*items, themeID()); });
}

void ThemeMenu::populate(QMenu *menu, Defaults &defaults)
{
    // Should the settings object go before the menu, reads give the default theme and writes do
    // nothing.
    QPointer<Defaults> d(&defaults);
    populate(
        menu, [d] { return d ? d->string(Prefs::theme).value_or(PrefDefault::theme) : PrefDefault::theme; },
        [d](const QString &id) {
            if (d)
                d->setString(Prefs::theme, id);
        });
}
