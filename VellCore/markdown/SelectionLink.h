#pragma once

#include "markdown/Ranges.h"

#include <QString>
#include <optional>

// Turns a selection, or the item under a bare caret, into the label of a link, and writes the link.
class SelectionLink
{
public:
    // The label's range, or nothing when the selection spans lines or nothing but blanks would be left.
    static std::optional<TextRange> linkRange(const QString &text, TextRange selection);
    static bool isMultiline(const QString &text, TextRange selection);
    // The plain title a Markdown label stands for.
    static QString title(const QString &label);
    static QString escapedLabel(const QString &label);
    // A Markdown link to the target, or without one a wiki link to the title.
    static QString markdown(const QString &label, const QString &title, const std::optional<QString> &target);
};
