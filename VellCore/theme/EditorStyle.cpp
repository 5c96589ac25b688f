/*
 * Gathers the settings an editor lays out with into one value, putting a default wherever the
 * store has nothing usable. fromPreferences reads all seven members from the store, while
 * forPostIt takes its theme as given and reads only the face and the two switches. isStyleKey
 * mirrors what fromPreferences reads, so the two must change together.
 */
#include "theme/EditorStyle.h"

#include "platform/Defaults.h"
#include "theme/Prefs.h"

namespace {
EditorFont storedFont(const Defaults &d)
{
    // There are two fallbacks: an absent value becomes the default raw text, and a text that names
    // no face, such as "Serif" with a capital, becomes avenir.
    return EditorFont::fromRawValue(d.string(Prefs::font).value_or(PrefDefault::font)).value_or(EditorFont::avenir);
}

bool storedFlag(const Defaults &d, const QString &key, bool fallback)
{
    return d.boolean(key).value_or(fallback);
}
} // namespace

bool EditorStyle::operator==(const EditorStyle &other) const
{
    return theme == other.theme && font == other.font && size == other.size && lineHeight == other.lineHeight
        && maxWidth == other.maxWidth && hideMarkup == other.hideMarkup && spellcheck == other.spellcheck;
}

bool EditorStyle::isThemeKey(const QString &key)
{
    return key == Prefs::theme || key == Prefs::autoLight || key == Prefs::autoDark;
}

bool EditorStyle::isStyleKey(const QString &key)
{
    return isThemeKey(key) || key == Prefs::font || key == Prefs::size || key == Prefs::lineHeight
        || key == Prefs::width || key == Prefs::hideMarkup || key == Prefs::spellcheck;
}

EditorStyle EditorStyle::fromPreferences(ColorScheme scheme)
{
    return fromPreferences(scheme, Defaults::standard());
}

EditorStyle EditorStyle::fromPreferences(ColorScheme scheme, const Defaults &d)
{
    // Filled by position in the order the members are declared. Size, line height and width are
    // all doubles, so swapping two would still compile.
    return EditorStyle{
        Theme::resolve(d.string(Prefs::theme).value_or(PrefDefault::theme), scheme, d),
        storedFont(d),
        d.number(Prefs::size).value_or(PrefDefault::size),
        d.number(Prefs::lineHeight).value_or(PrefDefault::lineHeight),
        d.number(Prefs::width).value_or(PrefDefault::width),
        storedFlag(d, Prefs::hideMarkup, PrefDefault::hideMarkup),
        storedFlag(d, Prefs::spellcheck, PrefDefault::spellcheck),
    };
}

EditorStyle EditorStyle::forPostIt(const Theme &theme, const Defaults &d)
{
    // The stored size, line height and width are not read here, so changing them leaves a post-it
    // as it is.
    return EditorStyle{theme,
                       storedFont(d),
                       14,
                       1.3,
                       10000,
                       storedFlag(d, Prefs::hideMarkup, PrefDefault::hideMarkup),
                       storedFlag(d, Prefs::spellcheck, PrefDefault::spellcheck)};
}
