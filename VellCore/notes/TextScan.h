#pragma once

#include <QChar>
#include <QStringView>
#include <QtAlgorithms>

#include "platform/UnicodeClass.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Small scanning helpers shared by the note readers, which look at every character of every note.
namespace TextScan {

// The note grammar's space class (the patterns' \s: ICU's White_Space, U+000B and U+0085
// among it). None lies outside the Basic Multilingual Plane, so one code unit decides.
inline bool isGrammarSpace(char16_t c)
{
    return UnicodeClass::isSpace(c);
}

// Where `c` next occurs from `from`, or -1. Inline, as the readers look for characters that are
// often only a few dozen places apart, where a library call costs more than the search.
inline qsizetype indexOf(QStringView s, char16_t c, qsizetype from = 0)
{
    const char16_t *p = s.utf16();
    const qsizetype n = s.size();
    qsizetype i = from < 0 ? 0 : from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted));
        if (mask)
            return i + qCountTrailingZeroBits(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == c)
            return i;
    return -1;
}

// Where a short `needle` next occurs from `from`, or -1. Searches for its first character, which
// is much faster than the library's search for a whole short needle.
inline qsizetype indexOf(QStringView s, QStringView needle, qsizetype from = 0)
{
    if (needle.isEmpty())
        return from <= s.size() ? qMax(from, qsizetype(0)) : -1;
    const qsizetype last = s.size() - needle.size();
    const char16_t first = needle.front().unicode();
    for (qsizetype at = indexOf(s, first, from); at >= 0 && at <= last; at = indexOf(s, first, at + 1)) {
        qsizetype k = 1;
        while (k < needle.size() && s[at + k] == needle[k])
            ++k;
        if (k == needle.size())
            return at;
    }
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
