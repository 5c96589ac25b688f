#pragma once

#include "theme/EditorFont.h"

#include <QFont>
#include <QString>
#include <optional>

class Defaults;

// The named text sizes a font can be tied to.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2
};

// System fonts at a chosen size that grow and shrink with the user's text size. The text size is
// our own setting ("textScale", a factor of 1 at the normal size); until the user sets it, the
// desktop's text scaling factor decides.
class ScaledFont
{
public:
    static inline const QString textScaleKey = QStringLiteral("textScale");

    // The text style nearest to a point size.
    static TextStyle textStyle(double size);

    // The current factor (read afresh on every call).
    static double textScale();
    static double textScale(const Defaults &defaults, std::optional<double> desktopScale);

    // The size as the user reads it. Every style grows by the same factor on this desktop;
    // the style is kept so callers tie a size to a role the way they would anywhere else.
    static double scaledSize(double size, TextStyle style, double scale);

    // The system font of `design` at the scaled size, tied to `relativeTo` or else to the
    // style nearest the size.
    static QFont font(double size, QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::standard,
                      std::optional<TextStyle> relativeTo = std::nullopt);
};
