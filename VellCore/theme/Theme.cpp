/*
 * Builds the colour themes and finds them again by id, brightness or family. Two routes lead into
 * the one constructor: rows of kOwn pass through make() with ready colours, while palette() mixes
 * the missing ones from a few base values. ownThemes() and catalog() are filled on first use, and
 * all() joins them into one list. light(), dark(), named() and resolve() search that list and hand
 * out copies, with resolve() falling back to paper() or graphite() when an id is unknown.
 */
#include "theme/Theme.h"

#include "platform/Colors.h"
#include "platform/Defaults.h"
#include "theme/Prefs.h"

#include <algorithm>
#include <cmath>

namespace {
// Passed to Colors::readable for the muted sidebar, list and editor texts. m_muted is stored
// without this adjustment; m_secondary is its adjusted counterpart.
constexpr double kReadableRatio = 4.5;

QColor hex(quint32 value)
{
    return Colors::fromHex(value);
}

// The shift is 16 for red, 8 for green and 0 for blue: channel(0xDE4F4A, 8) gives 0x4F, which is
// 79.
int channel(quint32 value, int shift)
{
    return int((value >> shift) & 0xFF);
}

// Each argument must already lie in 0 to 255, since a larger one would spill into the neighbouring
// channel. Computed values get that from the clamp in roundChannel.
quint32 rgb(int r, int g, int b)
{
    return quint32(r) << 16 | quint32(g) << 8 | quint32(b);
}

// Rounds halves away from zero, as every channel computation of a theme does.
int roundChannel(double v)
{
    return std::clamp(int(std::round(v)), 0, 255);
}

// A theme written as fifteen colour values, in the order of the initializer.
struct Own
{
    // Plain pointers and integers keep the row a literal type, so the whole table can be
    // constexpr; QString and QColor objects are only made in make().
    const char *id, *name;
    bool dark, sidebarDark;
    // Initialised by position. Fifteen neighbouring values of one type mean that two swapped
    // colours still compile.
    quint32 sidebarBG, sidebarText, sidebarMuted, sidebarSelection, listBG, listText, listMuted, listSelection,
        editorBG, text, muted, accent, codeBG, highlight, separator;
};

// The order must follow the constructor's parameters, which the compiler cannot check among so
// many QColor arguments. Family and credit are left to their defaults, so these themes share one
// family and carry no credit.
Theme make(const Own &o)
{
    return Theme(QString::fromLatin1(o.id), QString::fromLatin1(o.name), o.dark, o.sidebarDark, hex(o.sidebarBG),
                 hex(o.sidebarText), hex(o.sidebarMuted), hex(o.sidebarSelection), hex(o.listBG), hex(o.listText),
                 hex(o.listMuted), hex(o.listSelection), hex(o.editorBG), hex(o.text), hex(o.muted), hex(o.accent),
                 hex(o.codeBG), hex(o.highlight), hex(o.separator));
}

// clang-format off
constexpr Own kOwn[] = {
    {"paper", "Paper", false, true, 0x2D2C2E, 0xE9E6E2, 0x8F8B87, 0x454246, 0xF7F5F1, 0x2B2A28, 0x8E8A84, 0xEAE6DF,
     0xFFFEFB, 0x353331, 0xB9B5AE, 0xDE4F4A, 0xF3F0EA, 0xFFE59A, 0xE7E3DC},
    {"fog", "Fog", false, false, 0xE6EAEF, 0x2B3440, 0x898F98, 0xD3D8DE, 0xF1F3F6, 0x2B3440, 0x8892A0, 0xE3E6E9,
     0xFAFBFC, 0x2B3440, 0x99A2AE, 0x4F7DD9, 0xF1F2F4, 0xFFE8A3, 0xDDE2E8},
    {"sepia", "Sepia", false, true, 0x3A3028, 0xF0E5D3, 0xA39381, 0x4E4236, 0xF3EAD9, 0x40362C, 0x9A8B78, 0xE7DBC5,
     0xFBF5E6, 0x473D32, 0xBDAC95, 0xC4632F, 0xF0E6D2, 0xF4D688, 0xE4D8C2},
    {"meadow", "Meadow", false, false, 0xE5ECE7, 0x27372E, 0x76887C, 0xCFDED4, 0xF3F7F4, 0x26302B, 0x85928A, 0xE0EAE3,
     0xFFFFFF, 0x2B332E, 0xA9B5AD, 0x2B9A6E, 0xEEF4F0, 0xD9F2BF, 0xDCE5DF},
    {"blush", "Blush", false, false, 0xF5E8E9, 0x4A2F34, 0xA2858A, 0xEBD3D7, 0xFCF6F6, 0x3E2C30, 0xA08B8F, 0xF2E3E5,
     0xFFFDFD, 0x3D2D30, 0xC3AEB2, 0xC94B6C, 0xF8EEEF, 0xFFE0A8, 0xF0E2E4},
    {"newsprint", "Newsprint", false, true, 0x2F2E2B, 0xE9E6E2, 0x8C8A87, 0x42403D, 0xEDE9E0, 0x2A2925, 0x8A867C,
     0xDFDCD3, 0xF4F1EA, 0x2A2925, 0x9A968D, 0x2F2E2B, 0xEBE8E1, 0xF2D675, 0xDCD7CC},
    {"contrast", "High Contrast", false, false, 0xF0F0F0, 0x000000, 0x787878, 0xD8D8D8, 0xFFFFFF, 0x000000, 0x4D4D4D,
     0xEDEDED, 0xFFFFFF, 0x000000, 0x686868, 0x0047CC, 0xF4F4F4, 0xFFE14D, 0xB3B3B3},
    {"graphite", "Graphite", true, true, 0x1C1C1E, 0xDEDDE0, 0x7D7C82, 0x333236, 0x232325, 0xE6E5E8, 0x86858B, 0x353438,
     0x29292B, 0xDCDBDE, 0x6E6D73, 0xF26D67, 0x333235, 0x6A5A22, 0x38373A},
    {"midnight", "Midnight", true, true, 0x121722, 0xCDD5E3, 0x6B768A, 0x212A3C, 0x171D2A, 0xD8DFEB, 0x7A859A, 0x252F44,
     0x1B2231, 0xD3DAE7, 0x56627A, 0x7EA9FF, 0x232C3F, 0x4D4520, 0x263046},
    {"ink", "Ink", true, true, 0x000000, 0xE6E6E6, 0x737373, 0x1E1E1E, 0x0A0A0B, 0xE6E6E6, 0x6E6E73, 0x202021,
     0x000000, 0xE6E6E6, 0x5E5E62, 0xFF6B5E, 0x101010, 0x5C4A12, 0x1C1C1E},
    {"ember", "Ember", true, true, 0x16110E, 0xEADBCB, 0x80766D, 0x322B27, 0x1D1613, 0xEADBCB, 0x8C7A6A, 0x322A25,
     0x231B17, 0xEADBCB, 0x7C6C5E, 0xF0A04B, 0x312824, 0x5E4416, 0x342923},
};
// clang-format on

const QList<Theme> &ownThemes()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // references into it stay valid for the rest of the program.
    static const QList<Theme> themes = [] {
        QList<Theme> list;
        for (const Own &o : kOwn)
            list.append(make(o));
        return list;
    }();
    return themes;
}
} // namespace

