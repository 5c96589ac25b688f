// The adapted published schemes. Each row is a palette call; every shown colour is derived.
#include "theme/Theme.h"

namespace {
// Marks a row without a sidebar colour of its own. Colours here use 24 bits, so no 0xRRGGBB value
// can equal it. It must be turned into an empty optional before palette() sees it: channel() masks
// each byte, and the marker would otherwise pass as a white panel.
constexpr quint32 kNoPanel = 0xFFFFFFFF;

// One call of palette() in constant form, with the fields in the order of its parameters. Rows are
// initialised by position, so a field added or moved here has to be added or moved in every row as
// well.
struct Row
{
    // Has to be unique across this table and the own themes, because themes compare equal by id
    // and Theme::named returns the first match. It must not be "system", which Theme::resolve
    // handles before any lookup. Read as Latin-1, so keep it to ASCII.
    const char *id;
    // Need not be unique: two rows are called "Moon" and are told apart by their family, which
    // Theme::fullName puts in front when the name lacks it.
    const char *name; // UTF-8
    // The grouping key of Theme::families, compared exactly. A different accent, space or capital
    // letter would open a second group, just as "Gruvbox" and "Gruvbox Material" are two groups.
    const char *family; // UTF-8
    // Stated by hand and not derived from bg. It selects the mixing shares in palette() and
    // decides whether the theme appears in Theme::light or Theme::dark, while the sidebar's mode
    // is computed separately from the panel's brightness.
    bool dark;
    // bg is the editor, surface the list, panel the sidebar or kNoPanel, and border the separator.
    // fg colours the text of editor and list, and that of the sidebar when its mode equals the
    // theme's. These are eight neighbours of one type, so swapped values compile without a
    // warning.
    quint32 bg, surface, panel, fg, muted, border, accent, highlight;
    // Set in every row, so a catalogue theme always has a credit, whereas the own themes have
    // none.
    const char *credit; // UTF-8
};

// The credit texts are shared by the rows of a scheme, so a correction reaches its light and dark
// variants together. They hold non-ASCII characters such as the middle dot and have to be decoded
// as UTF-8. A row may also carry its own literal, as the two Nord rows do.
constexpr const char *kSolarized = "Solarized · Ethan Schoonover";
constexpr const char *kDracula = "Dracula · Zeno Rocha";
constexpr const char *kGruvbox = "Gruvbox · Pavel Pertsev";
constexpr const char *kGruvboxMaterial = "Gruvbox Material · Sainnhe Park";
constexpr const char *kCatppuccin = "Catppuccin";
constexpr const char *kRosePine = "Rosé Pine";
constexpr const char *kTokyoNight = "Tokyo Night · Folke Lemaitre (Apache-2.0)";
constexpr const char *kEverforest = "Everforest · Sainnhe Park";
constexpr const char *kKanagawa = "Kanagawa · Tommaso Laurenzi";
constexpr const char *kOne = "Atom One · GitHub";
constexpr const char *kAyu = "Ayu · Ike Ku";
constexpr const char *kPrimer = "Primer · GitHub";
constexpr const char *kTomorrow = "Tomorrow · Chris Kempson";
constexpr const char *kNightOwl = "Night Owl · Sarah Drasner";
constexpr const char *kOxocarbon = "Oxocarbon · Nyoom Engineering";
constexpr const char *kFlexoki = "Flexoki · Steph Ango (https://stephango.com/flexoki)";
// Shared by six rows, two light and four dark, whose names differ from the family name.
constexpr const char *kNightfox = "Nightfox · EdenEast";
constexpr const char *kPoimandres = "Poimandres · drcmda";
constexpr const char *kVitesse = "Vitesse · Anthony Fu";
constexpr const char *kMelange = "Melange · savq";
constexpr const char *kAlabaster = "Alabaster · Nikita Prokopov";

// clang-format off
constexpr Row kRows[] = {
    // id, name, family, dark, bg, surface, panel, fg, muted, border, accent, highlight, credit
    {"solarized-light", "Solarized Light", "Solarized", false, 0xFDF6E3, 0xEEE8D5, kNoPanel, 0x657B83, 0x93A1A1, 0xE4DDC8, 0x268BD2, 0xEBDBAA, kSolarized},
    {"nord-light", "Nord Light", "Nord", false, 0xECEFF4, 0xE5E9F0, 0xD8DEE9, 0x2E3440, 0x4C566A, 0xD8DEE9, 0x5E81AC, 0xEBCB8B, "Nord-inspired · Arctic Ice Studio"},
    {"alucard", "Alucard", "Dracula", false, 0xFFFBEB, 0xF5F1DE, kNoPanel, 0x1F1F1F, 0x6C664B, 0xCFCFDE, 0x644AC9, 0xF1E9B8, kDracula},
    {"gruvbox-light", "Gruvbox Light", "Gruvbox", false, 0xFBF1C7, 0xF2E5BC, 0xEBDBB2, 0x3C3836, 0x928374, 0xD5C4A1, 0x076678, 0xF6D88A, kGruvbox},
    {"gruvbox-material-light", "Gruvbox Material Light", "Gruvbox Material", false, 0xFBF1C7, 0xF4E8BE, kNoPanel, 0x654735, 0x7C6F64, 0xDDCCAB, 0x45707A, 0xF3DEAA, kGruvboxMaterial},
    {"catppuccin-latte", "Latte", "Catppuccin", false, 0xEFF1F5, 0xE6E9EF, 0xDCE0E8, 0x4C4F69, 0x8C8FA1, 0xCCD0DA, 0x8839EF, 0xF5E0B8, kCatppuccin},
    {"rose-pine-dawn", "Dawn", "Rosé Pine", false, 0xFAF4ED, 0xFFFAF3, 0xF2E9E1, 0x575279, 0x9893A5, 0xDFDAD9, 0x907AA9, 0xF6DDB9, kRosePine},
    {"tokyo-night-day", "Tokyo Night Day", "Tokyo Night", false, 0xE1E2E7, 0xD0D5E3, kNoPanel, 0x3760BF, 0x848CB5, 0xB4B5B9, 0x2E7DE9, 0xE8D9B8, kTokyoNight},
    {"everforest-light", "Everforest Light", "Everforest", false, 0xFDF6E3, 0xEFEBD4, kNoPanel, 0x5C6A72, 0x939F91, 0xBDC3AF, 0x8DA101, 0xFAEDCD, kEverforest},
    {"kanagawa-lotus", "Lotus", "Kanagawa", false, 0xF2ECBC, 0xE5DDB0, 0xDCD5AC, 0x545464, 0x8A8980, 0xD5CEA3, 0x4D699B, 0xE8D48F, kKanagawa},
    {"one-light", "One Light", "One", false, 0xFAFAFA, 0xF0F0F1, 0xE5E5E6, 0x383A42, 0xA0A1A7, 0xDBDBDC, 0x4078F2, 0xF3E6B3, kOne},
    {"ayu-light", "Ayu Light", "Ayu", false, 0xFCFCFC, 0xF3F4F5, kNoPanel, 0x5C6166, 0xABB0B6, 0xE7E8E9, 0xFFAA33, 0xF9E7BD, kAyu},
    {"primer-light", "Primer Light", "Primer", false, 0xFFFFFF, 0xF6F8FA, kNoPanel, 0x1F2328, 0x59636E, 0xD1D9E0, 0x0969DA, 0xFFF8C5, kPrimer},
    {"tomorrow", "Tomorrow", "Tomorrow", false, 0xFFFFFF, 0xF7F7F7, 0xEFEFEF, 0x4D4D4C, 0x8E908C, 0xD6D6D6, 0x4271AE, 0xF7E7A8, kTomorrow},
    {"light-owl", "Light Owl", "Night Owl", false, 0xFBFBFB, 0xF0F0F0, kNoPanel, 0x403F53, 0x989FB1, 0xD9D9D9, 0x4876D6, 0xF2E3A8, kNightOwl},
    {"flexoki-light", "Flexoki Light", "Flexoki", false, 0xFFFCF0, 0xF2F0E5, 0xE6E4D9, 0x100F0F, 0x6F6E69, 0xDAD8CE, 0x24837B, 0xFCEEB8, kFlexoki},
    {"dayfox", "Dayfox", "Nightfox", false, 0xF6F2EE, 0xF0EAE4, 0xE4DCD4, 0x3D2B5A, 0x837A72, 0xD3C7BB, 0x2848A9, 0xE7D2BE, kNightfox},
    {"dawnfox", "Dawnfox", "Nightfox", false, 0xFAF4ED, 0xF4EDE8, 0xEBE5DF, 0x575279, 0x9893A5, 0xEBDFE4, 0x286983, 0xF1DDB8, kNightfox},
    {"vitesse-light", "Vitesse Light", "Vitesse", false, 0xFFFFFF, 0xF7F7F7, kNoPanel, 0x393A34, 0xA0ADA0, 0xE7E7E7, 0x1C6B48, 0xF3E5B5, kVitesse},
    {"melange-light", "Melange Light", "Melange", false, 0xF1F1F1, 0xE9E1DB, kNoPanel, 0x54433A, 0x7D6658, 0xD9D3CE, 0xBC5C00, 0xEBD9A8, kMelange},
    {"alabaster", "Alabaster", "Alabaster", false, 0xF7F7F7, 0xEEEEEE, kNoPanel, 0x000000, 0x8A8A8A, 0xDDDDDD, 0x325CC0, 0xFFBC5D, kAlabaster},

    {"solarized-dark", "Solarized Dark", "Solarized", true, 0x002B36, 0x073642, 0x00212B, 0x839496, 0x586E75, 0x0D3D4A, 0x268BD2, 0x364726, kSolarized},
    {"nord", "Nord", "Nord", true, 0x2E3440, 0x3B4252, 0x272C36, 0xD8DEE9, 0x7B88A1, 0x434C5E, 0x88C0D0, 0x5D5A53, "Nord · Arctic Ice Studio"},
    {"dracula", "Dracula", "Dracula", true, 0x282A36, 0x21222C, 0x191A21, 0xF8F8F2, 0x6272A4, 0x44475A, 0xBD93F9, 0x53513A, kDracula},
    {"gruvbox-dark", "Gruvbox Dark", "Gruvbox", true, 0x282828, 0x32302F, 0x1D2021, 0xEBDBB2, 0x928374, 0x504945, 0xFE8019, 0x594C20, kGruvbox},
    {"gruvbox-material-dark", "Gruvbox Material Dark", "Gruvbox Material", true, 0x282828, 0x32302F, 0x1B1B1B, 0xD4BE98, 0x928374, 0x45403D, 0xD8A657, 0x4F422E, kGruvboxMaterial},
    {"catppuccin-frappe", "Frappé", "Catppuccin", true, 0x303446, 0x292C3C, 0x232634, 0xC6D0F5, 0x838BA7, 0x414559, 0xCA9EE6, 0x595449, kCatppuccin},
    {"catppuccin-macchiato", "Macchiato", "Catppuccin", true, 0x24273A, 0x1E2030, 0x181926, 0xCAD3F5, 0x8087A2, 0x363A4F, 0xC6A0F6, 0x56503F, kCatppuccin},
    {"catppuccin-mocha", "Mocha", "Catppuccin", true, 0x1E1E2E, 0x181825, 0x11111B, 0xCDD6F4, 0x7F849C, 0x313244, 0xCBA6F7, 0x575140, kCatppuccin},
    {"rose-pine", "Rosé Pine", "Rosé Pine", true, 0x191724, 0x1F1D2E, kNoPanel, 0xE0DEF4, 0x6E6A86, 0x26233A, 0xEBBCBA, 0x403D52, kRosePine},
    {"rose-pine-moon", "Moon", "Rosé Pine", true, 0x232136, 0x2A273F, kNoPanel, 0xE0DEF4, 0x6E6A86, 0x393552, 0xEA9A97, 0x44415A, kRosePine},
    {"tokyo-night", "Tokyo Night", "Tokyo Night", true, 0x1A1B26, 0x16161E, 0x13131A, 0xC0CAF5, 0x565F89, 0x292E42, 0x7AA2F7, 0x4B4430, kTokyoNight},
    {"tokyo-night-storm", "Storm", "Tokyo Night", true, 0x24283B, 0x1F2335, 0x1B1E2D, 0xC0CAF5, 0x565F89, 0x292E42, 0x7AA2F7, 0x4B4430, kTokyoNight},
    {"tokyo-night-moon", "Moon", "Tokyo Night", true, 0x222436, 0x1E2030, 0x191A2A, 0xC8D3F5, 0x636DA6, 0x2F334D, 0x82AAFF, 0x4E4633, kTokyoNight},
    {"everforest-dark", "Everforest Dark", "Everforest", true, 0x2D353B, 0x272E33, 0x232A2E, 0xD3C6AA, 0x859289, 0x475258, 0xA7C080, 0x4D4C43, kEverforest},
    {"kanagawa-wave", "Wave", "Kanagawa", true, 0x1F1F28, 0x1A1A22, 0x16161D, 0xDCD7BA, 0x727169, 0x363646, 0x7E9CD8, 0x49443C, kKanagawa},
    {"kanagawa-dragon", "Dragon", "Kanagawa", true, 0x181616, 0x12120F, 0x0D0C0C, 0xC5C9C5, 0x737C73, 0x393836, 0x8BA4B0, 0x49443C, kKanagawa},
    {"one-dark", "One Dark", "One", true, 0x282C34, 0x21252B, 0x1E2227, 0xABB2BF, 0x5C6370, 0x3E4451, 0x61AFEF, 0x514B35, kOne},
    {"ayu-mirage", "Mirage", "Ayu", true, 0x242936, 0x1F2430, 0x1C212B, 0xCCCAC2, 0x707A8C, 0x2D3340, 0xFFCC66, 0x4F4A3A, kAyu},
    {"ayu-dark", "Ayu Dark", "Ayu", true, 0x0B0E14, 0x0D1017, 0x07090D, 0xBFBDB6, 0x565B66, 0x1B1F29, 0xE6B450, 0x3E3621, kAyu},
    {"primer-dark", "Primer Dark", "Primer", true, 0x0D1117, 0x151B23, 0x010409, 0xF0F6FC, 0x9198A1, 0x3D444D, 0x4493F8, 0x3E3219, kPrimer},
    {"tomorrow-night", "Tomorrow Night", "Tomorrow", true, 0x1D1F21, 0x282A2E, 0x161719, 0xC5C8C6, 0x969896, 0x373B41, 0x81A2BE, 0x514B34, kTomorrow},
    {"tomorrow-night-eighties", "Eighties", "Tomorrow", true, 0x2D2D2D, 0x393939, 0x252525, 0xCCCCCC, 0x999999, 0x515151, 0x6699CC, 0x5C5231, kTomorrow},
    {"night-owl", "Night Owl", "Night Owl", true, 0x011627, 0x01111D, 0x010E1A, 0xD6DEEB, 0x637777, 0x1D3B53, 0x82AAFF, 0x4A4427, kNightOwl},
    {"oxocarbon", "Oxocarbon", "Oxocarbon", true, 0x161616, 0x1E1E1E, 0x101010, 0xF2F4F8, 0x8D8D8D, 0x393939, 0x78A9FF, 0x3E3A25, kOxocarbon},
    {"flexoki-dark", "Flexoki Dark", "Flexoki", true, 0x100F0F, 0x1C1B1A, kNoPanel, 0xCECDC3, 0x878580, 0x282726, 0x3AA99F, 0x4D3A0B, kFlexoki},
    {"nightfox", "Nightfox", "Nightfox", true, 0x192330, 0x16202C, 0x131A24, 0xCDCECF, 0x738091, 0x29394F, 0x719CD6, 0x4A452F, kNightfox},
    {"duskfox", "Duskfox", "Nightfox", true, 0x232136, 0x1E1C2E, 0x191726, 0xE0DEF4, 0x817C9C, 0x373354, 0x569FBA, 0x4A4437, kNightfox},
    {"nordfox", "Nordfox", "Nightfox", true, 0x2E3440, 0x292E39, 0x232831, 0xCDCECF, 0x60728A, 0x444C5E, 0x81A1C1, 0x5A5542, kNightfox},
    {"terafox", "Terafox", "Nightfox", true, 0x152528, 0x122023, 0x0F1C1E, 0xE6EAEA, 0x6D7F8B, 0x254147, 0x5A93AA, 0x4B4A2C, kNightfox},
    {"poimandres", "Poimandres", "Poimandres", true, 0x1B1E28, 0x171922, 0x13151C, 0xA6ACCD, 0x767C9D, 0x303340, 0x5DE4C7, 0x4A4A35, kPoimandres},
    {"vitesse-dark", "Vitesse Dark", "Vitesse", true, 0x121212, 0x181818, kNoPanel, 0xDBD7CA, 0x758575, 0x252525, 0x4D9375, 0x45402A, kVitesse},
    {"melange-dark", "Melange Dark", "Melange", true, 0x292522, 0x34302C, kNoPanel, 0xECE1D7, 0x867462, 0x403A36, 0xE49B5D, 0x4F4227, kMelange},
    {"alabaster-dark", "Alabaster Dark", "Alabaster", true, 0x0E1415, 0x121A1B, kNoPanel, 0xCECECE, 0x7D8C8D, 0x1E2A2C, 0x71ADE7, 0x4D4125, kAlabaster},
};
// clang-format on
} // namespace

