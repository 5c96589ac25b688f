#pragma once

#include "theme/EditorFont.h"
#include "theme/Theme.h"

class Defaults;

// Everything an editor and its highlighter need to lay out a note.
struct EditorStyle
{
    Theme theme;
    EditorFont font;
    double size; // points
    double lineHeight; // multiple of the font's natural line height
    double maxWidth; // points
    bool hideMarkup;
    bool spellcheck;

    // Themes compare by id; a size that is not a number equals nothing.
    bool operator==(const EditorStyle &other) const;

    // The main and note windows' style: the chosen theme under `scheme` and the editor settings,
    // each missing or mistyped value read as its default.
    static EditorStyle fromPreferences(ColorScheme scheme);
    static EditorStyle fromPreferences(ColorScheme scheme, const Defaults &defaults);

    // A post-it's style: its own colours, a fixed small layout, and the user's face and switches.
    static EditorStyle forPostIt(const Theme &theme, const Defaults &defaults);

    // Whether the settings key is one the resolved theme reads ("theme" and the automatic pair).
    static bool isThemeKey(const QString &key);
    // Whether a change of the key changes fromPreferences: the theme keys and the editor's own.
    static bool isStyleKey(const QString &key);
};
