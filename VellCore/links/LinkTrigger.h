#pragma once

#include <QStringView>
#include <optional>

#include "platform/TextRange.h"

// What opened the inline link picker: a typed "[[" (a wiki link) or "](" (the target of a Markdown
// link), with the range of the query typed after it up to the caret.
struct LinkTrigger
{
    enum class Kind { wiki, target };
    Kind kind = Kind::wiki;
    TextRange range;

    bool operator==(const LinkTrigger &other) const = default;

    // The trigger that `prefix` (the caret's line from its start up to the caret) ends in; its range
    // counts from `lineStart`. The later of the two pairs on the line decides.
    static std::optional<LinkTrigger> find(QStringView prefix, qsizetype lineStart);
};
