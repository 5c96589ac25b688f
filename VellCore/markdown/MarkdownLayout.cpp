#include "markdown/MarkdownLayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "markdown/MarkdownHighlighter.h"

namespace {

// The widest line QTextLine takes: a page without a width does not wrap.
constexpr qreal unboundedWidth = 8e6;
// An idle slice stops after this long, so typing and scrolling stay responsive while it runs.
constexpr qint64 sliceMs = 4;
// Blocks on each side of the drawn ones that keep their lines, and how many blocks may hold lines
// before the far ones are released: a long note then costs its heights, not its layouts.
constexpr size_t keptAround = 400;
constexpr size_t residentBudget = 1500;

Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (!(alignment & Qt::AlignHorizontal_Mask))
        alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && direction == Qt::RightToLeft
        && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        const bool left = alignment & Qt::AlignLeft;
        alignment &= ~(Qt::AlignLeft | Qt::AlignRight);
        alignment |= left ? Qt::AlignRight : Qt::AlignLeft;
    }
    return alignment;
}

} // namespace

MarkdownLayout::MarkdownLayout(QTextDocument *document)
    : QAbstractTextDocumentLayout(document)
    , m_trim(new QTimer(this))
    , m_idle(new QTimer(this))
{
    m_idle->setSingleShot(true);
    m_idle->setInterval(0);
    connect(m_idle, &QTimer::timeout, this, &MarkdownLayout::layoutSlice);
    // Released on a turn of its own: whoever asked for a block's lines may still be reading them.
    m_trim->setSingleShot(true);
    m_trim->setInterval(0);
    connect(m_trim, &QTimer::timeout, this, [this] { trimLines(); });
    m_lastWidth = pageWidth();
    resetAll();
}

MarkdownLayout::~MarkdownLayout() = default;

qreal MarkdownLayout::pageWidth() const
{
    const qreal width = document()->pageSize().width();
    return width > 0 ? width : 0;
}

qreal MarkdownLayout::contentLeft() const
{
    return document()->documentMargin() + m_insets.left();
}

qreal MarkdownLayout::contentWidth() const
{
    const qreal page = pageWidth();
    if (page <= 0)
        return unboundedWidth;
    return qMax<qreal>(1, page - 2 * document()->documentMargin() - m_insets.left() - m_insets.right());
}

void MarkdownLayout::setContentInsets(const QMarginsF &insets)
{
    if (insets == m_insets)
        return;
    const bool widthChanged = insets.left() != m_insets.left() || insets.right() != m_insets.right();
    m_insets = insets;
    if (widthChanged)
        resetAll();
    emit update(QRectF(0, 0, unboundedWidth, unboundedWidth));
    positionChanged(false);
}

qreal MarkdownLayout::estimatedLines(const QTextBlock &block) const
{
    const qreal perLine = qMax<qreal>(1, std::floor(contentWidth() / m_averageCharWidth));
    return qMax<qreal>(1, std::ceil(qreal(block.length() - 1) / perLine));
}

qreal MarkdownLayout::estimateHeight(const QTextBlock &block) const
{
    // Lines as the default font would wrap them, at the height the blocks laid out so far had per
    // such line: headings, spacing and fonts of the note are then roughly accounted for.
    const qreal perLine = m_seenLines > 0 ? m_seenHeight / m_seenLines : m_lineSpacing;
    return estimatedLines(block) * perLine;
}

void MarkdownLayout::forget(const QTextBlock &block, Entry &entry, bool guess)
{
    // Asking a block for its layout makes one: only blocks laid out here have lines to drop.
    if (entry.lines)
        block.layout()->clearLayout();
    if (guess) {
        const QTextBlockFormat format = block.blockFormat();
        entry.topMargin = format.topMargin();
        entry.bottomMargin = format.bottomMargin();
        entry.height = block.isVisible() ? estimateHeight(block) : 0;
    }
    entry.valid = false;
}

void MarkdownLayout::announceSize()
{
    const QSizeF size = documentSize();
    if (size == m_lastSize)
        return;
    m_lastSize = size;
    emit documentSizeChanged(size);
}

