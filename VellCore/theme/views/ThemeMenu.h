#pragma once

#include <QString>
#include <functional>

class Defaults;
class QMenu;

// The content of every "Theme" menu: "Automatic", then the light and the dark themes grouped by
// family, the current choice checked. Choosing an item stores its id as it is; the windows that
// watch the setting resolve it.
class ThemeMenu
{
public:
    using Getter = std::function<QString()>;
    using Setter = std::function<void(const QString &)>;

    // Fills `menu` (after what it already holds) and refreshes the check marks each time it opens.
    static void populate(QMenu *menu, Getter themeID, Setter setThemeID);
    // Bound to the "theme" setting.
    static void populate(QMenu *menu, Defaults &defaults);
};
