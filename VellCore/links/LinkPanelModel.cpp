/*
 * Works out what the link panel offers: how a text range is read when the panel opens, which rows
 * answer the query, and what text a new note or a link gets. opening yields a Mode and a proposed
 * title; with these in the public fields, refreshRows builds the rows from mode, query, suggestion
 * and store. Those fields are plain data, so changing one leaves the old rows standing until
 * refreshRows is called; setQuery calls it only for a different query.
 */
#include "links/LinkPanelModel.h"

#include "links/LinkCandidates.h"
#include "markdown/SelectionLink.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"
#include "store/NoteFiles.h"
#include "store/NoteStore.h"

namespace {

// The query must be lowered already; only the note's title and file stem are folded here.
bool startsWithFolded(const Note &note, const QString &lowerQuery)
{
    if (TextCase::lower(note.title()).startsWith(lowerQuery))
        return true;
    const std::optional<QString> stem = note.fileStem();
    return stem && TextCase::lower(*stem).startsWith(lowerQuery);
}

} // namespace

QString LinkPanelModel::Row::id() const
{
    return kind == Kind::create || !note ? QStringLiteral("create") : note->id().toString(QUuid::WithoutBraces);
}

LinkPanelModel::LinkPanelModel(QObject *parent) : QObject(parent) { }

std::optional<LinkPanelModel::Opening> LinkPanelModel::opening(const QString &text, TextRange range, bool allowEmpty)
{
    // Checked before any character is read, as the loops below index the text directly.
    if (range.location < 0 || range.length < 0 || range.end() > text.size())
        return std::nullopt;
    // With the text "\nab\n" and the range 0 to 4, the first loop moves the start to 1 and the
    // second cuts the length to 2, leaving "ab". The length tests stop both loops on a range of
    // nothing but line breaks.
    if (SelectionLink::isMultiline(text, range)) {
        // Whole lines move; the line breaks around them stay in the note.
        while (range.length > 0 && text[range.location] == u'\n') {
            ++range.location;
            --range.length;
        }
        while (range.length > 0 && text[range.end() - 1] == u'\n')
            --range.length;
        const QString moved = text.mid(range.location, range.length);
        const auto [title, body] = NoteFiles::extractedNote(moved);
        Mode mode;
        mode.kind = Mode::Kind::move;
        mode.range = range;
        mode.text = moved;
        mode.suggestedTitle = title;
        mode.suggestedBody = body;
        mode.expected = moved;
        return Opening{mode, title};
    }
    // Label and expected text stay unset, so the link will show the chosen note's title.
    if (range.length == 0 && allowEmpty) {
        Mode mode;
        mode.range = range;
        return Opening{mode, QString()};
    }
    const std::optional<TextRange> linked = SelectionLink::linkRange(text, range);
    if (!linked)
        return std::nullopt;
    Mode mode;
    mode.range = *linked;
    // The label is cut from the range linkRange gave back, not from the one passed in, so label,
    // range and expected text agree.
    mode.label = text.mid(linked->location, linked->length);
    mode.expected = *mode.label;
    return Opening{mode, SelectionLink::title(*mode.label)};
}

QString LinkPanelModel::createdText(const Mode &mode, const QString &title)
{
    if (mode.kind == Mode::Kind::move) {
        // An edited title can't use the proposed body, so the note is built again from the moved
        // text under the new heading.
        if (title == mode.suggestedTitle)
            return mode.suggestedBody;
        return QStringLiteral("# ") + title + QStringLiteral("\n\n") + mode.text + u'\n';
    }
    return QStringLiteral("# ") + title + QStringLiteral("\n\n");
}

QString LinkPanelModel::label(const Mode &mode, const Note &target)
{
    if (mode.kind == Mode::Kind::link && mode.label)
        return *mode.label;
    return target.title();
}

void LinkPanelModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    refreshRows();
}

void LinkPanelModel::setIndex(int index)
{
    m_index = index;
    emit changed();
}

void LinkPanelModel::move(int by)
{
    const int count = int(m_rows.size());
    if (count == 0)
        return;
    // The remainder of a negative number is negative in C++, hence the added count: with 3 rows,
    // index 0 and a step of -1, (-1 + 3) % 3 gives 2, the last row.
    setIndex(((m_index + by) % count + count) % count);
}

void LinkPanelModel::refreshRows()
{
    // Only blanks and tabs are trimmed: a line break in the field is part of the title.
    const QString q = trimmedBlanks(m_query);
    QList<Row> rows;
    const Row create{Row::Kind::create, q, std::nullopt};
    if (mode.kind == Mode::Kind::move) {
        if (!q.isEmpty())
            rows << create;
    } else {
        const QList<Note> notes = store ? store->notes() : QList<Note>();
        const QList<Note> found = LinkCandidates::candidates(notes, q, currentID, limit);
        auto asRows = [](const QList<Note> &list) {
            QList<Row> out;
            for (const Note &n : list)
                out << Row{Row::Kind::note, QString(), n};
            return out;
        };
        qsizetype exact = -1;
        for (qsizetype i = 0; i < found.size() && exact < 0; ++i)
            if (LinkCandidates::matchesExactly(found[i], q))
                exact = i;
        if (exact >= 0) {
            // The note exists: it leads, and nothing is offered to be made.
            QList<Note> others = found;
            const Note first = others.takeAt(exact);
            rows << Row{Row::Kind::note, QString(), first} << asRows(others);
        } else if (q.isEmpty()) {
            // An empty query lists the candidates without a create row, since there is no title to
            // make a note from.
            rows << asRows(found);
        } else if (q != trimmedBlanks(suggested) && !found.isEmpty()) {
            const QString lowerQ = TextCase::lower(q);
            qsizetype prefix = -1;
            for (qsizetype i = 0; i < found.size() && prefix < 0; ++i)
                if (startsWithFolded(found[i], lowerQ))
                    prefix = i;
            if (prefix >= 0) {
                QList<Note> others = found;
                const Note first = others.takeAt(prefix);
                // A note whose title or file stem begins with the query is the likelier choice, so
                // it leads and creating comes second. Without one, the create row leads.
                rows << Row{Row::Kind::note, QString(), first} << create << asRows(others);
            } else {
                rows << create << asRows(found);
            }
        } else {
            // While the field holds the suggestion the new note leads.
            rows << create << asRows(found);
        }
    }
    // Rows and index are both replaced before anyone is told, so listeners never see an old index
    // with new rows. The selection returns to the first row on each rebuild.
    m_rows = rows;
    m_index = 0;
    emit changed();
    onRowsChange();
}