void MarkdownLayout::resetAll()
{
    QTextDocument *doc = document();
    const QFontMetricsF metrics(doc->defaultFont());
    m_averageCharWidth = qMax<qreal>(1, metrics.averageCharWidth());
    m_lineSpacing = std::ceil(metrics.lineSpacing());
    m_seenLines = m_seenHeight = 0;
    m_calibrated = false;
    const size_t count = size_t(doc->blockCount());
    // With the same blocks the old heights are the best guess until each is laid out again.
    const bool keep = count == m_blocks.size();
    if (!keep) {
        m_blocks.assign(count, Entry{});
        m_resident.clear();
    }
    size_t i = 0;
    for (QTextBlock block = doc->begin(); block.isValid() && i < count; block = block.next(), ++i) {
        forget(block, m_blocks[i], !keep);
    }
    if (keep) {
        // Forgetting dropped every block's lines.
        for (Entry &e : m_blocks)
            e.lines = false;
        m_resident.clear();
    }
    m_topsDirty = true;
    m_pendingFrom = 0;
    scheduleIdle();
}

void MarkdownLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    QTextDocument *doc = document();
    const qreal width = pageWidth();
    const size_t oldCount = m_blocks.size();
    const size_t newCount = size_t(doc->blockCount());
    size_t first = 0;
    // Blocks whose text or formats changed in place: only they are repainted now. Should one come
    // out of its next layout with another height, whoever lays it out has the blocks below repainted.
    std::optional<std::pair<size_t, size_t>> inPlace;
    if (width != m_lastWidth || oldCount == 0) {
        m_lastWidth = width;
        resetAll();
    } else {
        QTextBlock a = doc->findBlock(from);
        if (!a.isValid())
            a = doc->lastBlock();
        QTextBlock b = doc->findBlock(from + charsAdded);
        if (!b.isValid())
            b = doc->lastBlock();
        first = size_t(a.blockNumber());
        const qint64 changed = qint64(b.blockNumber()) - qint64(first) + 1;
        const qint64 replaced = changed - (qint64(newCount) - qint64(oldCount));
        if (replaced < 0 || first + size_t(replaced) > oldCount) {
            first = 0;
            resetAll();
        } else {
            // Blocks before `first` and after the changed run are the same blocks as before.
            // The changed blocks lose their lines; the blocks after them move by the difference.
            const qint64 shift = changed - replaced;
            std::erase_if(m_resident, [&](size_t &index) {
                if (index < first)
                    return false;
                if (index < first + size_t(replaced))
                    return true;
                index = size_t(qint64(index) + shift);
                return false;
            });
            if (changed != replaced) {
                const auto at = m_blocks.begin() + qsizetype(first);
                if (changed > replaced)
                    m_blocks.insert(at + replaced, size_t(changed - replaced), Entry{});
                else
                    m_blocks.erase(at + changed, at + replaced);
                m_topsDirty = true;
            }
            QTextBlock block = a;
            for (qint64 k = 0; k < changed && block.isValid(); ++k, block = block.next()) {
                Entry &e = m_blocks[first + size_t(k)];
                // A block split off keeps the old block's layout object: its lines go too.
                if (k >= replaced && block.layout()->lineCount() > 0)
                    e.lines = true;
                forget(block, e, k >= replaced);
                e.lines = false;
                if (!m_topsDirty)
                    updateAdvance(first + size_t(k));
            }
            if (!m_topsDirty && first > 0)
                updateAdvance(first - 1);
            if (changed == replaced && changed > 0)
                inPlace = {first, first + size_t(changed) - 1};
            m_pendingFrom = std::min(m_pendingFrom, first);
            scheduleIdle();
        }
    }
    if (inPlace) {
        const auto [from, to] = *inPlace;
        const qreal top = blockTop(from) - m_blocks[from].topMargin;
        const qreal bottom = blockTop(to) + m_blocks[to].height + m_blocks[to].bottomMargin;
        // Never an empty rectangle: the view takes that for the whole of itself.
        emit update(QRectF(0, top, unboundedWidth, qMax<qreal>(1, bottom - top)));
    } else {
        // Blocks came or went: everything from the first changed block down moves.
        const qreal top = m_blocks.empty() ? 0 : blockTop(first) - m_blocks[first].topMargin;
        emit update(QRectF(0, top, unboundedWidth, unboundedWidth));
    }
    announceSize();
}

