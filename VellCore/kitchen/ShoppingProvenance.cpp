/*
 * Works in two steps joined by the line key: `authors` indexes the changes by the lines they
 * touched, and `of` looks up one row's to-do text in that index.
 */
#include "kitchen/ShoppingProvenance.h"

#include "notes/LineChanges.h"
#include "notes/MarkdownGrammar.h"

namespace ShoppingProvenance {

QHash<QString, NoteChange> authors(const QList<NoteChange> &changes)
{
    QHash<QString, NoteChange> byKey;
    for (const NoteChange &change : changes)
        for (const QStringList &keys :
             {change.addedLines(), change.editedLines(), change.completedLines(), change.reopenedLines()})
            for (const QString &key : keys)
                if (!byKey.contains(key))
                    byKey.insert(key, change);
    // Dropped only once the index is built: skipped earlier, the user's own change would leave its
    // lines to an older change by someone else.
    byKey.removeIf([](const QHash<QString, NoteChange>::iterator it) { return it.value().mine; });
    return byKey;
}

std::optional<Credit> of(const QHash<QString, NoteChange> &byWhom, const QString &taskText, bool inCart)
{
    if (byWhom.isEmpty())
        return std::nullopt;
    const std::optional<QString> key = LineChanges::key(MarkdownGrammar::newTodoPrefix + taskText);
    if (!key)
        return std::nullopt;
    const auto change = byWhom.constFind(*key);
    if (change == byWhom.cend())
        return std::nullopt;
    const QStringList lines = inCart ? change->completedLines() : change->addedLines();
    // The newest change may have touched the line another way: an item one person added and
    // another later reopened gets no credit.
    if (!lines.contains(*key))
        return std::nullopt;
    return Credit{change->author,
                  (inCart ? QStringLiteral("ticked off by ") : QStringLiteral("added by ")) + change->author};
}

} // namespace ShoppingProvenance
