#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The two ways kitchen texts are tidied before they are read or compared.
namespace KitchenText {
// Without case and accents ("Crème" → "creme", "ß" → "ss"), trimmed of white space and line
// breaks: the form under which items, headings and tags are compared.
QString fold(const QString &text);
// Trimmed of spaces and tabs (and the other space separators) at both ends.
QString trimmed(QStringView text);
// White space and line breaks at both ends.
QString trimmedLines(QStringView text);
// An ASCII decimal number: digits with an optional "." and fraction digits; anything else, white
// space included, doesn't read.
std::optional<double> decimal(QStringView text);
} // namespace KitchenText
