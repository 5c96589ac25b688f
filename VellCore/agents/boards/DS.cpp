/*
 * Supplies the fonts and tone colours that views draw with. font sets a style's size and weight on
 * the system's general font and sends metric on through withTabularDigits. Tones are read from
 * words by fromRawValue or the more lenient named, and color resolves them against a theme. Before
 * Qt 6.7 the digit faces found are kept in a static hash with no lock, so withTabularDigits must
 * then be called from one thread at a time.
 */
#include "agents/boards/DS.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>

#include "theme/Theme.h"

namespace {

struct Look
{
    double size;
    std::optional<QFont::Weight> weight; // none: the face's own
};

Look lookOf(DS::TextStyle style)
{
    switch (style) {
    case DS::TextStyle::title: return {20, QFont::DemiBold};
    case DS::TextStyle::heading: return {13, QFont::DemiBold};
    case DS::TextStyle::body: return {13, std::nullopt};
    case DS::TextStyle::label: return {12, QFont::Medium};
    case DS::TextStyle::caption: return {11.5, std::nullopt};
    case DS::TextStyle::micro: return {10.5, QFont::Medium};
    case DS::TextStyle::metric: return {28, QFont::DemiBold};
    }
    // Reached only by a value outside the enum, which gets the body look. With no default label
    // above, the compiler can warn about a style left out.
    return {13, std::nullopt};
}

// Indexed by Tone::Value, so the order must follow the enum: danger is 4 and finds "danger".
constexpr const char *kToneNames[] = {"accent", "neutral", "success", "warning", "danger", "info"};

} // namespace

QFont DS::font(TextStyle style)
{
    const Look look = lookOf(style);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(look.size);
    if (look.weight)
        font.setWeight(*look.weight);
    return style == TextStyle::metric ? withTabularDigits(font) : font;
}

namespace {

bool digitsOneWidth(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(u'0');
    // Every digit is measured against zero; the small tolerance absorbs floating-point rounding.
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (qAbs(metrics.horizontalAdvance(QChar(d)) - zero) > 0.01)
            return false;
    return true;
}

} // namespace

QFont DS::withTabularDigits(const QFont &font)
{
    if (digitsOneWidth(font))
        return font;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    QFont tabular = font;
    // "tnum" is the OpenType feature for tabular figures; a face without it draws its digits as
    // before.
    tabular.setFeature(QFont::Tag("tnum"), 1);
    return tabular;
#else
    // Qt 6.4 can't ask a face for its tabular figures: another face draws the digits. The
    // desktop's usual faces come first; the answer for a face is kept, as finding one measures
    // every installed family.
    static QHash<QString, QString> faceFor;
    // The size isn't part of the key, so the answer found at one size serves all sizes of that
    // family and weight.
    const QString key = font.family() + u'|' + QString::number(font.weight());
    auto found = faceFor.constFind(key);
    if (found == faceFor.constEnd()) {
        QStringList candidates{QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                               QStringLiteral("Liberation Sans")};
        for (const QString &family : QFontDatabase::families())
            if (!QFontDatabase::isFixedPitch(family) && !candidates.contains(family))
                candidates << family;
        QString chosen;
        for (const QString &family : std::as_const(candidates)) {
            if (!QFontDatabase::hasFamily(family))
                continue;
            QFont tried = font;
            tried.setFamily(family);
            // QFontInfo names the face really used; if the system substituted another, the
            // measured digits wouldn't be this family's.
            if (QFontInfo(tried).family() == family && digitsOneWidth(tried)) {
                chosen = family;
                break;
            }
        }
        // An empty answer is stored too, so a search that found nothing isn't repeated; the font
        // then comes back unchanged.
        found = faceFor.insert(key, chosen);
    }
    if (found->isEmpty())
        return font;
    QFont tabular = font;
    tabular.setFamily(*found);
    return tabular;
#endif
}

const QList<DS::Tone> &DS::Tone::allCases()
{
    // Built once and kept, so the returned reference stays valid.
    static const QList<Tone> cases = {accent, neutral, success, warning, danger, info};
    return cases;
}

std::optional<DS::Tone> DS::Tone::fromRawValue(const QString &word)
{
    for (const Tone tone : allCases()) {
        if (word == QLatin1String(kToneNames[tone]))
            return tone;
    }
    return std::nullopt;
}

DS::Tone DS::Tone::named(const std::optional<QString> &word)
{
    if (!word)
        return accent;
    const QString &w = *word;
    if (w == QLatin1String("success") || w == QLatin1String("green"))
        return success;
    // Several words share a tone, so rawValue doesn't give the word back: "yellow" becomes warning
    // and reads back as "warning".
    if (w == QLatin1String("warning") || w == QLatin1String("orange") || w == QLatin1String("yellow"))
        return warning;
    if (w == QLatin1String("danger") || w == QLatin1String("red"))
        return danger;
    if (w == QLatin1String("info") || w == QLatin1String("blue") || w == QLatin1String("purple"))
        return info;
    if (w == QLatin1String("neutral") || w == QLatin1String("gray") || w == QLatin1String("grey"))
        return neutral;
    return accent;
}

QString DS::Tone::rawValue() const
{
    return QLatin1String(kToneNames[m_value]);
}

QColor DS::Tone::color(const Theme &theme) const
{
    // The desktop's standard green, orange, red and blue (the freedesktop palette's).
    switch (m_value) {
    // Accent and neutral follow the theme; the other four are the same in every theme.
    case accent: return theme.accent();
    case neutral: return theme.secondary();
    case success: return QColor(0x2E, 0xC2, 0x7E);
    case warning: return QColor(0xFF, 0x78, 0x00);
    case danger: return QColor(0xE0, 0x1B, 0x24);
    case info: return QColor(0x35, 0x84, 0xE4);
    }
    return theme.accent();
}
