#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "theme/views/ThemeMenu.h"
#include "window/AppStyle.h"

namespace {

// Whether any image format plug-in was loaded into this process.
bool imagePluginLoaded()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

TEST(AppStyle, ClearButtonsAreDrawnWithoutReadingPictureFiles)
{
    if (VellTest::rerunAlone())
        return;
    const QString base = QApplication::style()->name();
    auto *style = new AppStyle(base);
    QApplication::setStyle(style);
    EXPECT_EQ(style->baseStyle()->name().toLower(), base.toLower()) << "the desktop's style underneath";

    QLineEdit field;
    field.setClearButtonEnabled(true);
    field.setText("words");
    field.resize(200, 30);
    field.show();
    QApplication::processEvents();
    const QIcon clear = QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, &field);
    ASSERT_FALSE(clear.isNull());
    EXPECT_FALSE(clear.pixmap(14).isNull());
    (void)field.grab();
    EXPECT_FALSE(imagePluginLoaded());
}

// The theme menu lists every theme: on a screen too short for it, it scrolls in one column instead
// of spreading into columns taller and wider than the screen.
TEST(AppStyle, TallMenusScrollInOneColumn)
{
    AppStyle style(QApplication::style()->name());
    QMenu menu;
    menu.setStyle(&style);
    ThemeMenu::populate(
        &menu, [] { return QStringLiteral("system"); }, [](const QString &) {});
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    const QRect screen = menu.screen()->availableGeometry();
    ASSERT_GT(menu.actions().size() * menu.fontMetrics().height(), screen.height()) << "a menu taller than the screen";
    EXPECT_LE(menu.frameGeometry().height(), screen.height());
    const int left = menu.actionGeometry(menu.actions().first()).left();
    for (QAction *a : menu.actions())
        EXPECT_EQ(menu.actionGeometry(a).left(), left) << a->text().toStdString();
    menu.close();
}