// Three muted colours are adjusted against the background they are drawn on, with that area's
// normal text colour as the other input. The initialisers read the parameters and not the members,
// so they do not depend on the order in which the members are declared.
Theme::Theme(QString id, QString name, bool isDark, bool sidebarIsDark, QColor sidebarBG, QColor sidebarText,
             QColor sidebarMuted, QColor sidebarSelection, QColor listBG, QColor listText, QColor listMuted,
             QColor listSelection, QColor editorBG, QColor text, QColor muted, QColor accent, QColor codeBG,
             QColor highlight, QColor separator, QString family, std::optional<QString> credit)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_isDark(isDark)
    , m_sidebarIsDark(sidebarIsDark)
    , m_sidebarBG(sidebarBG)
    , m_sidebarText(sidebarText)
    , m_sidebarMuted(Colors::readable(sidebarMuted, sidebarBG, sidebarText, kReadableRatio))
    , m_sidebarSelection(sidebarSelection)
    , m_listBG(listBG)
    , m_listText(listText)
    , m_listMuted(Colors::readable(listMuted, listBG, listText, kReadableRatio))
    , m_listSelection(listSelection)
    , m_editorBG(editorBG)
    , m_text(text)
    , m_muted(muted)
    , m_accent(accent)
    , m_codeBG(codeBG)
    , m_highlight(highlight)
    , m_separator(separator)
    , m_family(std::move(family))
    , m_credit(std::move(credit))
    , m_secondary(Colors::readable(muted, editorBG, text, kReadableRatio))
{ }

