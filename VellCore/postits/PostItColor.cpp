/*
 * Holds the palettes of the post-it colours and derives names, swatches and editor themes from
 * them. A colour is just an index into the palette table, so the table, the enum and allCases()
 * must keep the same order and length.
 */
#include "postits/PostItColor.h"

#include "platform/Colors.h"

#include <cmath>

namespace {

struct Palette
{
    // Also the stored name: changing it makes PostItBoard::decode() reject lists saved with the
    // old one.
    const char *name;
    quint32 lightBG, lightAccent, darkBG, darkAccent;
};

// clang-format off
constexpr Palette kPalettes[] = {
    {"yellow",   0xFFF4B8, 0xB7791F, 0x3D3620, 0xF2C94C},
    {"pink",     0xFFE1EA, 0xC2416B, 0x3D2630, 0xF48FB1},
    {"blue",     0xDDEEFF, 0x2F6FB3, 0x1F2E40, 0x7DB7F5},
    {"green",    0xDFF5E1, 0x2E8B57, 0x1F3526, 0x7BD99A},
    {"purple",   0xECE3FF, 0x6D4BC4, 0x2C2540, 0xB49CF5},
    {"graphite", 0xEEEEEF, 0x555559, 0x2A2A2D, 0xBDBDC2},
};
// clang-format on

// Ink, soft ink, and how far panels move toward black (light) or white (dark).
constexpr quint32 kLightInk = 0x2B2A28, kLightSoft = 0x8F8A80;
constexpr quint32 kDarkInk = 0xECEAE6, kDarkSoft = 0x8C8A86;
constexpr double kLightShade = 0.05, kDarkShade = 0.08;
constexpr double kReadable = 4.5;

} // namespace

const QList<PostItColor> &PostItColor::allCases()
{
    static const QList<PostItColor> all = {yellow, pink, blue, green, purple, graphite};
    return all;
}

std::optional<PostItColor> PostItColor::fromRawValue(const QString &name)
{
    for (PostItColor c : allCases())
        if (c.rawValue() == name)
            return c;
    return std::nullopt;
}

QString PostItColor::rawValue() const
{
    return QString::fromLatin1(kPalettes[m_value].name);
}

QString PostItColor::title() const
{
    QString name = rawValue();
    name[0] = name[0].toUpper();
    return name;
}

QColor PostItColor::swatch() const
{
    return Colors::fromHex(kPalettes[m_value].lightBG);
}

PostItColor PostItColor::next() const
{
    // Graphite is 5, and (5 + 1) % 6 is 0, yellow.
    return PostItColor(Value((int(m_value) + 1) % int(allCases().size())));
}

QColor PostItColor::mixed(const QColor &color, const QColor &target, double amount)
{
    // Converted first, because either colour may be held in another colour model. A channel at 0.2
    // moved 0.08 of the way to 1.0 becomes 0.264.
    const QColor a = color.toRgb(), b = target.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * amount),
                            float(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            float(a.blueF() + (b.blueF() - a.blueF()) * amount), 1.0f);
}

Theme PostItColor::theme(bool dark) const
{
    const Palette &p = kPalettes[m_value];
    const QColor bg = Colors::fromHex(dark ? p.darkBG : p.lightBG);
    const QColor accent = Colors::fromHex(dark ? p.darkAccent : p.lightAccent);
    const QColor ink = Colors::fromHex(dark ? kDarkInk : kLightInk);
    const QColor soft = Colors::fromHex(dark ? kDarkSoft : kLightSoft);
    // Panels are set off from the background by a small step: darker in light appearance, lighter
    // in dark.
    const QColor panel = mixed(bg, Colors::fromHex(dark ? 0xFFFFFF : 0x000000), dark ? kDarkShade : kLightShade);
    QColor highlight = accent;
    // Set on a copy, so the accent stays opaque.
    highlight.setAlphaF(0.25f);
    // The soft ink is adjusted separately for the list background and for the panel, as the two
    // differ in brightness.
    const QColor listMuted = Colors::readable(soft, bg, ink, kReadable);
    // The id names both colour and appearance, as in "postit-pink-dark". The colours are matched
    // by position alone, so two swapped ones would still compile.
    return Theme(QStringLiteral("postit-") + rawValue() + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")),
                 title(), dark, dark, panel, ink, Colors::readable(soft, panel, ink, kReadable), panel, bg, ink,
                 listMuted, panel, bg, ink, soft, accent, panel, highlight, panel, QStringLiteral("Tobu"),
                 std::nullopt);
}
