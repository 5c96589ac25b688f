#pragma once

#include <QString>

namespace Mnemonics {

// A text shown as written on a button, menu, action, check box, group box, tab or tool button:
// Qt reads a "&" there as the mark of the shortcut letter that follows and hides it, so "Fruit &
// Vegetables" would show as "Fruit  Vegetables". Each "&" is doubled, which Qt shows as one. For
// note titles, the user's text and the system's own texts, never for the menu bar's own titles,
// whose marks are meant.
inline QString literal(const QString &text)
{
    QString out = text;
    out.replace(u'&', QLatin1String("&&"));
    return out;
}

// What Qt shows of a text with marks: each lone "&" gone, each "&&" one "&".
inline QString shown(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && ++i >= text.size())
            break;
        out += text[i];
    }
    return out;
}

} // namespace Mnemonics
