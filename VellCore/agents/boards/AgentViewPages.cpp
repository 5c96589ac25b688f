// Agent view pages made into page content: every live value read from the library at the moment
// of rendering, nothing cached, a block that can't be shown made a problem part.
#include <QPointer>

#include "agents/boards/AgentViews.h"
#include "agents/records/AgentRecords.h"
#include "notes/MarkdownGrammar.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"
#include "platform/Workers.h"

namespace {

QString noNote(const QString &reference)
{
    return QStringLiteral("No note \u201C") + reference + QStringLiteral("\u201D.");
}

bool isBlankLine(const QString &line)
{
    return trimmedOf(line, u" \t").isEmpty();
}

// Strips the leading hashes and the blanks around the rest, then lowercases, so "## Open Items"
// and a wanted section "open items" compare equal. It doesn't judge whether the line is a heading;
// excerpt() asks the grammar that first.
QString headingTitle(const QString &line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    return TextCase::lower(trimmedBlanks(QStringView(line).mid(hashes)));
}

// An item may carry several sources: progress wins over count, and count over the fixed value,
// with a dash when there is none. The index becomes the metric's id, so ids are unique within one
// block only.
PageContent::Metric metric(const ViewSpec::Item &item, int index)
{
    PageContent::Metric m;
    m.id = index;
    m.label = item.label;
    m.icon = item.icon;
    m.tone = DS::Tone::named(item.tone ? item.tone : std::optional<QString>(QStringLiteral("accent")));
    if (item.progress) {
        ViewSpec::TodoQuery all = *item.progress;
        // Done cards must be in the result, whatever the query itself says, or there would be
        // nothing to count: 8 cards of which 3 are done give "3/8". A query that fails leaves both
        // at 0 and shows "0/0".
        all.includeDone = true;
        qint64 done = 0, total = 0;
        if (const auto board = AgentViews::board(all, QStringLiteral("note"))) {
            total = board->cards.size();
            done = std::count_if(board->cards.begin(), board->cards.end(),
                                 [](const PluginUI::Board::Card &c) { return c.done.value_or(false); });
        }
        m.value = QString::number(done) + u'/' + QString::number(total);
        m.progress = PageContent::Progress{done, total};
    } else if (item.count) {
        const auto board = AgentViews::board(*item.count, QStringLiteral("note"));
        m.value = board ? QString::number(board->cards.size()) : QStringLiteral("0");
    } else {
        m.value = item.value.value_or(QStringLiteral("\u2014"));
    }
    return m;
}

PageContent::Part todos(const ViewSpec::Block &block)
{
    if (!block.source)
        return PageContent::Problem{QStringLiteral("No to-dos to show.")};
    auto board = AgentViews::board(*block.source, block.groupBy.value_or(QStringLiteral("state")));
    if (!board)
        return PageContent::Problem{board.error()};
    const qsizetype limit = block.limit.value_or(AgentViews::defaultTodoLimit);
    PageContent::Todos part;
    part.title = block.title;
    part.display = block.display.value_or(QStringLiteral("list"));
    part.board.columns = board->columns;
    // The query returns every card and the cut is made here, so that the number left out is known:
    // 30 cards with a limit of 20 give 20 cards and `more` 10. A negative limit counts as 0.
    // Columns are kept even when their cards are cut.
    part.board.cards = board->cards.mid(0, std::max<qsizetype>(limit, 0));
    part.more = int(board->cards.size() - part.board.cards.size());
    return part;
}

// A block without a reference, a reference that resolves to nothing and a note whose text can't be
// loaded end in the same problem sentence.
PageContent::Part note(const ViewSpec::Block &block)
{
    const QString reference = block.note.value_or(QString());
    if (!block.note)
        return PageContent::Problem{noNote(reference)};
    const auto found = AgentRecords::resolveNote(reference);
    if (!found)
        return PageContent::Problem{noNote(reference)};
    const std::optional<QString> text = found->loadText(true);
    if (!text)
        return PageContent::Problem{noNote(reference)};
    const AgentViews::Excerpt excerpt = AgentViews::excerpt(*text, block.section);
    PageContent::Note part;
    // The block's own title comes first, then the section it asks for, then the title of the note.
    part.title = block.title ? block.title : block.section ? block.section : std::optional<QString>(found->title());
    part.id = found->id();
    part.line = excerpt.line;
    part.text = excerpt.text;
    return part;
}

// Every type string ends in some part, the unknown ones in a Problem, so one bad block can't keep
// the rest of the page from being shown.
PageContent::Part part(const ViewSpec::Block &block)
{
    const QString &type = block.type;
    if (type == u"markdown")
        return PageContent::Markdown{block.text.value_or(QString())};
    if (type == u"metrics") {
        PageContent::Metrics part{block.title, {}};
        const QList<ViewSpec::Item> items = block.items.value_or(QList<ViewSpec::Item>());
        for (int i = 0; i < items.size(); ++i)
            part.metrics.append(metric(items[i], i));
        return part;
    }
    if (type == u"todos")
        return todos(block);
    if (type == u"note")
        return note(block);
    if (type == u"add")
        return PageContent::Add{block.title, block.note.value_or(QString()), block.under,
                                block.placeholder.value_or(QStringLiteral("New to-do"))};
    if (type == u"actions")
        return PageContent::Actions{block.title, block.items.value_or(QList<ViewSpec::Item>())};
    if (type == u"diagram") {
        PageContent::Diagram::Pending input{block.nodes.value_or(QList<ViewSpec::Node>()),
                                            block.edges.value_or(QList<ViewSpec::Edge>()),
                                            block.direction == QStringLiteral("down")};
        // Nodes and edges are counted together. Past the limit the part carries an empty layout
        // and its input, which layOut() can work through on a worker thread; up to the limit the
        // layout is made right here and no pending input is left.
        if (input.nodes.size() + input.edges.size() > AgentViews::layOutAtOnce)
            return PageContent::Diagram{block.title, DiagramLayout(), std::move(input)};
        return PageContent::Diagram{block.title, DiagramLayout(input.nodes, input.edges, input.down), std::nullopt};
    }
    return PageContent::Problem{QStringLiteral("Tobu doesn\u2019t know \u201C") + type
                                + QStringLiteral("\u201D blocks.")};
}

} // namespace

