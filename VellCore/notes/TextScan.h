#pragma once

#include <QStringView>

// Small scanning helpers shared by the note readers, which look at every character of every note.
namespace TextScan {

// Where a short `needle` next occurs from `from`, or -1. Searches for its first character, which
// the library does much faster than for a whole short needle.
inline qsizetype indexOf(QStringView s, QStringView needle, qsizetype from = 0)
{
    const qsizetype last = s.size() - needle.size();
    const QStringView tail = needle.mid(1);
    for (qsizetype at = s.indexOf(needle.front(), from); at >= 0 && at <= last; at = s.indexOf(needle.front(), at + 1))
        if (s.mid(at + 1, tail.size()) == tail)
            return at;
    return -1;
}

inline bool contains(QStringView s, QStringView needle)
{
    return indexOf(s, needle) >= 0;
}

// Lone surrogates make a text invalid for the regular expressions, which then match nothing in it.
inline bool isValidUtf16(QStringView s)
{
    const char16_t *p = s.utf16();
    const qsizetype n = s.size();
    // Most texts hold no surrogate at all: look for one without a branch per character.
    unsigned surrogates = 0;
    for (qsizetype i = 0; i < n; ++i)
        surrogates |= unsigned((p[i] & 0xF800) == 0xD800);
    if (!surrogates)
        return true;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        if (c > 0xDBFF || i + 1 == n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF)
            return false;
        ++i;
    }
    return true;
}

} // namespace TextScan
