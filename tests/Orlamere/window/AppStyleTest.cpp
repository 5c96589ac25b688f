#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QStyle>
#include <gtest/gtest.h>

#include "TestSupport.h"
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
