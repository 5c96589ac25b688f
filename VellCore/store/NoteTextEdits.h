#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "platform/Result.h"

// The rewrites behind the store's tag and to-do edits: pure functions of a note's text.
namespace NoteTextEdits {

// The text with the to-do on `line` ticked or unticked (a repeating one rolled forward to its next
// occurrence instead of ticked), and whether it is now done; none when the line is no to-do.
std::optional<std::pair<QString, bool>> toggledTask(const QString &text, int line);
// The text with the tag added to its first line of tags only, else on a line of its own at the end.
QString appendingTag(const QString &tag, const QString &text);
// Refuses a tag name that the tag grammar would read back as another tag.
Result<void> checkTagName(const QString &name);

} // namespace NoteTextEdits
