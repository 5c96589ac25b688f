/*
 * Answers character-class questions from ICU's property tables; all but isNumber() are meant for
 * characters past ASCII, which the header's inline tests settle first.
 */
#include "platform/UnicodeClass.h"

#include <unicode/uchar.h>

bool UnicodeClass::isWordBeyondAscii(char32_t c)
{
    // The two joiners are format characters, neither marks nor Alphabetic, so the tests below
    // would miss them.
    if (c == 0x200C || c == 0x200D)
        return true;
    if (U_GET_GC_MASK(UChar32(c)) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK))
        return true;
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

bool UnicodeClass::isSpaceBeyondAscii(char32_t c)
{
    return u_isUWhiteSpace(UChar32(c));
}

bool UnicodeClass::isBoundaryTransparentBeyondAscii(char32_t c)
{
    return u_charType(UChar32(c)) == U_FORMAT_CHAR || u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND);
}

bool UnicodeClass::isLetterOrNumberBeyondAscii(char32_t c)
{
    return U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK);
}

bool UnicodeClass::isNumber(char32_t c)
{
    if (c < 0x80)
        return c >= u'0' && c <= u'9';
    return U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK;
}
