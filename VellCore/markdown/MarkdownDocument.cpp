#include "markdown/MarkdownDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>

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
}

void MarkdownDocument::load(const QString &text, TextRange active)
{
    m_writing = true;
    m_document->setPlainText(text);
    m_writing = false;
    m_text = plain(m_document->toPlainText());
    m_runs = {{0, {{}, {}, true}}};
    m_dirtyFrom = 0;
    m_dirtyTo = m_text.size();
    m_fullRestyle = true;
    restyle(active);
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
    replaceRuns(position, removed, inserted.size());
    m_text.replace(position, removed, inserted);
    const qsizetype from = position, to = position + inserted.size() + 1;
    m_dirtyFrom = m_dirtyFrom < 0 ? from : qMin(m_dirtyFrom, from);
    m_dirtyTo = m_dirtyTo < 0 ? to : qMax(m_dirtyTo - (removed - added), to);
}

void MarkdownDocument::widenParagraphs(qsizetype from, qsizetype to)
{
    m_dirtyFrom = m_dirtyFrom < 0 ? from : qMin(m_dirtyFrom, from);
    m_dirtyTo = m_dirtyTo < 0 ? to : qMax(m_dirtyTo, to);
}

void MarkdownDocument::writeDifferences(QTextCursor &cursor, qsizetype offset, const StyledText &want, TextRange range)
{
    const auto &wanted = want.runs();
    qsizetype h = runIndex(range.location);
    auto w = std::prev(wanted.upper_bound(range.location - offset));
    qsizetype position = range.location;
    while (position < range.end()) {
        while (h + 1 < m_runs.size() && m_runs[h + 1].start <= position)
            ++h;
        while (std::next(w) != wanted.end() && std::next(w)->first + offset <= position)
            ++w;
        const qsizetype hEnd = h + 1 == m_runs.size() ? range.end() : m_runs[h + 1].start;
        const qsizetype wEnd = std::next(w) == wanted.end() ? range.end() : std::next(w)->first + offset;
        const qsizetype end = qMin(range.end(), qMin(hEnd, wEnd));
        const auto &a = m_runs[h].attributes;
        const auto &b = w->second;
        if (a.unknown || a.format != b.format) {
            cursor.setPosition(int(position));
            cursor.setPosition(int(end), QTextCursor::KeepAnchor);
            cursor.setCharFormat(b.format);
            ++m_writes.runs;
        }
        if (a.unknown || a.paragraph != b.paragraph)
            widenParagraphs(position, end);
        position = end;
    }
}

void MarkdownDocument::restyle(TextRange active)
{
    if (!m_document)
        return;
    m_active = active;
    m_writes = {};
    std::optional<QList<MarkdownHighlighter::Window>> windows;
    if (!m_fullRestyle && m_edits <= 1)
        windows = m_highlighter->highlightEdit(m_text, m_edits == 1 ? m_editPosition : -1, m_editRemoved, m_editAdded,
                                               active);

    QTextOption option = m_document->defaultTextOption();
    if (option.tabStopDistance() != m_highlighter->tabInterval()) {
        option.setTabStopDistance(m_highlighter->tabInterval());
        m_document->setDefaultTextOption(option);
    }

    m_writing = true;
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    const qsizetype length = m_text.size();
    if (windows) {
        m_writes.windowed = true;
        for (const auto &w : *windows)
            writeDifferences(cursor, w.lines.location, w.styled, w.lines);
        for (const auto &w : *windows)
            spliceRuns(w.lines, w.styled);
        m_decorations = m_highlighter->decorations();
    } else {
        StyledText wanted(m_text);
        m_decorations = m_highlighter->highlight(wanted, active);
        writeDifferences(cursor, 0, wanted, {0, length});
        spliceRuns({0, length}, wanted);
    }

    if (m_dirtyFrom >= 0) {
        QTextBlock block = m_document->findBlock(int(qMin(m_dirtyFrom, length)));
        while (block.isValid() && block.position() <= m_dirtyTo) {
            const QTextBlockFormat &target = m_runs[runIndex(block.position())].attributes.paragraph;
            if (block.blockFormat() != target) {
                cursor.setPosition(block.position());
                cursor.setBlockFormat(target);
                ++m_writes.paragraphs;
            }
            block = block.next();
        }
    }
    cursor.endEditBlock();
    m_writing = false;
    m_dirtyFrom = m_dirtyTo = -1;
    m_edits = 0;
    m_editRemoved.clear();
    m_editAdded = 0;
    m_fullRestyle = false;
    emit restyled();
}

qsizetype MarkdownDocument::runIndex(qsizetype position) const
{
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                               [](qsizetype p, const Run &r) { return p < r.start; });
    return qMax<qsizetype>(0, (it - m_runs.begin()) - 1);
}

void MarkdownDocument::replaceRuns(qsizetype position, qsizetype removed, qsizetype added)
{
    const qsizetype delta = added - removed;
    const qsizetype newLength = m_text.size() + delta;
    const StyledText::Attributes after = m_runs[runIndex(position + removed)].attributes;
    auto startsBefore = [](const Run &r, qsizetype p) {
        return r.start < p;
    };
    auto first = std::lower_bound(m_runs.begin(), m_runs.end(), position, startsBefore) - m_runs.begin();
    auto last = std::lower_bound(m_runs.begin(), m_runs.end(), position + removed, startsBefore) - m_runs.begin();
    m_runs.remove(first, last - first);
    for (qsizetype i = first; i < m_runs.size(); ++i)
        m_runs[i].start += delta;
    qsizetype at = first;
    if (added > 0)
        m_runs.insert(at++, Run{position, {{}, {}, true}});
    const qsizetype tail = position + added;
    if (tail < newLength && (at == m_runs.size() || m_runs[at].start != tail))
        m_runs.insert(at, Run{tail, after});
    if (m_runs.isEmpty() || m_runs.first().start != 0)
        m_runs.prepend(Run{0, {{}, {}, true}});
}

void MarkdownDocument::spliceRuns(TextRange range, const StyledText &window)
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
    for (const auto &[start, attributes] : window.runs()) {
        if (start >= range.length)
            break;
        const Run *last = middle.isEmpty() ? previous : &middle.last();
        if (!last || !(last->attributes == attributes))
            middle.append(Run{range.location + start, attributes});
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