void MarkdownLayout::layoutBlock(const QTextBlock &block, Entry &entry) const
{
    QTextLayout *layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    entry.topMargin = format.topMargin();
    entry.bottomMargin = format.bottomMargin();
    entry.valid = true;
    ++m_laidOutCount;
    if (!block.isVisible()) {
        layout->clearLayout();
        entry.height = 0;
        return;
    }
    QTextOption option = document()->defaultTextOption();
    const Qt::LayoutDirection direction = block.textDirection();
    option.setTextDirection(direction);
    option.setAlignment(visualAlignment(direction, format.alignment()));
    const QList<QTextOption::Tab> tabs = format.tabPositions();
    if (!tabs.isEmpty())
        option.setTabs(tabs);
    if (format.nonBreakableLines())
        option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    // The shaped glyphs stay with the lines: without them every caret placement, measure and paint
    // of the block shapes its text again. Releasing the block drops them with its lines.
    layout->setCacheEnabled(true);

    const qreal width = contentWidth();
    const qreal left = format.leftMargin() + format.indent() * document()->indentWidth();
    const qreal right = format.rightMargin();
    const int heightType = format.lineHeightType();
    qreal y = 0;
    bool firstLine = true;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        const qreal x = left + (firstLine ? format.textIndent() : 0);
        line.setLineWidth(qMax<qreal>(1, width - x - right));
        // Line heights mean what they mean in Qt's own layout, so a paragraph format looks the same
        // whichever layout draws it: a fixed height puts the baseline at four fifths of the line.
        qreal raw = std::ceil(line.ascent() + line.descent() + line.leading());
        qreal adjustment = 0;
        if (heightType != QTextBlockFormat::FixedHeight && raw < m_lineSpacing / 2 && hiddenOnly(block, line)) {
            // Nothing but hidden markup (a to-do or a heading with no words yet): the line is as
            // tall as a line of text with its baseline where the text's would be, so the box drawn
            // on it stays in its own line instead of reaching over the one above.
            const QFontMetricsF text(document()->defaultFont());
            raw = std::ceil(text.lineSpacing());
            adjustment = line.ascent() - text.ascent();
        }
        const qreal height = format.lineHeight(raw, 1.0);
        if (heightType == QTextBlockFormat::FixedHeight)
            adjustment = line.ascent() + qMax<qreal>(line.leading(), 0) - height * 4 / 5;
        else if (heightType == QTextBlockFormat::MinimumHeight)
            adjustment = line.height() - height;
        line.setPosition(QPointF(x, y - adjustment));
        y += height;
        firstLine = false;
    }
    layout->endLayout();
    entry.height = y;
    if (!entry.lines) {
        entry.lines = true;
        m_resident.push_back(size_t(&entry - m_blocks.data()));
        if (m_resident.size() > residentBudget && !m_trim->isActive())
            m_trim->start();
    }
    m_seenLines += estimatedLines(block);
    m_seenHeight += y;
    // Without idle slices, the guesses are made again once, as soon as they can be.
    if (!m_idleLayout && !m_calibrated && m_seenLines >= 40)
        scheduleIdle();
}

bool MarkdownLayout::hiddenOnly(const QTextBlock &block, const QTextLine &line)
{
    const int from = block.position() + line.textStart();
    const int to = from + line.textLength();
    if (to <= from)
        return false;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() < to && fragment.position() + fragment.length() > from
            && !MarkdownHighlighter::isHiddenFont(fragment.charFormat().font()))
            return false;
    }
    return true;
}

bool MarkdownLayout::ensureBlock(const QTextBlock &block, size_t index) const
{
    Entry &e = m_blocks[index];
    if (e.valid && (!block.isVisible() || (e.lines && block.layout()->lineCount() > 0)))
        return false;
    const Entry before = e;
    layoutBlock(block, e);
    if (e.topMargin == before.topMargin && e.height == before.height && e.bottomMargin == before.bottomMargin)
        return false;
    if (!m_topsDirty) {
        updateAdvance(index);
        if (index > 0 && e.topMargin != before.topMargin)
            updateAdvance(index - 1);
    }
    return true;
}