// A t of 0 gives a and 1 gives b. Mixing 0x000000 and 0xFFFFFF at 0.5 yields 127.5 per channel,
// which rounds to 128, so the result is 0x808080.
quint32 Theme::mix(quint32 a, quint32 b, double t)
{
    const double s = 1.0 - t;
    auto one = [&](int shift) {
        return roundChannel(s * channel(a, shift) + t * channel(b, shift));
    };
    return rgb(one(16), one(8), one(0));
}

// The editor takes bg, the list takes surface and the sidebar takes panel; selections and the code
// background are the area's own background with a little text colour mixed in. Dark themes use
// larger shares, such as 0.13 against 0.1 for the sidebar selection.
Theme Theme::palette(const QString &id, const QString &name, const QString &family, bool dark, quint32 bg,
                     quint32 surface, std::optional<quint32> panel, quint32 fg, quint32 muted, quint32 border,
                     quint32 accent, quint32 highlight, std::optional<QString> credit)
{
    quint32 panelValue;
    if (panel) {
        panelValue = *panel;
    } else {
        // Without a panel the sidebar becomes a darker surface, in light and dark themes alike. A
        // dark surface of 0x1F1D2E turns into 0x1A1827: 31 · 0.84 = 26.04, 29 · 0.84 = 24.36 and
        // 46 · 0.84 = 38.64.
        const double f = dark ? 0.84 : 0.965;
        panelValue = rgb(roundChannel(channel(surface, 16) * f), roundChannel(channel(surface, 8) * f),
                         roundChannel(channel(surface, 0) * f));
    }
    // Perceived brightness on the raw channels, deliberately without gamma: it only decides the
    // sidebar's mode, not a contrast ratio.
    const double luminance
        = (0.2126 * channel(panelValue, 16) + 0.7152 * channel(panelValue, 8) + 0.0722 * channel(panelValue, 0))
        / 255.0;
    const bool sidebarIsDark = luminance < 0.5;
    // The theme's text colour only suits a sidebar of the same mode. A light theme with a dark
    // panel gets the light 0xE9E6E2 instead, and a dark theme with a light panel gets 0x2B2A28.
    const quint32 sidebarText = sidebarIsDark == dark ? fg : (sidebarIsDark ? 0xE9E6E2 : 0x2B2A28);
    // Only the editor's muted colour is drawn 15 percent towards its background; the list receives
    // the base value as given.
    const quint32 mutedMix = mix(bg, muted, 0.85);

    Theme theme(id, name, dark, sidebarIsDark, hex(panelValue), hex(sidebarText),
                hex(mix(panelValue, sidebarText, 0.5)), hex(mix(panelValue, sidebarText, dark ? 0.13 : 0.1)),
                hex(surface), hex(fg), hex(muted), hex(mix(surface, fg, dark ? 0.1 : 0.07)), hex(bg), hex(fg),
                hex(mutedMix), hex(accent), hex(mix(bg, fg, dark ? 0.07 : 0.045)), hex(highlight), hex(border), family,
                std::move(credit));
    return theme;
}

QString Theme::fullName() const
{
    if (m_family == QLatin1String("Tobu"))
        return m_name;
    // Avoids repeating a family that the name already contains. An empty family also ends here,
    // because every string contains the empty one.
    if (m_name.contains(m_family, Qt::CaseInsensitive))
        return m_name;
    return m_family + QLatin1Char(' ') + m_name;
}

QColor Theme::tagBG() const
{
    // Works on a copy, so the stored accent stays opaque.
    QColor c = m_accent;
    c.setAlphaF(m_isDark ? 0.18f : 0.11f);
    return c;
}

