#include "markdown/MarkdownDocument.h"
#include "notes/MarkdownGrammar.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace {

QString plain(QString s)
{
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

} // namespace

MarkdownDocument::MarkdownDocument(QTextDocument *document, MarkdownHighlighter *highlighter, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_highlighter(highlighter)
{
    document->setUndoRedoEnabled(false);
    // The document reports its edits only once it has a layout.
    document->documentLayout();
    m_text = plain(document->toPlainText());
    m_runs = {{0, {{}, {}, true}}};
    m_dirtyFrom = 0;
    m_dirtyTo = m_text.size();
    connect(document, &QTextDocument::contentsChange, this, &MarkdownDocument::contentsChanged);
    m_slices = new QTimer(this);
    m_slices->setSingleShot(true);
    m_slices->setInterval(0);
    // A slice is short enough that a key pressed meanwhile waits no longer than a frame.
    connect(m_slices, &QTimer::timeout, this, [this] { styleSlice(4); });
}

void MarkdownDocument::load(const QString &text, TextRange active)
{
    m_writing = true;
    m_document->setPlainText(text);
    m_writing = false;
    m_text = plain(m_document->toPlainText());
    m_change.reset();
    m_runs = {{0, {{}, {}, true}}};
    m_dirtyFrom = 0;
    m_dirtyTo = m_text.size();
    m_fullRestyle = true;
    m_slicing = false;
    restyle(active);
}

void MarkdownDocument::load(const QString &text, TextRange active, TextRange first)
{
    if (!m_document)
        return;
    m_writing = true;
    m_document->setPlainText(text);
    m_writing = false;
    m_text = plain(m_document->toPlainText());
    m_change.reset();
    m_runs = {{0, {{}, {}, true}}};
    m_active = active;
    m_writes = {};
    m_slicing = false;
    m_sliceAt = 0;
    matchTabStops();
    // Whole lines, so each paragraph styled now gets its paragraph style with its characters.
    const qsizetype length = m_text.size();
    const qsizetype from = Ranges::lineStart(m_text, qBound<qsizetype>(0, first.location, length));
    qsizetype to = qBound<qsizetype>(from, first.end(), length);
    while (to < length && m_text[to] != QLatin1Char('\n'))
        ++to;
    to = qMin(length, to + 1);
    const TextRange now{from, to - from};
    m_first = now;
    if (now.location == 0 && now.length >= length) {
        StyledText wanted(m_text);
        m_decorations = m_highlighter->highlight(wanted, active);
        applyRuns(runsOf(wanted, 0), now);
        clearEdits();
        emit restyled();
        return;
    }
    // The rest is highlighted in stretches: a long note's whole highlight costs many times the
    // styling of the lines the user sees first, and its memory many times the note's.
    m_highlighter->beginSlices();
    m_slicing = true;
    const qsizetype fence = m_text.indexOf(MarkdownGrammar::codeFence);
    m_fenceFree = fence < 0 ? length : fence;
    if (!styleFirstLines(active)) {
        // A code block or table crosses the first lines: the stretches up to their end come now.
        styleSlicesUntil(now.end());
    }
    clearEdits();
    schedulePending();
    emit restyled();
}

TextRange MarkdownDocument::wholeLines(qsizetype from, qsizetype to) const
{
    const qsizetype length = m_text.size();
    from = Ranges::lineStart(m_text, qBound<qsizetype>(0, from, length));
    to = qBound<qsizetype>(from, to, length);
    if (to > from && m_text[to - 1] == QLatin1Char('\n'))
        return {from, to - from};
    const qsizetype feed = m_text.indexOf(QLatin1Char('\n'), to);
    to = feed < 0 ? length : feed + 1;
    return {from, to - from};
}

bool MarkdownDocument::styleLines(TextRange lines, TextRange active)
{
    const std::optional<StyledText> styled = m_highlighter->highlightLines(m_text, lines, active, m_fenceFree);
    if (!styled)
        return false;
    applyRuns(runsOf(*styled, lines.location), lines);
    return true;
}

bool MarkdownDocument::styleFirstLines(TextRange active)
{
    m_first = wholeLines(m_first.location, m_first.end());
    if (!styleLines(m_first, active))
        return false;
    m_decorations = m_highlighter->decorations();
    return true;
}

// The styled runs of `range` into the document and the kept runs, in one edit block.
void MarkdownDocument::applyRuns(const QList<Run> &runs, TextRange range)
{
    m_writing = true;
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    writeStyled(cursor, runs, range);
    cursor.endEditBlock();
    m_writing = false;
}

void MarkdownDocument::writeStyled(QTextCursor &cursor, const QList<Run> &runs, TextRange range)
{
    writeRuns(cursor, runs, range);
    spliceRuns(range, runs);
    writeParagraphs(cursor, range);
}

void MarkdownDocument::schedulePending()
{
    if (hasPendingStyle() && !m_slices->isActive())
        m_slices->start();
}

bool MarkdownDocument::styleNextSlice(QTextCursor &cursor)
{
    const MarkdownHighlighter::Window slice = m_highlighter->highlightSlice(m_text, m_sliceAt, m_sliceLength, m_active);
    writeStyled(cursor, runsOf(slice.styled, slice.lines.location), slice.lines);
    m_sliceAt = slice.lines.end();
    return m_sliceAt >= m_text.size();
}

bool MarkdownDocument::writeSlices(bool done, const std::function<bool()> &more)
{
    // A slice writes its own paragraphs; what the next restyle must check stays as it was.
    const qsizetype dirtyFrom = m_dirtyFrom, dirtyTo = m_dirtyTo;
    m_writing = true;
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    while (!done && more())
        done = styleNextSlice(cursor);
    cursor.endEditBlock();
    m_writing = false;
    m_dirtyFrom = dirtyFrom;
    m_dirtyTo = dirtyTo;
    return done;
}

void MarkdownDocument::styleSlicesUntil(qsizetype end)
{
    if (!m_slicing)
        return;
    if (end < 0)
        end = m_text.size();
    if (writeSlices(m_sliceAt >= m_text.size(), [&] { return m_sliceAt < end; })) {
        finishSlices();
    } else {
        // The view shows what the slices found so far.
        m_highlighter->keepSlices(m_active);
        m_decorations = m_highlighter->decorations();
    }
}

void MarkdownDocument::rewindSlices(qsizetype position)
{
    if (m_slicing && position < m_sliceAt)
        m_sliceAt = m_highlighter->rewindSlices(position);
}

void MarkdownDocument::finishSlices()
{
    m_slicing = false;
    m_highlighter->finishSlices(m_active);
    m_decorations = m_highlighter->decorations();
}

void MarkdownDocument::styleSlice(qint64 budgetMs)
{
    if (!m_document || !m_slicing)
        return;
    // An edit since the load waits for a restyle, which styles the rest itself.
    if (hasUnstyledEdits())
        return;
    if (!m_highlighter->slicesAreCurrent()) {
        m_highlighter->beginSlices();
        m_sliceAt = 0;
    }
    QElapsedTimer timer;
    timer.start();
    bool first = true;
    if (writeSlices(false, [&] { return std::exchange(first, false) || budgetMs < 0 || timer.elapsed() < budgetMs; })) {
        finishSlices();
        // The view takes the whole note's decorations, tables and pictures.
        emit restyled();
    } else {
        schedulePending();
    }
}

void MarkdownDocument::writeParagraphs(QTextCursor &cursor, TextRange range)
{
    // The empty paragraph after a last line break starts at the end of the text.
    const qsizetype end = range.end() >= m_text.size() ? m_text.size() + 1 : range.end();
    for (QTextBlock block = m_document->findBlock(int(range.location)); block.isValid() && block.position() < end;
         block = block.next()) {
        if (block.position() < range.location)
            continue;
        const StyledText::Attributes &a = m_runs[runIndex(block.position())].attributes;
        if (!a.unknown && block.blockFormat() != a.paragraph) {
            cursor.setPosition(block.position());
            cursor.setBlockFormat(a.paragraph);
            ++m_writes.paragraphs;
        }
    }
}

void MarkdownDocument::matchTabStops()
{
    QTextOption option = m_document->defaultTextOption();
    if (option.tabStopDistance() != m_highlighter->tabInterval()) {
        option.setTabStopDistance(m_highlighter->tabInterval());
        m_document->setDefaultTextOption(option);
    }
}

void MarkdownDocument::contentsChanged(int position, int removed, int added)
{
    if (m_writing || !m_document)
        return;
    const qsizetype length = m_text.size();
    position = int(std::clamp<qsizetype>(position, 0, length));
    removed = int(std::clamp<qsizetype>(removed, 0, length - position));
    // The document counts one closing paragraph separator that the text does not hold.
    const int available = m_document->characterCount() - 1 - position;
    added = qBound(0, added, qMax(0, available));
    QString inserted;
    if (added > 0) {
        QTextCursor cursor(m_document);
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        inserted = plain(cursor.selectedText());
    }
    ++m_edits;
    m_editPosition = position;
    m_editRemoved = m_text.mid(position, removed);
    m_editAdded = inserted.size();
    // A format-only change arrives as equal counts over unchanged text; it is redone all the same.
    replaceRuns(m_runs, length, position, removed, inserted.size());
    if (m_slicing) {
        // What the slices styled from the edited line on is styled again.
        if (position < m_sliceAt)
            rewindSlices(Ranges::lineStart(m_text, position));
        // The first lines move with the text.
        const qsizetype delta = inserted.size() - removed;
        auto moved = [&](qsizetype at) {
            return at >= position + removed ? at + delta : qMin(at, position + inserted.size());
        };
        const qsizetype from = moved(m_first.location), to = moved(m_first.end());
        m_first = {from, qMax<qsizetype>(0, to - from)};
        // A fence the edit makes has a character in it or beside it.
        m_fenceFree = moved(m_fenceFree);
        const qsizetype near = qMax<qsizetype>(0, position - 2);
        QString around = m_text.mid(near, position - near);
        around += inserted;
        around += QStringView(m_text).mid(position + removed, 2);
        if (around.contains(MarkdownGrammar::codeFence))
            m_fenceFree = qMin(m_fenceFree, near);
    }
    noteChange(position, removed, inserted.size());
    m_text.replace(position, removed, inserted);
    const qsizetype from = position, to = position + inserted.size() + 1;
    m_dirtyFrom = m_dirtyFrom < 0 ? from : qMin(m_dirtyFrom, from);
    m_dirtyTo = m_dirtyTo < 0 ? to : qMax(m_dirtyTo - (removed - added), to);
}

void MarkdownDocument::noteChange(qsizetype position, qsizetype removed, qsizetype added)
{
    if (!m_change) {
        m_change = Change{{position, added}, m_editRemoved};
        return;
    }
    // One stretch covers both: the characters around the earlier one that this edit reaches are
    // still as they were before either.
    Change &c = *m_change;
    const qsizetype from = qMin(c.range.location, position);
    const qsizetype end = qMax(c.range.end(), position + removed);
    QString old = m_text.mid(from, c.range.location - from);
    old += c.removed;
    old += QStringView(m_text).mid(c.range.end(), end - c.range.end());
    c = Change{{from, end - from + added - removed}, std::move(old)};
}

void MarkdownDocument::widenParagraphs(qsizetype from, qsizetype to)
{
    m_dirtyFrom = m_dirtyFrom < 0 ? from : qMin(m_dirtyFrom, from);
    m_dirtyTo = m_dirtyTo < 0 ? to : qMax(m_dirtyTo, to);
}

void MarkdownDocument::writeRuns(QTextCursor &cursor, const QList<Run> &want, TextRange range)
{
    if (range.length <= 0 || want.isEmpty())
        return;
    auto startsAfter = [](qsizetype p, const Run &r) {
        return p < r.start;
    };
    qsizetype h = runIndex(range.location);
    qsizetype w = qMax<qsizetype>(
        0, (std::upper_bound(want.begin(), want.end(), range.location, startsAfter) - want.begin()) - 1);
    qsizetype position = range.location;
    while (position < range.end()) {
        while (h + 1 < m_runs.size() && m_runs[h + 1].start <= position)
            ++h;
        while (w + 1 < want.size() && want[w + 1].start <= position)
            ++w;
        const qsizetype hEnd = h + 1 == m_runs.size() ? range.end() : m_runs[h + 1].start;
        const qsizetype wEnd = w + 1 == want.size() ? range.end() : want[w + 1].start;
        const qsizetype end = qMin(range.end(), qMin(hEnd, wEnd));
        const auto &a = m_runs[h].attributes;
        const auto &b = want[w].attributes;
        if (!b.unknown) {
            if (a.unknown || a.format != b.format) {
                cursor.setPosition(int(position));
                cursor.setPosition(int(end), QTextCursor::KeepAnchor);
                cursor.setCharFormat(b.format);
                ++m_writes.runs;
            }
            if (a.unknown || a.paragraph != b.paragraph)
                widenParagraphs(position, end);
        }
        position = end;
    }
}

void MarkdownDocument::restyle(TextRange active)
{
    if (!m_document)
        return;
    if (m_slicing) {
        const TextRange old = m_active;
        m_active = active;
        m_writes = {};
        matchTabStops();
        if (!m_highlighter->slicesAreCurrent()) {
            m_highlighter->beginSlices();
            m_sliceAt = 0;
        }
        // The stretches styled with the caret elsewhere are styled again.
        if (!(old == active)) {
            for (const TextRange &r : {old, active})
                if (r.location >= 0 && r.location <= m_text.size())
                    rewindSlices(Ranges::lineStart(m_text, r.location));
        }
        // Before the rest of the note is highlighted, a caret move or a new width restyles the
        // first lines alone again, and an edit has the rest highlighted now, stretch by stretch.
        if (m_edits == 0 && !m_fullRestyle) {
            if (!styleFirstLines(active))
                styleSlicesUntil(m_first.end());
            schedulePending();
            emit restyled();
            return;
        }
        // An edit: its lines are styled alone where nothing outside them can change their look,
        // and the first lines again for the view; otherwise the rest is highlighted now, stretch by
        // stretch. Slices that reached the edit are done again (see contentsChanged).
        bool alone = false;
        if (!m_fullRestyle && m_dirtyFrom >= 0) {
            const TextRange edited = wholeLines(m_dirtyFrom, qMax(m_dirtyFrom, m_dirtyTo));
            m_first = wholeLines(m_first.location, m_first.end());
            if (edited.location >= m_first.location && edited.end() <= m_first.end())
                alone = styleFirstLines(active);
            else
                alone = styleLines(edited, active) && styleFirstLines(active);
        }
        if (!alone)
            styleSlicesUntil(-1);
        clearEdits();
        schedulePending();
        emit restyled();
        return;
    }
    m_active = active;
    m_writes = {};
    std::optional<QList<MarkdownHighlighter::Window>> windows;
    if (!m_fullRestyle && m_edits <= 1)
        windows = m_highlighter->highlightEdit(m_text, m_edits == 1 ? m_editPosition : -1, m_editRemoved, m_editAdded,
                                               active);

    matchTabStops();

    m_writing = true;
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    const qsizetype length = m_text.size();
    if (windows) {
        m_writes.windowed = true;
        QList<QList<Run>> runs;
        for (const auto &w : *windows)
            runs.append(runsOf(w.styled, w.lines.location));
        for (qsizetype i = 0; i < windows->size(); ++i)
            writeRuns(cursor, runs[i], (*windows)[i].lines);
        for (qsizetype i = 0; i < windows->size(); ++i)
            spliceRuns((*windows)[i].lines, runs[i]);
        m_decorations = m_highlighter->decorations();
    } else {
        StyledText wanted(m_text);
        m_decorations = m_highlighter->highlight(wanted, active);
        const QList<Run> runs = runsOf(wanted, 0);
        writeRuns(cursor, runs, {0, length});
        spliceRuns({0, length}, runs);
    }

    if (m_dirtyFrom >= 0) {
        QTextBlock block = m_document->findBlock(int(qMin(m_dirtyFrom, length)));
        while (block.isValid() && block.position() <= m_dirtyTo) {
            // Paragraphs a sliced load hasn't reached yet get theirs with their characters.
            const StyledText::Attributes &at = m_runs[runIndex(block.position())].attributes;
            const QTextBlockFormat &target = at.paragraph;
            if (!at.unknown && block.blockFormat() != target) {
                cursor.setPosition(block.position());
                cursor.setBlockFormat(target);
                ++m_writes.paragraphs;
            }
            block = block.next();
        }
    }
    cursor.endEditBlock();
    m_writing = false;
    clearEdits();
    schedulePending();
    emit restyled();
}

// What the document has styled since is what it shows: nothing is left to restyle.
void MarkdownDocument::clearEdits()
{
    m_dirtyFrom = m_dirtyTo = -1;
    m_edits = 0;
    m_editRemoved.clear();
    m_editAdded = 0;
    m_fullRestyle = false;
}

qsizetype MarkdownDocument::runIndex(qsizetype position) const
{
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                               [](qsizetype p, const Run &r) { return p < r.start; });
    return qMax<qsizetype>(0, (it - m_runs.begin()) - 1);
}

