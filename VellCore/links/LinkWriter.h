#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "links/LinkTrigger.h"
#include "notes/Note.h"

// How a link to a note is written into the linking note's text.
class LinkWriter
{
public:
    // The Markdown target from one note to another: the encoded path relative to the linking
    // note's folder; none when the style is "wiki" or either note has no file of its own.
    static std::optional<QString> target(const std::optional<Note> &from, const Note &to, const QString &linkStyle);

    // What replaces the picker's query once a note is chosen, and where the caret goes.
    struct Insertion
    {
        TextRange range;
        QString text;
        qsizetype caret = 0;
        bool operator==(const Insertion &other) const = default;
    };
    // After "[[" the whole link (the brackets typed, and "]]" already after the query, taken in);
    // after "](" the target and its ")" unless one follows already.
    static Insertion insertion(QStringView text, const LinkTrigger &trigger, const Note &note,
                               const std::optional<QString> &target);
};
