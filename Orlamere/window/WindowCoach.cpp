/*
 * Lays the coach's overlay over a main window and connects it to what happens there. The editor
 * column and the sidebar are registered as places to point at, theme changes are passed to the
 * overlay, and used commands are reported to the coach. The overlay is the context of each
 * connection, so they end when it is destroyed. The coach is captured by reference and must live
 * at least as long.
 */
#include "window/WindowCoach.h"

#include "base/CommandBus.h"
#include "coach/Coach.h"
#include "coach/CoachOverlay.h"
#include "editor/EditorColumn.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarView.h"
#include "theme/EditorStyle.h"
#include "theme/SystemAppearance.h"
#include "window/ContentView.h"

CoachOverlay *WindowCoach::attach(ContentView *view, Coach &coach)
{
    auto *overlay = new CoachOverlay(view, coach, view->state().theme);
    overlay->mark(QStringLiteral("editor"), view->panes().editorColumn);
    SidebarView *sidebar = view->panes().sidebarView;
    // The sidebar gives a function instead of fixed positions, so a place is looked up by its id
    // when the overlay asks.
    overlay->markParts(sidebar, [sidebar](const QString &id) { return sidebar->anchorRect(id); });
    const auto followTheme = [overlay] {
        overlay->setTheme(WindowTheme::current());
    };
    QObject::connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, overlay, followTheme);
    QObject::connect(&Defaults::standard(), &Defaults::changed, overlay, [followTheme](const QString &key) {
        if (EditorStyle::isThemeKey(key))
            followTheme();
    });
    // A command chosen with the mouse may earn a nudge towards its keys; one run from code only
    // counts as the command.
    QObject::connect(
        &CommandBus::shared(), &CommandBus::commandUsed, overlay,
        [&coach](const QString &name, CommandBus::Trigger trigger, const QString &title, const QStringList &keys) {
            switch (trigger) {
            case CommandBus::Trigger::mouse:
                // A command without keys passes no shortcut, as there would be nothing to teach.
                coach.used(name, false, keys.isEmpty() ? std::nullopt : std::optional(Coach::Shortcut{title, keys}));
                break;
            case CommandBus::Trigger::key: coach.used(name, true, std::nullopt); break;
            // A command named "find" run from code arrives as the event "cmd:find", not as a use.
            case CommandBus::Trigger::none: coach.event(QStringLiteral("cmd:") + name); break;
            }
        });
    return overlay;
}