qreal MarkdownLayout::advance(size_t index) const
{
    const Entry &e = m_blocks[index];
    const qreal next = index + 1 < m_blocks.size() ? m_blocks[index + 1].topMargin : 0;
    return index + 1 < m_blocks.size() ? e.height + std::max(e.bottomMargin, next) : 0;
}

void MarkdownLayout::rebuildTops() const
{
    const size_t n = m_blocks.size();
    m_advances.resize(n);
    m_tree.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        m_advances[i] = advance(i);
        m_tree[i + 1] += m_advances[i];
        const size_t parent = (i + 1) + ((i + 1) & (~(i + 1) + 1));
        if (parent <= n)
            m_tree[parent] += m_tree[i + 1];
    }
    m_topsDirty = false;
}

void MarkdownLayout::updateAdvance(size_t index) const
{
    if (index >= m_advances.size())
        return;
    const qreal now = advance(index);
    const qreal delta = now - m_advances[index];
    if (delta == 0)
        return;
    m_advances[index] = now;
    for (size_t i = index + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

qreal MarkdownLayout::firstTop() const
{
    return document()->documentMargin() + m_insets.top() + (m_blocks.empty() ? 0 : m_blocks[0].topMargin);
}

qreal MarkdownLayout::blockTop(size_t index) const
{
    if (m_topsDirty)
        rebuildTops();
    qreal sum = 0;
    for (size_t i = std::min(index, m_blocks.size()); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return firstTop() + sum;
}

qreal MarkdownLayout::totalHeight() const
{
    const qreal margins = 2 * document()->documentMargin() + m_insets.top() + m_insets.bottom();
    if (m_blocks.empty())
        return margins;
    const size_t last = m_blocks.size() - 1;
    return blockTop(last) + m_blocks[last].height + m_blocks[last].bottomMargin + document()->documentMargin()
        + m_insets.bottom();
}

size_t MarkdownLayout::blockIndexAt(qreal y) const
{
    if (m_blocks.empty())
        return 0;
    if (m_topsDirty)
        rebuildTops();
    // The last block whose top is at or above `y`: descend the tree, taking every span that ends there.
    qreal rest = y - firstTop();
    if (rest < 0)
        return 0;
    const size_t n = m_blocks.size();
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    size_t position = 0;
    for (; step > 0; step /= 2) {
        if (position + step <= n && m_tree[position + step] <= rest) {
            position += step;
            rest -= m_tree[position];
        }
    }
    return std::min(position, n - 1);
}

bool MarkdownLayout::nearView(size_t index) const
{
    return index + keptAround >= m_drawnFrom && index < m_drawnTo + keptAround;
}

void MarkdownLayout::release(const QTextBlock &block, Entry &entry) const
{
    // Clearing the lines keeps the shaped text; a new text (the block's own is read anyway) drops it.
    QTextLayout *layout = block.layout();
    layout->clearLayout();
    layout->setText(QString());
    entry.lines = false;
}

void MarkdownLayout::trimLines() const
{
    if (m_resident.size() <= residentBudget)
        return;
    QTextDocument *doc = document();
    std::erase_if(m_resident, [&](size_t index) {
        if (index >= m_blocks.size())
            return true;
        if (nearView(index))
            return false;
        const QTextBlock block = doc->findBlockByNumber(int(index));
        if (block.isValid())
            release(block, m_blocks[index]);
        else
            m_blocks[index].lines = false;
        return true;
    });
}

QSizeF MarkdownLayout::documentSize() const
{
    const qreal page = pageWidth();
    const qreal width = page > 0 ? page : 2 * document()->documentMargin() + m_insets.left() + m_insets.right();
    return QSizeF(width, totalHeight());
}

QRectF MarkdownLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (frame != document()->rootFrame())
        return {};
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF MarkdownLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid() || block.document() != document())
        return {};
    const size_t index = size_t(block.blockNumber());
    if (index >= m_blocks.size())
        return {};
    if (ensureBlock(block, index))
        positionChanged();
    const qreal top = blockTop(index);
    block.layout()->setPosition(QPointF(contentLeft(), top));
    return QRectF(contentLeft(), top, contentWidth(), m_blocks[index].height);
}

int MarkdownLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    if (m_blocks.empty())
        return -1;
    // Laying out the block found may move the ones below it; a second look settles it.
    size_t index = blockIndexAt(point.y());
    QTextBlock block = document()->findBlockByNumber(int(index));
    for (int round = 0; round < 3 && block.isValid(); ++round) {
        if (!ensureBlock(block, index))
            break;
        positionChanged();
        const size_t again = blockIndexAt(point.y());
        if (again == index)
            break;
        index = again;
        block = document()->findBlockByNumber(int(index));
    }
    if (!block.isValid())
        return -1;
    const qreal top = blockTop(index);
    QTextLayout *layout = block.layout();
    layout->setPosition(QPointF(contentLeft(), top));
    const QPointF local = point - layout->position();
    if (layout->lineCount() == 0)
        return accuracy == Qt::ExactHit ? -1 : block.position();
    QTextLine line = layout->lineAt(layout->lineCount() - 1);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine candidate = layout->lineAt(i);
        if (local.y() < candidate.y() + candidate.height()) {
            line = candidate;
            break;
        }
    }
    if (accuracy == Qt::ExactHit && !line.naturalTextRect().contains(local))
        return -1;
    return block.position() + line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters);
}

