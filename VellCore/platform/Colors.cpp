/*
 * Measures and adjusts colours as packed 8-bit channels. contrast() compares two luminance()
 * values, both read through hexValue(), and readable() blends step by step until contrast()
 * reaches the ratio. Alpha is dropped on the way, so a translucent colour is measured as if
 * opaque.
 */
#include "platform/Colors.h"

#include <QString>
#include <cmath>

namespace Colors {

namespace {
int channelByte(double component)
{
    const double c = std::clamp(component, 0.0, 1.0) * 255.0;
    return int(std::round(c)); // halves away from zero
}

double linear(int byte)
{
    const double c = byte / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
} // namespace

quint32 hexValue(const QColor &color)
{
    const QColor rgb = color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    float r, g, b, a;
    rgb.getRgbF(&r, &g, &b, &a);
    return quint32(channelByte(r)) << 16 | quint32(channelByte(g)) << 8 | quint32(channelByte(b));
}

QColor fromHex(quint32 hex, double alpha)
{
    QColor c = QColor::fromRgb(int((hex >> 16) & 0xFF), int((hex >> 8) & 0xFF), int(hex & 0xFF));
    c.setAlphaF(float(alpha));
    return c;
}

double luminance(const QColor &color)
{
    const quint32 hex = hexValue(color);
    return 0.2126 * linear(int((hex >> 16) & 0xFF)) + 0.7152 * linear(int((hex >> 8) & 0xFF))
        + 0.0722 * linear(int(hex & 0xFF));
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable(const QColor &color, const QColor &background, const QColor &toward, double ratio)
{
    if (contrast(color, background) >= ratio)
        return color;
    // Black and white contrast equally with a background of luminance about 0.179, so 0.18 splits
    // roughly where the better choice changes.
    const QColor target = contrast(toward, background) >= ratio
        ? toward
        : (luminance(background) > 0.18 ? fromHex(0x000000) : fromHex(0xFFFFFF));
    const quint32 from = hexValue(color), to = hexValue(target);
    auto mix = [](int a, int b, double t) {
        return int(std::round(a + t * (b - a)));
    };
    // At t = 0.05 a channel going from 128 to 0 becomes 121.6, rounded to 122. The test uses the
    // rounded colour, the one returned.
    for (double t = 0.05; t < 1.0; t += 0.05) {
        const quint32 candidate = quint32(mix(int(from >> 16 & 0xFF), int(to >> 16 & 0xFF), t)) << 16
            | quint32(mix(int(from >> 8 & 0xFF), int(to >> 8 & 0xFF), t)) << 8
            | quint32(mix(int(from & 0xFF), int(to & 0xFF), t));
        const QColor c = fromHex(candidate);
        if (contrast(c, background) >= ratio)
            return c;
    }
    return target;
}

QString hexString(quint32 hex)
{
    // Padded to six digits: 0xFF gives "#0000FF".
    return QStringLiteral("#%1").arg(hex & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace Colors
