#pragma once

#include <QString>

// A text in its composed canonical form (NFC), for comparing texts under canonical equivalence.
// Text below U+0300 (ASCII, Latin-1 and its extensions) has no combining marks and is already
// composed, so it is returned as it is without the cost of normalising.
inline QString canonicalText(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return text.normalized(QString::NormalizationForm_C);
    }
    return text;
}
