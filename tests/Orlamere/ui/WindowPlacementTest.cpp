/*
 * Checks window sizing and positioning as plain arithmetic on fixed rectangles, then with real
 * widgets on the actual screen, and last the colour a menu bar paints. The fixed rectangles give
 * the first test the same expected numbers on any display. The theme test works through the shared
 * Defaults, so it removes its key when done.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "theme/Prefs.h"
#include "ui/MenuBarTheme.h"
#include "ui/WindowPlacement.h"

// A window never opens larger than the screen, and opens centred over the window it came from,
// moved only as far as needed to stay on the screen.
TEST(WindowPlacement, WindowsFitTheScreenAndCentreOverTheirOpener)
{
    using WindowPlacement::frameRoom;
    const QRect laptop(0, 0, 1366, 768), withPanel(0, 32, 1920, 1048);
    struct Row
    {
        const char *name;
        QSize wanted;
        QRect screen;
        QSize size;
    };
    // Each dimension is cut on its own, to the screen less frameRoom: 820 exceeds 768 and shrinks,
    // while the 1260 beside it stays.
    const Row sizes[] = {
        {"the main window on a laptop", {1260, 820}, laptop, {1260, 768 - frameRoom.height()}},
        {"a reader window on a laptop", {780, 900}, laptop, {780, 768 - frameRoom.height()}},
        {"a small window as asked", {520, 640}, laptop, {520, 640}},
        {"a large screen below a panel", {1260, 820}, withPanel, {1260, 820}},
        {"wider than the screen", {2000, 500}, laptop, {1366 - frameRoom.width(), 500}},
    };
    for (const Row &row : sizes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WindowPlacement::fitted(row.wanted, row.screen), row.size);
    }

    struct Place
    {
        const char *name;
        QSize size;
        QRect over;
        QPoint at;
    };
    // The second row centres at x = 900 + (400 - 600) / 2 = 800, but 1366 - 600 = 766 is the
    // furthest left edge that fits. In the third, y = (400 - 700) / 2 = -150 becomes 0.
    const Place places[] = {
        {"centred over its opener", {600, 400}, {100, 100, 1000, 600}, {300, 200}},
        {"pushed back from the right edge", {600, 400}, {900, 100, 400, 300}, {766, 50}},
        {"held below the top edge", {600, 700}, {0, 0, 1260, 400}, {330, 0}},
        {"too large: its top-left corner stays on screen", {1500, 900}, laptop, {0, 0}},
    };
    for (const Place &row : places) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WindowPlacement::centredOver(row.size, row.over, laptop), row.at);
    }
}

TEST(WindowPlacement, PlacedWindowsStayOnTheirScreen)
{
    const QRect screen = WindowPlacement::available();
    QWidget opener(nullptr, Qt::Window);
    // The opener lies against the right edge, so a wider window centred over it would cross that
    // edge.
    opener.setGeometry(screen.right() - 300, screen.top() + 40, 300, 200);
    opener.show();
    QWidget window(nullptr, Qt::Window);
    WindowPlacement::place(&window, screen.size() * 2, &opener);
    window.show();
    // frameGeometry includes the title bar and borders, so the content alone fitting isn't enough.
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << "larger than the screen, and opened near its edge";
}

// The dark themes paint the menu bar as they paint the window; it follows each change of theme.
TEST(MenuBarTheme, TheBarTakesTheThemesColours)
{
    Defaults &defaults = Defaults::standard();
    defaults.setString(Prefs::theme, QStringLiteral("graphite"));
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    MenuBarTheme::follow(&bar);
    bar.resize(400, bar.sizeHint().height());
    const auto painted = [&] {
        // Samples near the right end, away from the File entry, so the pixel is bare bar.
        return bar.grab().toImage().pixelColor(bar.width() - 20, bar.height() / 2);
    };
    const QColor dark = WindowTheme::current().listBG;
    EXPECT_LT(dark.lightnessF(), 0.3);
    EXPECT_EQ(painted().rgb(), dark.rgb()) << "no light strip above a dark window";

    // follow isn't called again: the bar must pick up the change itself.
    defaults.setString(Prefs::theme, QStringLiteral("paper"));
    EXPECT_EQ(painted().rgb(), WindowTheme::current().listBG.rgb());
    defaults.remove(Prefs::theme);
}
