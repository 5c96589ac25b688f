#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <optional>

class Theme;

// The small design system that agent views, plug-in boards and the pages built from them are
// drawn with: spacing and corner scales, text styles, semantic tones and the page margin. Every
// colour comes from the theme the caller passes in; nothing here keeps state.
namespace DS {

namespace Space {
constexpr double xxs = 2;
constexpr double xs = 4;
constexpr double s = 6;
constexpr double m = 8;
constexpr double l = 12;
constexpr double xl = 16;
constexpr double xxl = 24;
} // namespace Space

namespace Radius {
constexpr double s = 4;
constexpr double m = 7;
constexpr double l = 10;
} // namespace Radius

// A page narrower than this is compact.
constexpr double compactWidth = 560;
// What a view reads as the page's width where no page measures one.
constexpr double defaultWidth = 1000;

constexpr bool isCompact(double width)
{
    return width < compactWidth;
}

// The page margin.
constexpr double margin(bool compact)
{
    return compact ? 16 : 28;
}

enum class TextStyle { title, heading, body, label, caption, micro, metric };
// The system typeface at the style's size and weight; `metric` keeps its digits one width, so a
// changing count doesn't shift sideways.
QFont font(TextStyle style);
// The font with digits of one width, so a changing count doesn't shift sideways: the face's own
// tabular figures where it has them or Qt can ask for them, else the first installed face that
// draws its digits one width, at the same size and weight.
QFont withTabularDigits(const QFont &font);

// The semantic colours, named by their raw values.
class Tone
{
public:
    enum Value { accent, neutral, success, warning, danger, info };

    constexpr Tone(Value v = accent) : m_value(v) { }
    constexpr operator Value() const { return m_value; }

    static const QList<Tone> &allCases();
    // The tone whose name is exactly `word`, else none.
    static std::optional<Tone> fromRawValue(const QString &word);
    // The tone a view's word names, colour words included ("green", "grey"…); accent for none or
    // any other word. Exact, case-sensitive.
    static Tone named(const std::optional<QString> &word);

    QString rawValue() const;
    QColor color(const Theme &theme) const;

private:
    Value m_value;
};

} // namespace DS