std::optional<QString> Theme::colorName(const QColor &color)
{
    // Hue, saturation and brightness in double precision from the sRGB bytes, so that hues on a
    // row's bound (345°, 15°) land where the table puts them.
    const quint32 v = Colors::hexValue(color);
    const double r = channel(v, 16) / 255.0, g = channel(v, 8) / 255.0, b = channel(v, 0) / 255.0;
    const double maxC = std::max({r, g, b}), minC = std::min({r, g, b}), delta = maxC - minC;
    const double brightness = maxC;
    const double saturation = maxC > 0 ? delta / maxC : 0;
    // Must come before the hue: a grey has a delta of 0, and its saturation of 0 returns here
    // before anything is divided by delta.
    if (std::isnan(saturation) || std::isnan(brightness) || saturation < 0.12 || brightness < 0.15)
        return std::nullopt;
    double deg;
    // Exact comparison is sound because maxC is a copy of one of the three. Adding 6 before fmod
    // keeps hues just below red positive: 0xC94B6C gives -33/126 + 6, about 5.738, hence 344.3°,
    // which just misses red and ends as pink.
    if (maxC == r)
        deg = 60.0 * std::fmod((g - b) / delta + 6.0, 6.0);
    else if (maxC == g)
        deg = 60.0 * ((b - r) / delta + 2.0);
    else
        deg = 60.0 * ((r - g) / delta + 4.0);
    if (deg < 15 || deg >= 345)
        return QStringLiteral("red");
    // Brown is a dark orange, so this range alone also looks at brightness. 0xC4632F has 196/255 =
    // 0.77 and is orange; 0x3A3028 has 58/255 = 0.23 and is brown.
    if (deg < 42)
        return brightness < 0.6 ? QStringLiteral("brown") : QStringLiteral("orange");
    if (deg < 68)
        return QStringLiteral("yellow");
    if (deg < 160)
        return QStringLiteral("green");
    if (deg < 195)
        return QStringLiteral("teal");
    if (deg < 255)
        return QStringLiteral("blue");
    if (deg < 290)
        return QStringLiteral("purple");
    return QStringLiteral("pink");
}

QStringList Theme::colorWords() const
{
    QStringList words{m_isDark ? QStringLiteral("dark") : QStringLiteral("light")};
    // Sepia yields "light", "orange" and "brown": its editor background has a saturation of only
    // 0.08 and adds no word. Repeated hues are listed once.
    for (const QColor *c : {&m_accent, &m_editorBG, &m_sidebarBG}) {
        if (const auto word = colorName(*c); word && !words.contains(*word))
            words.append(*word);
    }
    return words;
}

// These accessors pick by position, so a row inserted into or moved within kOwn must be matched by
// the indices here.
const Theme &Theme::paper()
{
    return ownThemes().at(0);
}
const Theme &Theme::fog()
{
    return ownThemes().at(1);
}
const Theme &Theme::sepia()
{
    return ownThemes().at(2);
}
const Theme &Theme::meadow()
{
    return ownThemes().at(3);
}
const Theme &Theme::blush()
{
    return ownThemes().at(4);
}
const Theme &Theme::newsprint()
{
    return ownThemes().at(5);
}
const Theme &Theme::contrast()
{
    return ownThemes().at(6);
}
const Theme &Theme::graphite()
{
    return ownThemes().at(7);
}
const Theme &Theme::midnight()
{
    return ownThemes().at(8);
}
const Theme &Theme::ink()
{
    return ownThemes().at(9);
}
const Theme &Theme::ember()
{
    return ownThemes().at(10);
}

const QList<Theme> &Theme::all()
{
    // Own themes come first, which puts them ahead in every filtered list and lets them win an id
    // lookup.
    static const QList<Theme> themes = ownThemes() + catalog();
    return themes;
}

QList<Theme> Theme::light()
{
    QList<Theme> out;
    for (const Theme &t : all())
        if (!t.isDark())
            out.append(t);
    return out;
}

QList<Theme> Theme::dark()
{
    QList<Theme> out;
    for (const Theme &t : all())
        if (t.isDark())
            out.append(t);
    return out;
}

QList<std::pair<QString, QList<Theme>>> Theme::families(const QList<Theme> &themes)
{
    QList<std::pair<QString, QList<Theme>>> groups;
    for (const Theme &t : themes) {
        // Searches the groups already opened, so a family whose light and dark themes lie far
        // apart in the input still ends up in one group.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == t.family(); });
        if (it == groups.end())
            groups.append({t.family(), {t}});
        else
            it->second.append(t);
    }
    return groups;
}

std::optional<Theme> Theme::named(const QString &id)
{
    for (const Theme &t : all())
        if (t.id() == id)
            return t;
    return std::nullopt;
}

Theme Theme::resolve(const QString &id, ColorScheme scheme)
{
    return resolve(id, scheme, Defaults::standard());
}

// The settings are consulted only for the id "system"; a missing or unknown stored choice ends at
// Graphite for dark and Paper for light.
Theme Theme::resolve(const QString &id, ColorScheme scheme, const Defaults &defaults)
{
    if (id == QLatin1String("system")) {
        // Only a stored text counts; "system" stored here is not followed a second time.
        if (scheme == ColorScheme::dark)
            return named(defaults.string(Prefs::autoDark).value_or(QString())).value_or(graphite());
        return named(defaults.string(Prefs::autoLight).value_or(QString())).value_or(paper());
    }
    return named(id).value_or(paper());
}
