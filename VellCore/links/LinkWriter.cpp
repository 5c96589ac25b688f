#include "links/LinkWriter.h"

#include <QFileInfo>

#include "markdown/SelectionLink.h"
#include "notes/LinkPath.h"

std::optional<QString> LinkWriter::target(const std::optional<Note> &from, const Note &to, const QString &linkStyle)
{
    if (linkStyle == QLatin1String("wiki") || !from || !from->fileURL() || !to.fileURL())
        return std::nullopt;
    return LinkPath::encode(LinkPath::relative(QFileInfo(*from->fileURL()).path(), *to.fileURL()));
}

LinkWriter::Insertion LinkWriter::insertion(QStringView text, const LinkTrigger &trigger, const Note &note,
                                            const std::optional<QString> &target)
{
    const qsizetype after = trigger.range.end();
    if (trigger.kind == LinkTrigger::Kind::target) {
        const QString path = target.value_or(LinkPath::encode(note.fileName().value_or(note.title())));
        const bool closed = after < text.size() && text[after] == u')';
        const QString written = closed ? path : path + u')';
        // A ")" typed already stays and the caret goes past it.
        return {trigger.range, written, trigger.range.location + written.size() + (closed ? 1 : 0)};
    }
    TextRange range{trigger.range.location - 2, trigger.range.length + 2};
    if (after + 2 <= text.size() && text.mid(after, 2) == u"]]")
        range.length += 2;
    // Written as the link panel writes its links, so brackets in a title can't end the label early.
    const QString written = SelectionLink::markdown(note.title(), note.title(), target);
    return {range, written, range.location + written.size()};
}
