/*
 * Fills a feed with generated notes, shows the window on it and checks a grabbed picture. Tags,
 * to-do counts, a pin and long previews are spread by index, so the list gets rows of differing
 * make-up. The checks cover the first two column widths, one background pixel per column near the
 * bottom edge, and that a note is open.
 */
#include <gtest/gtest.h>

#include <QSplitter>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "editor/EditorColumn.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarView.h"

// The window with a 200-note library: every column in its theme colours. VELL_SHOT names a PNG
// file to keep the picture for a look by eye.
TEST(WindowLook, TwoHundredNotesInThemeColours)
{
    // Stored widths are dropped before the window is made, since the checks below expect exactly
    // 224 and 310.
    Defaults::standard().remove(ContentView::columnWidthsKey());
    WindowFixture w;
    for (int i = 0; i < 200; ++i) {
        NoteRow &n = w.feed.add(QStringLiteral("Note %1").arg(i), i * 37);
        if (i % 3 == 0)
            n.tags = {QStringLiteral("work"), QStringLiteral("plans")};
        // Notes 1, 9 and 17 have all 4 to-dos done; notes 5, 13 and 21 have 2 of 4.
        if (i % 4 == 1) {
            n.todoTotal = 4;
            n.todoDone = i % 8 == 1 ? 4 : 2;
        }
        if (i == 2)
            n.pinned = true;
        if (i % 5 == 2)
            n.snippet = QStringLiteral("A longer preview of what the note says, long enough to need a second line in "
                                       "the list column so that wrapping and the ellipsis show.");
    }
    w.feed.add(QStringLiteral("Reading list"), 5).tags = {QStringLiteral("books/fiction")};
    w.view = std::make_unique<ContentView>(&w.feed);
    w.view->resize(1260, 820);
    w.view->show();
    w.view->appear();
    VellTest::spin(std::chrono::milliseconds(100));

    const QImage shot = w.view->grab().toImage();
    if (const QString path = qEnvironmentVariable("VELL_SHOT"); !path.isEmpty())
        shot.save(path);
    const WindowTheme theme = w.view->state().theme;
    const QList<int> sizes = w.view->panes().splitter->sizes();
    EXPECT_EQ(sizes.at(0), 224);
    EXPECT_EQ(sizes.at(1), 310);
    EXPECT_EQ(shot.pixelColor(5, shot.height() - 5).rgb(), theme.sidebarBG.rgb());
    // With a sidebar of 224 this samples x = 228, just inside the list column.
    EXPECT_EQ(shot.pixelColor(sizes.at(0) + 4, shot.height() - 4).rgb(), theme.listBG.rgb());
    EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 5).rgb(), theme.editorBG.rgb());
    EXPECT_TRUE(w.view->panes().editorColumn->noteID().has_value()) << "the first note opens on launch";
}
