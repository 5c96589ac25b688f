#include "markdown/MarkdownDocument.h"
#include "notes/MarkdownGrammar.h"
#include "notes/TagParser.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <atomic>
#include <cstring>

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
    resetText(plain(document->toPlainText()));
    m_runs = StyledRuns({Run{0, {{}, {}, true}}}, length());
    m_dirtyFrom = 0;
    m_dirtyTo = length();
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
    resetText(plain(m_document->toPlainText()));
    m_change.reset();
    m_fenceAnchor = -1;
    m_sliceEdit = {};
    m_runs = StyledRuns({Run{0, {{}, {}, true}}}, length());
    m_dirtyFrom = 0;
    m_dirtyTo = length();
    m_fullRestyle = true;
    m_slicing = false;
    m_ranged = false;
    m_firstKept = false;
    restyle(active);
}

void MarkdownDocument::load(const QString &text, TextRange active, TextRange first)
{
    if (!m_document)
        return;
    m_writing = true;
    m_document->setPlainText(text);
    m_writing = false;
    resetText(plain(m_document->toPlainText()));
    m_change.reset();
    m_fenceAnchor = -1;
    m_sliceEdit = {};
    m_runs = StyledRuns({Run{0, {{}, {}, true}}}, length());
    m_active = active;
    m_writes = {};
    m_slicing = false;
    m_firstKept = false;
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
    m_ranged = length >= m_rangedFrom;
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
        if (m_ranged)
            styleRange(now);
        else
            styleSlicesUntil(now.end());
    }
    clearEdits();
    schedulePending();
    emit restyled();
}

TextRange MarkdownDocument::wholeLines(qsizetype from, qsizetype to) const
{
    const qsizetype length = this->length();
    from = lineStartAt(qBound<qsizetype>(0, from, length));
    to = qBound<qsizetype>(from, to, length);
    if (to > from && at(to - 1) == QLatin1Char('\n'))
        return {from, to - from};
    const qsizetype feed = feedAfter(to);
    to = feed < 0 ? length : feed + 1;
    return {from, to - from};
}

bool MarkdownDocument::styleLines(TextRange lines, TextRange active)
{
    // The highlighter reads the lines, the line on either side and the text before them.
    qsizetype end = pastNextLine(lines.end());
    if (active.location >= 0 && active.location <= length())
        end = qMax(end, pastNextLine(active.end()));
    const std::optional<StyledText> styled
        = m_highlighter->highlightLines(prefix(end), lines, active, fenceSearchFrom(lines.location));
    if (!styled)
        return false;
    m_fenceAnchor = lines.location;
    m_firstKept = false;
    applyRuns(runsOf(*styled, lines.location), lines);
    placeEditInSlices(lines);
    return true;
}

qsizetype MarkdownDocument::fenceSearchFrom(qsizetype from) const
{
    // The slices so far end where no code block is open, and an edit before their end rewinds them
    // to its line: the text before m_sliceAt is fenced as it was when they styled it.
    qsizetype at = m_fenceFree;
    if (m_slicing && !m_ranged && m_sliceAt <= from)
        at = qMax(at, m_sliceAt);
    // Lines styled alone start where no code block is open, and stay such a start until an edit
    // before them: typing in the same lines searches only them.
    if (m_fenceAnchor <= from)
        at = qMax(at, m_fenceAnchor);
    return at;
}

bool MarkdownDocument::styleEditedLines(TextRange edited, TextRange active, bool inFirst)
{
    if (!m_firstKept || m_edits != 1)
        return false;
    // The caret's paragraph then and now changes its look too: both must be among the lines.
    const qsizetype oldEnd = m_editPosition + m_editRemoved.size(), delta = m_editAdded - m_editRemoved.size();
    auto within = [&](TextRange r, bool moved) {
        if (r.location < 0)
            return true;
        if (moved) {
            auto move = [&](qsizetype at) {
                return at >= oldEnd ? at + delta : qMin(at, m_editPosition + m_editAdded);
            };
            r = {move(r.location), qMax<qsizetype>(0, move(r.end()) - move(r.location))};
        }
        return r.location >= edited.location && r.end() <= edited.end();
    };
    if (!within(active, false) || !within(m_highlighter->lastActive(), true))
        return false;
    qsizetype end = pastNextLine(edited.end());
    if (active.location >= 0 && active.location <= length())
        end = qMax(end, pastNextLine(active.end()));
    const std::optional<StyledText> styled
        = m_highlighter->highlightEditedLines(prefix(end), edited, active, fenceSearchFrom(edited.location),
                                              m_editPosition, m_editRemoved.size(), m_editAdded, inFirst);
    if (!styled)
        return false;
    m_fenceAnchor = edited.location;
    applyRuns(runsOf(*styled, edited.location), edited);
    m_decorations = m_highlighter->decorations();
    placeEditInSlices(edited);
    // Nothing outside the lines looks different: the caret's paragraph then and now is among them.
    m_writes.windowed = true;
    return true;
}