void MarkdownLayout::draw(QPainter *painter, const PaintContext &context)
{
    if (m_blocks.empty())
        return;
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, unboundedWidth, unboundedWidth);
    const qreal left = contentLeft();
    const qreal width = contentWidth();
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    size_t index = blockIndexAt(clip.top());
    m_drawnFrom = index;
    std::optional<qreal> movedTop;
    for (QTextBlock block = document()->findBlockByNumber(int(index)); block.isValid() && index < m_blocks.size();
         block = block.next(), ++index) {
        m_drawnTo = index + 1;
        const bool moved = ensureBlock(block, index);
        const qreal top = blockTop(index);
        if (moved && !movedTop)
            movedTop = top - m_blocks[index].topMargin;
        if (top - m_blocks[index].topMargin > clip.bottom())
            break;
        const Entry &e = m_blocks[index];
        if (!block.isVisible() || top + e.height < clip.top())
            continue;
        QTextLayout *layout = block.layout();
        layout->setPosition(QPointF(left, top));
        const QTextBlockFormat format = block.blockFormat();
        if (format.background().style() != Qt::NoBrush)
            painter->fillRect(QRectF(left, top, width, e.height), format.background());

        const int position = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> ranges;
        bool separatorSelected = false;
        QTextCharFormat separatorFormat;
        for (const Selection &selection : context.selections) {
            const int start = selection.cursor.selectionStart() - position;
            const int end = selection.cursor.selectionEnd() - position;
            if (selection.format.boolProperty(QTextFormat::FullWidthSelection) && start == end) {
                if (start < 0 || start >= length)
                    continue;
                const QTextLine line = layout->lineForTextPosition(start);
                if (!line.isValid())
                    continue;
                QTextLayout::FormatRange range;
                range.start = line.textStart();
                range.length = qMax(1, line.textLength());
                range.format = selection.format;
                ranges.append(range);
                continue;
            }
            if (end <= 0 || start >= length || end <= start)
                continue;
            QTextLayout::FormatRange range;
            range.start = qMax(0, start);
            range.length = qMin(end, length - 1) - range.start;
            range.format = selection.format;
            if (range.length > 0)
                ranges.append(range);
            // The line end is selected too: a sliver after the last line shows that.
            if (end > length - 1 && start <= length - 1 && block.next().isValid()) {
                separatorSelected = true;
                separatorFormat = selection.format;
            }
        }
        layout->draw(painter, QPointF(), ranges, clip);
        if (separatorSelected && layout->lineCount() > 0) {
            const QTextLine last = layout->lineAt(layout->lineCount() - 1);
            const qreal sliver = QFontMetricsF(document()->defaultFont()).horizontalAdvance(QLatin1Char(' '));
            const QRectF mark(layout->position().x() + last.x() + last.naturalTextWidth(),
                              layout->position().y() + last.y(), sliver, last.height());
            painter->fillRect(mark, separatorFormat.background());
        }
        if (context.cursorPosition >= position && context.cursorPosition < position + length)
            layout->drawCursor(painter, QPointF(), context.cursorPosition - position, cursorWidth);
    }
    painter->restore();
    if (!movedTop)
        return;
    // What was painted already shows the new heights and the scroll range follows. The blocks below
    // the clip moved too; so did those beside it when the clip is narrower than the page.
    positionChanged(false);
    const bool fullWidth = clip.left() <= 0 && clip.right() >= pageWidth() - 1;
    const qreal from = fullWidth ? qMax(*movedTop, clip.bottom()) : *movedTop;
    emit update(QRectF(0, from, unboundedWidth, unboundedWidth));
}

