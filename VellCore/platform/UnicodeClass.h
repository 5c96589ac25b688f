#pragma once

#include <QStringView>

// The character classes of ICU's regular expressions, from ICU's own tables, for the hand-written
// scans that must give the same answers as the grammar's ICU patterns. ASCII is decided inline.
namespace UnicodeClass {

bool isWordBeyondAscii(char32_t c);
bool isSpaceBeyondAscii(char32_t c);
bool isBoundaryTransparentBeyondAscii(char32_t c);
bool isLetterOrNumberBeyondAscii(char32_t c);
bool isNumber(char32_t c);

// \w: letters (Alphabetic), marks, decimal digits, connector punctuation, ZWNJ and ZWJ.
inline bool isWord(char32_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    return isWordBeyondAscii(c);
}

// \s: the White_Space property, U+000B and U+0085 among it.
inline bool isSpace(char32_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return isSpaceBeyondAscii(c);
}

// What \b looks through: a boundary never falls before a grapheme extender or a format character
// (U+200B, U+200E, U+00AD, …), and the character before a position is read past them.
inline bool isBoundaryTransparent(char32_t c)
{
    return c >= 0x80 && isBoundaryTransparentBeyondAscii(c);
}

// \p{L} or \p{N}.
inline bool isLetterOrNumber(char32_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    return isLetterOrNumberBeyondAscii(c);
}

// The code point that starts at `pos` (a lone surrogate stands for itself) and its length.
inline char32_t codePointAt(QStringView s, qsizetype pos, qsizetype *length = nullptr)
{
    const char16_t c = s[pos].unicode();
    if (QChar::isHighSurrogate(c) && pos + 1 < s.size() && s[pos + 1].isLowSurrogate()) {
        if (length)
            *length = 2;
        return QChar::surrogateToUcs4(c, s[pos + 1].unicode());
    }
    if (length)
        *length = 1;
    return c;
}

// The code point that ends right before `pos`, and where it starts.
inline char32_t codePointBefore(QStringView s, qsizetype pos, qsizetype *start = nullptr)
{
    const char16_t c = s[pos - 1].unicode();
    if (QChar::isLowSurrogate(c) && pos >= 2 && s[pos - 2].isHighSurrogate()) {
        if (start)
            *start = pos - 2;
        return QChar::surrogateToUcs4(s[pos - 2].unicode(), c);
    }
    if (start)
        *start = pos - 1;
    return c;
}

} // namespace UnicodeClass