void MarkdownDocument::replaceRuns(QList<Run> &runs, qsizetype length, qsizetype position, qsizetype removed,
                                   qsizetype added)
{
    const qsizetype delta = added - removed;
    const qsizetype newLength = length + delta;
    auto startsBefore = [](const Run &r, qsizetype p) {
        return r.start < p;
    };
    auto startsAfter = [](qsizetype p, const Run &r) {
        return p < r.start;
    };
    const auto containing = std::upper_bound(runs.cbegin(), runs.cend(), position + removed, startsAfter);
    const StyledText::Attributes after
        = containing == runs.cbegin() ? StyledText::Attributes{{}, {}, true} : std::prev(containing)->attributes;
    auto first = std::lower_bound(runs.begin(), runs.end(), position, startsBefore) - runs.begin();
    auto last = std::lower_bound(runs.begin(), runs.end(), position + removed, startsBefore) - runs.begin();
    runs.remove(first, last - first);
    // Every run after the edit moves: over the plain array, which a long note's runs make long.
    if (delta != 0) {
        Run *moved = runs.data();
        for (qsizetype i = first, n = runs.size(); i < n; ++i)
            moved[i].start += delta;
    }
    // The runs the edit adds go in with one move of those after them.
    const qsizetype tail = position + added;
    const bool typed = added > 0;
    const bool split = tail < newLength && (first == runs.size() || runs[first].start != tail);
    if (typed || split) {
        runs.insert(first, qsizetype(typed) + qsizetype(split), Run{});
        qsizetype at = first;
        if (typed)
            runs[at++] = Run{position, {{}, {}, true}};
        if (split)
            runs[at] = Run{tail, after};
    }
    if (runs.isEmpty() || runs.first().start != 0)
        runs.prepend(Run{0, {{}, {}, true}});
}

