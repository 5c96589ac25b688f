/*
 * Makes system fonts whose size follows a text scale. font() multiplies the requested size by
 * textScale(), which prefers the user's factor to the desktop's and ends at 1, and leaves the
 * choice of family to EditorFont.
 */
#include "theme/ScaledFont.h"

#include "platform/Defaults.h"
#include "theme/SystemAppearance.h"

// Each limit belongs to the next style up: 15.4 is subheadline, 15.5 is callout. The result is
// never headline, which has to be asked for by name.
TextStyle ScaledFont::textStyle(double size)
{
    if (size < 11.5)
        return TextStyle::caption2;
    if (size < 12.5)
        return TextStyle::caption;
    if (size < 13.5)
        return TextStyle::footnote;
    if (size < 15.5)
        return TextStyle::subheadline;
    if (size < 16.5)
        return TextStyle::callout;
    if (size < 19)
        return TextStyle::body;
    if (size < 21)
        return TextStyle::title3;
    if (size < 25)
        return TextStyle::title2;
    if (size < 31)
        return TextStyle::title;
    return TextStyle::largeTitle;
}

double ScaledFont::textScale(const Defaults &defaults, std::optional<double> desktopScale)
{
    // A factor outside what any desktop offers would make text unreadable; treat it as unset.
    const auto sane = [](std::optional<double> v) {
        return v && *v >= 0.5 && *v <= 3.0 ? v : std::nullopt;
    };
    // A rejected factor falls through to the desktop's: 5.0 here with 1.25 there gives 1.25.
    if (const auto own = sane(defaults.number(textScaleKey)))
        return *own;
    return sane(desktopScale).value_or(1.0);
}

double ScaledFont::textScale()
{
    return textScale(Defaults::standard(), SystemAppearance::shared().desktopTextScale());
}

double ScaledFont::scaledSize(double size, TextStyle, double scale)
{
    return size * scale;
}

QFont ScaledFont::font(double size, QFont::Weight weight, FontDesign design, std::optional<TextStyle> relativeTo)
{
    const TextStyle style = relativeTo.value_or(textStyle(size));
    return EditorFont::systemFont(scaledSize(size, style, textScale()), weight, design);
}