bool MarkdownDocument::styleFirstLines(TextRange active)
{
    m_first = wholeLines(m_first.location, m_first.end());
    if (!styleLines(m_first, active))
        return false;
    m_firstKept = true;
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

MarkdownHighlighter::Window MarkdownDocument::sliceFrom(qsizetype from, qsizetype length)
{
    // The stretch and what follows it in one piece, the gap moved past them: a stretch that reaches
    // the piece's end may end otherwise in the whole text, and is done again with a longer one.
    // A short piece: the next key moves the gap back across all of it.
    const qsizetype total = this->length();
    qsizetype reach = 2 * length;
    MarkdownHighlighter::Window slice;
    for (;;) {
        qsizetype end = qMin(total, pastNextLine(qMin(total, from + reach)));
        if (m_active.location >= 0 && m_active.location <= total)
            end = qMax(end, pastNextLine(m_active.end()));
        // The text before the gap needs no move.
        if (end < total && m_gapAt > end)
            end = m_gapAt;
        slice = m_highlighter->highlightSlice(prefix(end), from, length, m_active);
        if (end >= total || slice.lines.end() < end)
            break;
        m_highlighter->rewindSlices(from + 1);
        reach *= 4;
    }
    return slice;
}

bool MarkdownDocument::styleNextSlice(QTextCursor &cursor)
{
    const MarkdownHighlighter::Window slice = sliceFrom(m_sliceAt, qMin(m_sliceLength, idleSliceLength));
    writeStyled(cursor, runsOf(slice.styled, slice.lines.location), slice.lines);
    m_sliceAt = slice.lines.end();
    return m_sliceAt >= length();
}

qsizetype MarkdownDocument::openingBefore(qsizetype position) const
{
    const qsizetype total = length();
    qsizetype start = lineStartAt(qBound<qsizetype>(0, position, total));
    QList<TextRange> fenced;
    if (start > m_fenceFree)
        fenced = TagParser::codeRanges(prefix(start)).fenced;
    // A table's rows, or lines joined by a line break other than a line feed, style each other.
    auto joins = [&](qsizetype line) {
        for (qsizetype i = line; i < total && at(i) != QLatin1Char('\n'); ++i)
            if (at(i) == QLatin1Char('|') || Ranges::isLineBreak(at(i)))
                return true;
        return false;
    };
    for (;;) {
        while (!fenced.isEmpty() && fenced.last().location >= start)
            fenced.removeLast();
        // Each block closes at the first closing fence: one left open before `start` is open there.
        if (!fenced.isEmpty() && fenced.last().end() >= start) {
            start = fenced.last().location;
            continue;
        }
        if (start > 0 && (joins(start) || joins(lineStartAt(start - 1)))) {
            start = lineStartAt(start - 1);
            continue;
        }
        return start;
    }
}

void MarkdownDocument::styleRange(TextRange wanted)
{
    const qsizetype total = length();
    const qsizetype from = openingBefore(wanted.location);
    const qsizetype to = qBound<qsizetype>(from, wanted.end(), total);
    m_highlighter->beginSlices();
    const MarkdownHighlighter::Window slice = sliceFrom(from, qMax<qsizetype>(1, to - from));
    // The stretch's finds become the last highlight's, as the first lines' do.
    m_highlighter->keepSlices(m_active);
    // The stretch writes its own paragraphs; what the next restyle must check stays as it was.
    const qsizetype dirtyFrom = m_dirtyFrom, dirtyTo = m_dirtyTo;
    applyRuns(runsOf(slice.styled, slice.lines.location), slice.lines);
    m_dirtyFrom = dirtyFrom;
    m_dirtyTo = dirtyTo;
    m_first = slice.lines;
    m_firstKept = true;
    m_decorations = m_highlighter->decorations();
}

bool MarkdownDocument::show(TextRange shown)
{
    if (!m_document || !isRanged() || hasUnstyledEdits())
        return false;
    const qsizetype total = length();
    const qsizetype from = qBound<qsizetype>(0, shown.location, total);
    const qsizetype to = qBound<qsizetype>(from, shown.end(), total);
    if (m_firstKept && from >= m_first.location && to <= m_first.end())
        return false;
    m_writes = {};
    matchTabStops();
    const qsizetype start = qMax<qsizetype>(0, from - m_sliceLength);
    styleRange({start, qMin(total, to + m_sliceLength) - start});
    emit restyled();
    return true;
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
    m_firstKept = false;
    if (end < 0)
        end = length();
    if (writeSlices(m_sliceAt >= length(), [&] { return m_sliceAt < end; })) {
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

void MarkdownDocument::placeEditInSlices(TextRange lines)
{
    SliceEdit &e = m_sliceEdit;
    if (!e.placeable || m_edits != 1 || e.position < lines.location || e.position + e.added > lines.end())
        return;
    e.placeable = false;
    e.placed = m_highlighter->editSlices(e.position, e.removed, e.added, e.slicedTo);
    if (e.placed)
        e.lines = lines;
    else
        m_sliceAt = e.slicedTo;
}

void MarkdownDocument::settleSlices(TextRange old, TextRange active)
{
    const SliceEdit e = std::exchange(m_sliceEdit, {});
    if (e.rewindTo >= 0 && !e.placed) {
        // The slices' marks are where the text stood before the edits.
        if (e.placeable)
            m_sliceAt = e.slicedTo;
        rewindSlices(e.rewindTo);
    }
    if (old == active)
        return;
    // The caret's paragraph then and now, unless the lines placed in the slices hold it.
    const qsizetype delta = e.added - e.removed;
    auto moved = [&](qsizetype at) {
        return at >= e.position + e.removed ? at + delta : qMin(at, e.position + e.added);
    };
    auto rewindAt = [&](TextRange r, bool before) {
        if (r.location < 0)
            return;
        if (e.placed) {
            if (before)
                r = {moved(r.location), qMax<qsizetype>(0, moved(r.end()) - moved(r.location))};
            if (r.location >= e.lines.location && r.end() <= e.lines.end())
                return;
        }
        if (r.location <= length())
            rewindSlices(lineStartAt(r.location));
    };
    rewindAt(old, true);
    rewindAt(active, false);
}

void MarkdownDocument::finishSlices()
{
    m_firstKept = false;
    m_slicing = false;
    m_highlighter->finishSlices(m_active);
    m_decorations = m_highlighter->decorations();
}

void MarkdownDocument::styleSlice(qint64 budgetMs)
{
    if (!m_document || !m_slicing || m_ranged)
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
    const qsizetype end = range.end() >= length() ? length() + 1 : range.end();
    for (QTextBlock block = m_document->findBlock(int(range.location)); block.isValid() && block.position() < end;
         block = block.next()) {
        if (block.position() < range.location)
            continue;
        const StyledText::Attributes &a = m_runs.attributes(m_runs.holding(block.position()));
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
    const qsizetype length = this->length();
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
    m_editRemoved = mid(position, removed);
    m_editAdded = inserted.size();
    // A typed character carries what the document gave it (the format of the character before):
    // known, a restyle that wants the same writes nothing and lays the line out no second time.
    StyledText::Attributes typed{{}, {}, true};
    if (inserted.size() == 1 && !Ranges::isLineBreak(inserted.front())) {
        QTextCursor cursor(m_document);
        cursor.setPosition(position + 1);
        typed = {cursor.charFormat(), cursor.blockFormat(), false};
    }
    // A format-only change arrives as equal counts over unchanged text; it is redone all the same.
    replaceRuns(position, removed, inserted.size(), typed);
    if (m_slicing) {
        // What the slices styled from the edited line on is styled again at the restyle, unless
        // this one edit's lines can take their place in them.
        if (position < m_sliceAt) {
            SliceEdit &e = m_sliceEdit;
            const qsizetype line = lineStartAt(position);
            const bool first = e.rewindTo < 0 && m_edits == 1;
            e.rewindTo = e.rewindTo < 0 ? line : qMin(e.rewindTo, line);
            if (first && position + removed <= m_sliceAt) {
                e.placeable = true;
                e.position = position;
                e.removed = removed;
                e.added = inserted.size();
                e.slicedTo = m_sliceAt;
                m_sliceAt += inserted.size() - removed;
            }
        }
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
        QString around = mid(near, position - near);
        around += inserted;
        around += mid(position + removed, 2);
        if (around.contains(MarkdownGrammar::codeFence))
            m_fenceFree = qMin(m_fenceFree, near);
    }
    if (position < m_fenceAnchor)
        m_fenceAnchor = -1;
    noteChange(position, removed, inserted.size());
    replaceText(position, removed, inserted);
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
    QString old = mid(from, c.range.location - from);
    old += c.removed;
    old += mid(c.range.end(), end - c.range.end());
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
    qsizetype h = m_runs.holding(range.location);
    qsizetype w = qMax<qsizetype>(
        0, (std::upper_bound(want.begin(), want.end(), range.location, startsAfter) - want.begin()) - 1);
    qsizetype position = range.location;
    while (position < range.end()) {
        while (h + 1 < m_runs.size() && m_runs.start(h + 1) <= position)
            ++h;
        while (w + 1 < want.size() && want[w + 1].start <= position)
            ++w;
        const qsizetype hEnd = h + 1 == m_runs.size() ? range.end() : m_runs.start(h + 1);
        const qsizetype wEnd = w + 1 == want.size() ? range.end() : want[w + 1].start;
        const qsizetype end = qMin(range.end(), qMin(hEnd, wEnd));
        const auto &a = m_runs.attributes(h);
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
            m_sliceEdit = {};
        }
        // Before the rest of the note is highlighted, a caret move or a new width restyles the
        // first lines alone again, and an edit has the rest highlighted now, stretch by stretch.
        // The stretches styled with the caret elsewhere are styled again.
        if (m_edits == 0 && !m_fullRestyle) {
            settleSlices(old, active);
            if (!styleFirstLines(active)) {
                if (m_ranged)
                    styleRange(m_first);
                else
                    styleSlicesUntil(m_first.end());
            }
            schedulePending();
            emit restyled();
            return;
        }
        // An edit: its lines are styled alone where nothing outside them can change their look,
        // and the first lines again for the view; otherwise the rest is highlighted now, stretch by
        // stretch. Slices that reached the edit are done again (see contentsChanged).
        bool alone = false;
        TextRange edited{Ranges::notFound, 0};
        if (!m_fullRestyle && m_dirtyFrom >= 0) {
            edited = wholeLines(m_dirtyFrom, qMax(m_dirtyFrom, m_dirtyTo));
            m_first = wholeLines(m_first.location, m_first.end());
            if (edited.location >= m_first.location && edited.end() <= m_first.end())
                alone = styleEditedLines(edited, active, true) || styleFirstLines(active);
            else
                alone = styleEditedLines(edited, active, false)
                    || (styleLines(edited, active) && styleFirstLines(active));
        }
        settleSlices(old, active);
        if (!alone && m_ranged) {
            // The edit and the lines in view, each in a stretch of its own unless they touch.
            const TextRange view = wholeLines(m_first.location, m_first.end());
            if (edited.location >= 0 && (edited.end() < view.location || edited.location > view.end())) {
                styleRange(edited);
                styleRange(view);
            } else {
                const qsizetype from = edited.location >= 0 ? qMin(edited.location, view.location) : view.location;
                const qsizetype to = edited.location >= 0 ? qMax(edited.end(), view.end()) : view.end();
                styleRange({from, to - from});
            }
        } else if (!alone) {
            styleSlicesUntil(-1);
        }
        clearEdits();
        schedulePending();
        emit restyled();
        return;
    }
    m_active = active;
    const TextRange old = m_highlighter->lastActive();
    m_writes = {};
    std::optional<QList<MarkdownHighlighter::Window>> windows;
    if (!m_fullRestyle && m_edits <= 1) {
        // The highlighter reads the paragraphs of the edit and of the caret now and before, and
        // the lines around them.
        qsizetype reach = m_edits == 1 ? m_editPosition + m_editAdded : 0;
        if (active.location >= 0)
            reach = qMax(reach, active.end());
        if (old.location >= 0)
            reach = qMax(reach, old.end() + qMax<qsizetype>(0, m_editAdded - m_editRemoved.size()));
        const qsizetype end = pastNextLine(pastNextLine(qMin(reach, length())));
        windows = m_highlighter->highlightEdit(prefix(end), m_edits == 1 ? m_editPosition : -1, m_editRemoved,
                                               m_editAdded, active);
    }

    matchTabStops();

    m_writing = true;
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    const qsizetype length = this->length();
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
        StyledText wanted(text());
        m_decorations = m_highlighter->highlight(wanted, active);
        const QList<Run> runs = runsOf(wanted, 0);
        writeRuns(cursor, runs, {0, length});
        spliceRuns({0, length}, runs);
    }

    if (m_dirtyFrom >= 0) {
        QTextBlock block = m_document->findBlock(int(qMin(m_dirtyFrom, length)));
        while (block.isValid() && block.position() <= m_dirtyTo) {
            // Paragraphs a sliced load hasn't reached yet get theirs with their characters.
            const StyledText::Attributes &at = m_runs.attributes(m_runs.holding(block.position()));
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
    m_sliceEdit = {};
}

void MarkdownDocument::replaceRuns(qsizetype position, qsizetype removed, qsizetype added,
                                   const StyledText::Attributes &typed)
{
    const qsizetype delta = added - removed;
    const qsizetype newLength = length() + delta;
    const StyledText::Attributes after = m_runs.attributes(m_runs.holding(position + removed));
    const qsizetype first = m_runs.firstFrom(position);
    const qsizetype last = m_runs.firstFrom(position + removed);
    m_runs.replace(first, last, nullptr, 0);
    // Every run after the edit moves with the text's end.
    m_runs.shift(first, delta);
    const qsizetype tail = position + added;
    const bool adds = added > 0;
    const bool split = tail < newLength && (first == m_runs.size() || m_runs.start(first) != tail);
    Run inserted[2];
    qsizetype count = 0;
    if (adds)
        inserted[count++] = Run{position, typed};
    if (split)
        inserted[count++] = Run{tail, after};
    m_runs.replace(first, first, inserted, count);
    if (m_runs.isEmpty() || m_runs.start(0) != 0) {
        const Run start{0, {{}, {}, true}};
        m_runs.replace(0, 0, &start, 1);
    }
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
    const StyledText::Attributes after = m_runs.attributes(m_runs.holding(range.end()));
    const qsizetype first = m_runs.firstFrom(range.location);
    const qsizetype last = m_runs.firstFrom(range.end());
    const bool needTail = range.end() < length() && (last == m_runs.size() || m_runs.start(last) != range.end());
    // Neighbouring runs with equal attributes are kept as one, so the list stays short.
    QList<Run> middle;
    const StyledText::Attributes *previous = first > 0 ? &m_runs.attributes(first - 1) : nullptr;
    auto startsAfter = [](qsizetype p, const Run &r) {
        return p < r.start;
    };
    auto w = std::upper_bound(want.begin(), want.end(), range.location, startsAfter);
    if (w != want.begin())
        --w;
    for (; w != want.end() && w->start < range.end(); ++w) {
        const StyledText::Attributes *last = middle.isEmpty() ? previous : &middle.last().attributes;
        if (!last || !(*last == w->attributes))
            middle.append(Run{qMax(range.location, w->start), w->attributes});
    }
    if (needTail && (middle.isEmpty() || !(middle.last().attributes == after)))
        middle.append(Run{range.end(), after});
    m_runs.replace(first, last, middle.constData(), middle.size());
}

void MarkdownDocument::resetText(QString text)
{
    m_text = std::move(text);
    m_gapAt = m_gap = 0;
    m_copy = {};
    m_spare = {};
}

QString MarkdownDocument::mid(qsizetype position, qsizetype length) const
{
    position = qBound<qsizetype>(0, position, this->length());
    length = qBound<qsizetype>(0, length, this->length() - position);
    if (position + length <= m_gapAt)
        return m_text.mid(position, length);
    if (position >= m_gapAt)
        return m_text.mid(position + m_gap, length);
    QString s = m_text.mid(position, m_gapAt - position);
    s += QStringView(m_text).mid(m_gapAt + m_gap, position + length - m_gapAt);
    return s;
}

QString MarkdownDocument::copyText() const
{
    QString copy(length(), Qt::Uninitialized);
    copyRange(0, length(), copy.data());
    return copy;
}

namespace {

// The text is hashed in blocks at fixed places, so a text held in two pieces hashes as one.
constexpr qsizetype hashBlock = 4096;

size_t hashPiece(const QChar *data, qsizetype length, size_t seed)
{
    return qHashBits(data, size_t(length) * sizeof(QChar), seed);
}

} // namespace

size_t MarkdownDocument::hashOf(QStringView text)
{
    size_t h = 0;
    for (qsizetype at = 0; at < text.size(); at += hashBlock)
        h = hashPiece(text.data() + at, qMin(hashBlock, text.size() - at), h);
    return h;
}

size_t MarkdownDocument::textHash() const
{
    const qsizetype size = length();
    size_t h = 0;
    QChar across[hashBlock];
    for (qsizetype at = 0; at < size; at += hashBlock) {
        const qsizetype end = qMin(at + hashBlock, size);
        if (end <= m_gapAt) {
            h = hashPiece(m_text.constData() + at, end - at, h);
        } else if (at >= m_gapAt) {
            h = hashPiece(m_text.constData() + at + m_gap, end - at, h);
        } else {
            copyRange(at, end, across);
            h = hashPiece(across, end - at, h);
        }
    }
    return h;
}

void MarkdownDocument::copyRange(qsizetype from, qsizetype to, QChar *out) const
{
    if (from < m_gapAt) {
        const qsizetype before = qMin(to, m_gapAt) - from;
        std::copy_n(m_text.constData() + from, before, out);
        out += before;
        from += before;
    }
    if (from < to)
        std::copy_n(m_text.constData() + from + m_gap, to - from, out);
}

void MarkdownDocument::HandedCopy::edit(qsizetype position, qsizetype removed, qsizetype added)
{
    if (!edited) {
        edited = true;
        from = position;
        to = position + added;
        shift = added - removed;
        return;
    }
    from = qMin(from, position);
    to = qMax(to, position + removed) + added - removed;
    shift += added - removed;
}

bool MarkdownDocument::sameText(qsizetype position, qsizetype removed, const QString &inserted) const
{
    if (removed != inserted.size())
        return false;
    for (qsizetype i = 0; i < removed; ++i)
        if (at(position + i) != inserted.at(i))
            return false;
    return true;
}

bool MarkdownDocument::refresh(HandedCopy &copy) const
{
    if (copy.text.isNull() || !copy.text.isDetached())
        return false;
    if (!copy.edited)
        return true;
    const qsizetype size = length();
    const qsizetype old = copy.text.size();
    const qsizetype room = copy.text.capacity() - copy.text.data_ptr().freeSpaceAtBegin();
    if (old + copy.shift != size || copy.from < 0 || copy.to < copy.from || copy.to - copy.shift < copy.from
        || copy.to > size || size > room)
        return false;
    // No one else holds the copy: whatever another thread read of it is done before it let go.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (size > old)
        copy.text.resize(size);
    QChar *data = copy.text.data();
    std::memmove(data + copy.to, data + copy.to - copy.shift, size_t(size - copy.to) * sizeof(QChar));
    if (size < old)
        copy.text.resize(size);
    copyRange(copy.from, copy.to, copy.text.data() + copy.from);
    copy.edited = false;
    return true;
}

QString MarkdownDocument::sharedCopy()
{
    if (refresh(m_copy))
        return m_copy.text;
    if (refresh(m_spare)) {
        std::swap(m_copy, m_spare);
        return m_copy.text;
    }
    const qsizetype size = length();
    QString copy;
    if (size >= keptCopyFrom) {
        // Room for the keys typed before the next hand-over, as the gap has.
        copy.reserve(size + qMax<qsizetype>(1024, size / 64));
        copy.resize(size);
        copyRange(0, size, copy.data());
        if (!m_copy.text.isNull())
            m_spare = std::move(m_copy);
    } else {
        copy = copyText();
    }
    m_copy = {copy};
    return copy;
}

bool MarkdownDocument::isCurrentCopy(const QString &text) const
{
    return !m_copy.edited && !m_copy.text.isNull() && text.isSharedWith(m_copy.text);
}

void MarkdownDocument::adoptCopy(const QString &text)
{
    m_copy = {text};
}

void MarkdownDocument::moveGap(qsizetype position) const
{
    position = qBound<qsizetype>(0, position, length());
    if (position == m_gapAt)
        return;
    if (m_gap > 0) {
        QChar *data = m_text.data();
        if (position < m_gapAt)
            std::memmove(data + position + m_gap, data + position, size_t(m_gapAt - position) * sizeof(QChar));
        else
            std::memmove(data + m_gapAt, data + m_gapAt + m_gap, size_t(position - m_gapAt) * sizeof(QChar));
    }
    m_gapAt = position;
}

void MarkdownDocument::closeGap() const
{
    if (m_gap == 0)
        return;
    moveGap(length());
    m_text.truncate(m_gapAt);
    m_gap = 0;
}

void MarkdownDocument::replaceText(qsizetype position, qsizetype removed, const QString &inserted)
{
    if (length() - removed + inserted.size() < keptCopyFrom) {
        // A short text's copies are not worth keeping: the next hand-over makes a new one.
        m_copy = {};
        m_spare = {};
    } else if (!sameText(position, removed, inserted)) {
        // A change of formats alone leaves the copies as they are.
        m_copy.edit(position, removed, inserted.size());
        m_spare.edit(position, removed, inserted.size());
    }
    // A short text is edited in place: the gap pays off only where the text after an edit is long.
    constexpr qsizetype gapFrom = 64 * 1024;
    if (m_gap == 0 && length() - position - removed < gapFrom) {
        m_text.replace(position, removed, inserted);
        return;
    }
    moveGap(position);
    m_gap += removed;
    const qsizetype added = inserted.size();
    if (added > m_gap) {
        // Room for many keys: the text after the gap moves once for all of them.
        const qsizetype grow = added - m_gap + qMax<qsizetype>(gapFrom, length() / 64);
        const qsizetype tail = m_text.size() - m_gapAt - m_gap;
        m_text.resize(m_text.size() + grow);
        QChar *data = m_text.data();
        std::memmove(data + m_gapAt + m_gap + grow, data + m_gapAt + m_gap, size_t(tail) * sizeof(QChar));
        m_gap += grow;
    }
    std::copy_n(inserted.constData(), added, m_text.data() + m_gapAt);
    m_gapAt += added;
    m_gap -= added;
}

QString MarkdownDocument::prefix(qsizetype end) const
{
    if (end >= length())
        return text();
    if (m_gapAt < end)
        moveGap(end);
    return QString::fromRawData(m_text.constData(), end);
}

qsizetype MarkdownDocument::lineStartAt(qsizetype position) const
{
    while (position > 0 && !Ranges::isLineBreak(at(position - 1)))
        --position;
    return position;
}

qsizetype MarkdownDocument::feedAfter(qsizetype from) const
{
    const qsizetype length = this->length();
    for (qsizetype i = qMax<qsizetype>(0, from); i < length; ++i)
        if (at(i) == QLatin1Char('\n'))
            return i;
    return -1;
}

qsizetype MarkdownDocument::pastNextLine(qsizetype position) const
{
    const qsizetype length = this->length();
    qsizetype end = position;
    for (int line = 0; line < 2 && end < length; ++line) {
        while (end < length && !Ranges::isLineBreak(at(end)))
            ++end;
        if (end < length)
            ++end;
    }
    return end;
}