QList<StyledRun> MarkdownDocument::runsOf(const StyledText &styled, qsizetype offset)
{
    // The highlighter makes a format of its own for every run; equal ones are shared here, so a
    // long note's runs hold a few formats, not one each. Runs repeat a handful of looks, so the
    // last few distinct ones are enough to find most.
    constexpr qsizetype recent = 16;
    QList<QTextCharFormat> formats;
    QList<QTextBlockFormat> paragraphs;
    auto shared = [](auto &seen, const auto &format) {
        for (qsizetype i = seen.size() - 1; i >= 0; --i) {
            if (seen[i] == format) {
                auto found = seen[i];
                seen.move(i, seen.size() - 1);
                return found;
            }
        }
        if (seen.size() == recent)
            seen.removeFirst();
        seen.append(format);
        return format;
    };
    QList<Run> runs;
    runs.reserve(qsizetype(styled.runs().size()));
    for (const auto &[start, attributes] : styled.runs()) {
        StyledText::Attributes a = attributes;
        if (!a.unknown) {
            a.format = shared(formats, a.format);
            a.paragraph = shared(paragraphs, a.paragraph);
        }
        runs.append(Run{offset + start, std::move(a)});
    }
    return runs;
}

void MarkdownDocument::spliceRuns(TextRange range, const QList<Run> &want)
{
    if (range.length <= 0)
        return;
    const StyledText::Attributes after = m_runs[runIndex(range.end())].attributes;
    auto startsBefore = [](const Run &r, qsizetype p) {
        return r.start < p;
    };
    const qsizetype first
        = std::lower_bound(m_runs.begin(), m_runs.end(), range.location, startsBefore) - m_runs.begin();
    const qsizetype last = std::lower_bound(m_runs.begin(), m_runs.end(), range.end(), startsBefore) - m_runs.begin();
    const bool needTail = range.end() < m_text.size() && (last == m_runs.size() || m_runs[last].start != range.end());
    // Neighbouring runs with equal attributes are kept as one, so the list stays short.
    QList<Run> middle;
    const Run *previous = first > 0 ? &m_runs[first - 1] : nullptr;
    auto startsAfter = [](qsizetype p, const Run &r) {
        return p < r.start;
    };
    auto w = std::upper_bound(want.begin(), want.end(), range.location, startsAfter);
    if (w != want.begin())
        --w;
    for (; w != want.end() && w->start < range.end(); ++w) {
        const Run *last = middle.isEmpty() ? previous : &middle.last();
        if (!last || !(last->attributes == w->attributes))
            middle.append(Run{qMax(range.location, w->start), w->attributes});
    }
    if (needTail && (middle.isEmpty() || !(middle.last().attributes == after)))
        middle.append(Run{range.end(), after});
    // Replace [first, last) by the window's runs in one move of the tail.
    const qsizetype removed = last - first;
    const qsizetype common = qMin(removed, middle.size());
    for (qsizetype i = 0; i < common; ++i)
        m_runs[first + i] = std::move(middle[i]);
    if (middle.size() > removed)
        m_runs.insert(first + common, middle.size() - removed, Run{});
    else if (removed > middle.size())
        m_runs.remove(first + common, removed - middle.size());
    for (qsizetype i = common; i < middle.size(); ++i)
        m_runs[first + i] = std::move(middle[i]);
}
