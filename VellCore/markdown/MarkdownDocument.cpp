#include "MarkdownDocument.h"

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
    m_applied.setText(plain(document->toPlainText()));
    m_dirtyFrom = 0;
    m_dirtyTo = m_applied.length();
    connect(document, &QTextDocument::contentsChange, this, &MarkdownDocument::contentsChanged);
}

void MarkdownDocument::load(const QString &text, TextRange active)
{
    m_writing = true;
    m_document->setPlainText(text);
    m_writing = false;
    m_applied.setText(plain(m_document->toPlainText()));
    m_dirtyFrom = 0;
    m_dirtyTo = m_applied.length();
    restyle(active);
}

void MarkdownDocument::contentsChanged(int position, int removed, int added)
{
    if (m_writing || !m_document)
        return;
    const qsizetype length = m_applied.length();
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
    // A format-only change arrives as equal counts over unchanged text; it is redone all the same.
    m_applied.replace(position, removed, inserted);
    const qsizetype from = position, to = position + inserted.size() + 1;
    m_dirtyFrom = m_dirtyFrom < 0 ? from : qMin(m_dirtyFrom, from);
    m_dirtyTo = m_dirtyTo < 0 ? to : qMax(m_dirtyTo - (removed - added), to);
}

void MarkdownDocument::restyle(TextRange active)
{
    if (!m_document)
        return;
    m_active = active;
    StyledText wanted(m_applied.text());
    m_decorations = m_highlighter->highlight(wanted, active);

    QTextOption option = m_document->defaultTextOption();
    if (option.tabStopDistance() != m_highlighter->tabInterval()) {
        option.setTabStopDistance(m_highlighter->tabInterval());
        m_document->setDefaultTextOption(option);
    }

    m_writes = {};
    m_writing = true;
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();

    const qsizetype length = m_applied.length();
    const auto &have = m_applied.runs();
    const auto &want = wanted.runs();
    auto h = have.begin(), w = want.begin();
    qsizetype position = 0;
    // Paragraph styles may differ only where a character's wanted paragraph differs; collect those.
    qsizetype paraFrom = m_dirtyFrom, paraTo = m_dirtyTo;
    auto widen = [&](qsizetype a, qsizetype b) {
        paraFrom = paraFrom < 0 ? a : qMin(paraFrom, a);
        paraTo = paraTo < 0 ? b : qMax(paraTo, b);
    };
    while (position < length) {
        while (std::next(h) != have.end() && std::next(h)->first <= position)
            ++h;
        while (std::next(w) != want.end() && std::next(w)->first <= position)
            ++w;
        const qsizetype hEnd = std::next(h) == have.end() ? length : std::next(h)->first;
        const qsizetype wEnd = std::next(w) == want.end() ? length : std::next(w)->first;
        const qsizetype end = qMin(hEnd, wEnd);
        const auto &a = h->second;
        const auto &b = w->second;
        if (a.unknown || a.format != b.format) {
            cursor.setPosition(int(position));
            cursor.setPosition(int(end), QTextCursor::KeepAnchor);
            cursor.setCharFormat(b.format);
            ++m_writes.runs;
        }
        if (a.unknown || a.paragraph != b.paragraph)
            widen(position, end);
        position = end;
    }

    if (paraFrom >= 0) {
        QTextBlock block = m_document->findBlock(int(qMin(paraFrom, length)));
        while (block.isValid() && block.position() <= paraTo) {
            const QTextBlockFormat &target = wanted.at(block.position()).paragraph;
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
    m_applied = std::move(wanted);
    emit restyled();
}
