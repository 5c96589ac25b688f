#include "theme/VellMark.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {
// The box holding every pixel with any coverage.
QRect inkBounds(const QImage &image)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

bool near(QRgb pixel, const QColor &c)
{
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - c.red()) <= 2 && std::abs(qGreen(pixel) - c.green()) <= 2
        && std::abs(qBlue(pixel) - c.blue()) <= 2;
}
} // namespace

TEST(VellMark, scaleAndFit)
{
    EXPECT_DOUBLE_EQ(VellMark::scale({100, 100}), 100.0 / 710);
    EXPECT_DOUBLE_EQ(VellMark::scale({1000, 71}), 0.1); // wide and low: height governs
    EXPECT_DOUBLE_EQ(VellMark::scale({46, 1000}), 0.1); // tall and narrow: width governs
    const QRectF square = VellMark::fitted(QRectF(0, 0, 100, 100));
    EXPECT_NEAR(square.width(), 64.79, 0.01);
    EXPECT_NEAR(square.left(), (100 - square.width()) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(square.height(), 100);
}

TEST(VellMark, rendersToScale)
{
    const VellMark mark{QColor(0x20, 0x40, 0xC0), QColor(0xE0, 0x30, 0x30)};
    const QImage image = mark.image(QSize(200, 200));
    // 460 × 710 design units in 200 points: 129.6 wide, centred, full height.
    const QRect ink = inkBounds(image);
    EXPECT_NEAR(ink.left(), 35.2, 1.0);
    EXPECT_NEAR(ink.right() + 1, 164.8, 1.0);
    EXPECT_LE(ink.top(), 1);
    EXPECT_GE(ink.bottom(), 198);

    const double s = 200.0 / 710, ox = (200 - 460 * s) / 2 - 282 * s, oy = -150 * s;
    auto at = [&](double x, double y) {
        return image.pixel(int(ox + x * s), int(oy + y * s));
    };
    EXPECT_TRUE(near(at(512, 222), mark.dot)); // dot centre
    EXPECT_TRUE(near(at(330, 700), mark.stem)); // left leg
    EXPECT_TRUE(near(at(694, 700), mark.stem)); // right leg
    EXPECT_TRUE(near(at(512, 366), mark.stem)); // top of the arch
    EXPECT_EQ(qAlpha(at(512, 600)), 0); // inside the arch
    EXPECT_EQ(qAlpha(at(512, 306)), 0); // the gap between dot and arch

    // A clear dot leaves the stem alone, in the same place.
    const QImage stemOnly = VellMark{mark.stem, Qt::transparent}.image(QSize(200, 200));
    EXPECT_EQ(qAlpha(stemOnly.pixel(int(ox + 512 * s), int(oy + 222 * s))), 0);
    EXPECT_EQ(stemOnly.pixel(int(ox + 330 * s), int(oy + 700 * s)), image.pixel(int(ox + 330 * s), int(oy + 700 * s)));

    // High-density output covers the same design.
    const QImage sharp = mark.image(QSize(100, 100), 2.0);
    EXPECT_EQ(sharp.size(), QSize(200, 200));
    EXPECT_EQ(inkBounds(sharp), ink);
}