// Turns kRows into themes in table order, so the light rows come before the dark ones. Theme::all
// calls this while initialising its own static list; nothing on this path may therefore call
// Theme::all, Theme::named or Theme::resolve, which would re-enter that initialisation.
const QList<Theme> &Theme::catalog()
{
    // Filled by the first caller while other threads wait, then never changed. The colour
    // derivation thus runs once per row and not on each call.
    static const QList<Theme> themes = [] {
        QList<Theme> list;
        // The size comes from the array itself, so added rows need no count to be updated and the
        // list allocates once.
        list.reserve(int(std::size(kRows)));
        for (const Row &r : kRows) {
            // The explicit optional gives both branches a common type, which nullopt and a bare
            // quint32 do not have. The first row has no panel, so palette() darkens its surface
            // 0xEEE8D5 to 0xE6E0CE; the second row's 0xD8DEE9 is passed on unchanged.
            const std::optional<quint32> panel = r.panel == kNoPanel ? std::nullopt : std::optional<quint32>(r.panel);
            // For the first row the computed panel has a brightness of about 0.88, so the sidebar
            // is light and keeps the text colour 0x657B83. The list selection becomes 0xE4E0CF,
            // the code background 0xF6F0DF and the editor's muted colour 0xA3AEAB before it is
            // made readable. Names, families and credits need fromUtf8, since Latin-1 would garble
            // the é in "Frappé".
            list.append(palette(QString::fromLatin1(r.id), QString::fromUtf8(r.name), QString::fromUtf8(r.family),
                                r.dark, r.bg, r.surface, panel, r.fg, r.muted, r.border, r.accent, r.highlight,
                                QString::fromUtf8(r.credit)));
        }
        return list;
    }();
    // The reference stays valid until the program ends; a caller that wants to change a theme has
    // to copy it first.
    return themes;
}