void MarkdownLayout::layoutAll()
{
    size_t index = 0;
    bool moved = false;
    for (QTextBlock block = document()->begin(); block.isValid() && index < m_blocks.size();
         block = block.next(), ++index)
        moved |= ensureBlock(block, index);
    m_pendingFrom = m_blocks.size();
    m_idle->stop();
    if (moved) {
        emit update(QRectF(0, 0, unboundedWidth, unboundedWidth));
        announceSize();
    }
}

void MarkdownLayout::layoutSlice()
{
    QElapsedTimer timer;
    timer.start();
    emit slicing();
    // Guesses made before anything was laid out used the default font's line; once a screenful is
    // known, the blocks still waiting are guessed again from it, so the scroll range is about right
    // from the start.
    const bool calibrate = !m_calibrated && m_seenLines >= 40;
    if (calibrate) {
        m_calibrated = true;
        size_t i = 0;
        for (QTextBlock block = document()->begin(); block.isValid() && i < m_blocks.size(); block = block.next(), ++i)
            if (!m_blocks[i].valid && block.isVisible())
                m_blocks[i].height = estimateHeight(block);
        m_topsDirty = true;
    }
    if (!m_idleLayout) {
        m_pendingFrom = m_blocks.size();
        if (calibrate) {
            emit update(QRectF(0, 0, unboundedWidth, unboundedWidth));
            announceSize();
        }
        emit sliced();
        return;
    }
    size_t index = m_pendingFrom;
    size_t firstMoved = calibrate ? 0 : m_blocks.size();
    int sinceCheck = 0;
    for (QTextBlock block = document()->findBlockByNumber(int(index)); block.isValid() && index < m_blocks.size();
         block = block.next(), ++index) {
        // A block whose height is known is passed over, lines or not: after an edit the slices go
        // on from the edited block, and measuring every block after it again is work for nothing.
        if (!m_blocks[index].valid) {
            const bool held = m_blocks[index].lines;
            if (ensureBlock(block, index))
                firstMoved = std::min(firstMoved, index);
            // Measured for its height only: a block far from the view gives its lines back at once.
            if (!held && m_blocks[index].lines && !nearView(index)) {
                release(block, m_blocks[index]);
                m_resident.pop_back();
            }
        }
        if (++sinceCheck == 16) {
            sinceCheck = 0;
            if (timer.elapsed() >= sliceMs) {
                ++index;
                break;
            }
        }
    }
    m_pendingFrom = std::min(index, m_blocks.size());
    if (firstMoved < m_blocks.size()) {
        emit update(QRectF(0, blockTop(firstMoved) - m_blocks[firstMoved].topMargin, unboundedWidth, unboundedWidth));
        announceSize();
        emit sliced();
    }
    if (m_pendingFrom < m_blocks.size())
        m_idle->start();
}

void MarkdownLayout::setIdleLayout(bool on)
{
    m_idleLayout = on;
    scheduleIdle();
}

void MarkdownLayout::scheduleIdle() const
{
    if (!m_idle->isActive())
        m_idle->start();
}

void MarkdownLayout::positionChanged(bool repaint) const
{
    m_repaintQueued |= repaint;
    // Queries come from inside Qt's own handlers, which must not see the scroll range change under
    // them; the new size is announced on the next turn.
    if (m_sizeQueued)
        return;
    m_sizeQueued = true;
    auto *self = const_cast<MarkdownLayout *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->m_sizeQueued = false;
            self->announceSize();
            if (std::exchange(self->m_repaintQueued, false))
                emit self->update(QRectF(0, 0, unboundedWidth, unboundedWidth));
        },
        Qt::QueuedConnection);
}
