/*
 * Tidies short kitchen texts for comparison, leaving case folding and trimming to the platform
 * helpers.
 */
#include "kitchen/KitchenText.h"

#include <optional>

#include "platform/TextCase.h"
#include "platform/TextTrim.h"

QString KitchenText::fold(const QString &text)
{
    // Full case folding already writes "ß" as "ss".
    return trimmedLines(TextCase::fold(text));
}

QString KitchenText::trimmed(QStringView text)
{
    return trimmedHorizontal(text);
}

QString KitchenText::trimmedLines(QStringView text)
{
    return trimmedWhere(text, [](QChar c) { return c.isSpace() || c == QChar(0x2028) || c == QChar(0x2029); })
        .toString();
}

std::optional<double> KitchenText::decimal(QStringView text)
{
    // At least one digit and at most one point: "." and "1.2.3" don't read, while "5." and ".5"
    // do.
    bool digits = false, point = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c == u'.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    return text.toString().toDouble();
}