// Gives one part per block, in block order, so a part's position is also its block's. A view
// without blocks gives empty content.
PageContent AgentViews::content(const ViewSpec &view)
{
    PageContent out;
    for (const ViewSpec::Block &block : view.blocks.value_or(QList<ViewSpec::Block>()))
        out.parts.append(part(block));
    return out;
}

// Uses the same metric() as the page does, so the numbers are queried anew on each call. Ids start
// over in each block: two blocks of two metrics give 0, 1, 0, 1.
QList<PageContent::Metric> AgentViews::metrics(const ViewSpec &view)
{
    QList<PageContent::Metric> out;
    for (const ViewSpec::Block &block : view.blocks.value_or(QList<ViewSpec::Block>())) {
        if (block.type != u"metrics")
            continue;
        const QList<ViewSpec::Item> items = block.items.value_or(QList<ViewSpec::Item>());
        for (int i = 0; i < items.size(); ++i)
            out.append(metric(items[i], i));
    }
    return out;
}

// Computes the layout on a worker thread and hands it to `done` by way of the notifier. `done` is
// not called when the worker doesn't start, when the app is stopping or when `context` is gone by
// then, so callers can't count on an answer.
void AgentViews::layOut(const PageContent::Diagram::Pending &diagram, QObject *context,
                        std::function<void(const DiagramLayout &)> done)
{
    // Handed back through the notifier, which lives as long as the process: whether `context` is
    // still there is asked on the main thread, where it is deleted.
    QPointer<QObject> target(context);
    // Fetched before the work starts, because the first call creates the notifier and a QObject
    // belongs to the thread that created it.
    QObject *back = &AgentViews::notifier();
    (void)Workers::general().start([diagram, back, target = std::move(target), done = std::move(done)]() mutable {
        DiagramLayout layout(diagram.nodes, diagram.edges, diagram.down);
        if (Workers::stopping())
            return;
        Workers::post(back, [target = std::move(target), done = std::move(done), layout = std::move(layout)] {
            if (target)
                done(layout);
        });
    });
}

AgentViews::Excerpt AgentViews::excerpt(const QString &text, const std::optional<QString> &section)
{
    // Empty lines are kept by the split, so an index into `lines` is the zero-based line number in
    // the whole note, which is what the excerpt returns.
    const QStringList lines = text.split(u'\n');
    int start = 0;
    // Front matter counts only when the very first line is exactly "---". With the lines "---",
    // "a: 1", "---", "Text" the start becomes 3; without a closing line it stays 0 and all is
    // shown.
    if (!lines.isEmpty() && lines.first() == u"---") {
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i] == u"---") {
                start = i + 1;
                break;
            }
    }
    int end = int(lines.size());
    const QString wanted = section ? TextCase::lower(trimmedBlanks(*section)) : QString();
    // A missing or blank section, or one that no heading matches, leaves the range as it is, and
    // the excerpt is the top of the note. Of several headings with the same title the first is
    // taken.
    if (!wanted.isEmpty()) {
        for (int i = 0; i < lines.size(); ++i) {
            const auto level = MarkdownGrammar::sectionHeadingLevel(lines[i]);
            if (!level || headingTitle(lines[i]) != wanted)
                continue;
            start = i + 1;
            // Deeper headings belong to the section: one of level 2 runs past those of level 3 and
            // ends before the next of level 2 or 1, or at the end of the note.
            for (int j = i + 1; j < lines.size(); ++j)
                if (const auto next = MarkdownGrammar::sectionHeadingLevel(lines[j]); next && *next <= *level) {
                    end = j;
                    break;
                }
            break;
        }
    }
    // Moves the start itself, so that the returned line is that of the first text shown. In a
    // section of blank lines it meets the end, and the excerpt is empty.
    while (start < end && isBlankLine(lines[start]))
        ++start;
    const QStringList shown = lines.mid(start, std::min(end - start, excerptLines));
    return {shown.join(u'\n').trimmed(), start};
}
