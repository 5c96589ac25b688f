#include "platform/TextCase.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

QString TextCase::lower(const QString &text)
{
    // ASCII needs no tables, and most names are ASCII.
    bool ascii = true, upper = false;
    for (const QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (ascii)
        return upper ? text.toLower() : text;
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    // Full lower-casing can grow a text (one code unit to three at most).
    QString out(text.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), source,
                                        int32_t(text.size()), "", &status);
    if (U_FAILURE(status))
        return text.toLower();
    out.truncate(length);
    return out;
}

namespace {

// ICU's full case folding alone.
QString foldCase(const QString &text)
{
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    // Full folding grows a code unit to three at most.
    QString out(text.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), source,
                                         int32_t(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    out.truncate(length);
    return out;
}

} // namespace

QString TextCase::fold(const QString &text, Width width)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return text.toLower();
    // Decomposition splits accents off their letters, to be dropped; the compatibility form also
    // maps full- and half-width forms onto their plain letters.
    const QString decomposed
        = text.normalized(width == Width::folded ? QString::NormalizationForm_KD : QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed[i];
        if (c.isHighSurrogate() && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            if (QChar::category(QChar::surrogateToUcs4(c, decomposed[i + 1])) != QChar::Mark_NonSpacing) {
                stripped += c;
                stripped += decomposed[i + 1];
            }
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            stripped += c;
    }
    return foldCase(stripped).normalized(QString::NormalizationForm_C);
}
