#pragma once

#include <QAbstractTextDocumentLayout>
#include <QMarginsF>
#include <vector>

class QTextBlock;
class QTextLine;
class QTimer;

// The editor's document layout: one column of paragraphs, laid out lazily.
//
// Qt's standard layout places every block after an edited one again on each change, which costs
// milliseconds per keystroke in a long note. Here an edit only forgets the layout of the blocks it
// touched; a block is laid out again when something asks for it (painting, the caret, a hit test), and
// the blocks nobody looked at are laid out in short slices while the editor is idle. Until then a
// block keeps its last height (or an estimate), so the positions below it stay where they were.
//
// Paragraph formats are honoured as the editor uses them: left and right margins, the first-line
// indent, top and bottom margins (neighbouring margins collapse to the larger one), line heights of
// every kind, alignment and tab positions.
class MarkdownLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT
public:
    explicit MarkdownLayout(QTextDocument *document);
    ~MarkdownLayout() override;

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    // Room kept around the text column inside the page, on top of the document margin: the editor
    // centres its column this way and can still paint in the margins.
    void setContentInsets(const QMarginsF &insets);
    QMarginsF contentInsets() const { return m_insets; }
    // Where the text column starts and how wide it is, in document coordinates.
    qreal contentLeft() const;
    qreal contentWidth() const;

    // Lays out every block now instead of when asked or idle.
    void layoutAll();
    // How many block layouts were made since the document was set; for tests and measurements.
    qint64 blocksLaidOut() const { return m_laidOutCount; }
    // Whether blocks nobody asked for are laid out in idle slices (on by default). Off, they keep
    // their guessed heights until something asks for them: a note of tens of megabytes would take
    // minutes and gigabytes to lay out whole, mostly for lines no one looks at.
    void setIdleLayout(bool on);
    // Whether blocks are still waiting to be laid out in the idle slices.
    bool hasPendingLayout() const { return m_pendingFrom < m_blocks.size(); }
    // How many blocks hold their lines now: those near what was drawn last, and those asked for
    // since the last trim. Blocks further away keep only their height.
    size_t blocksHoldingLines() const { return m_resident.size(); }

signals:
    // Around each idle slice, which may change the heights of blocks above what is on screen: a view
    // notes what it shows before and scrolls back to it after, so the text it shows holds still.
    void slicing();
    void sliced();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Entry
    {
        qreal height = 0; // from the first line's top to the last line's bottom
        qreal topMargin = 0;
        qreal bottomMargin = 0;
        bool valid = false;
        // Whether the block's QTextLayout holds lines made here (and is listed in m_resident).
        bool lines = false;
    };

    qreal pageWidth() const;
    qreal estimateHeight(const QTextBlock &block) const;
    qreal estimatedLines(const QTextBlock &block) const;
    // Lays out `block` (number `index`) when it is not laid out; true when its height or margins
    // changed, which moves every block below it.
    bool ensureBlock(const QTextBlock &block, size_t index) const;
    // Whether every character of the line is hidden markup.
    static bool hiddenOnly(const QTextBlock &block, const QTextLine &line);
    void layoutBlock(const QTextBlock &block, Entry &entry) const;
    // Top of block `index`'s first line, in document coordinates.
    qreal blockTop(size_t index) const;
    // From one block's top to the next one's: its height and the larger of the margins between them.
    qreal advance(size_t index) const;
    // The advances are summed in a Fenwick tree, so a block that changes height moves every block
    // below it in logarithmic time, and finding the block at a height costs the same.
    void updateAdvance(size_t index) const;
    void rebuildTops() const;
    // The top of the first block, in document coordinates.
    qreal firstTop() const;
    // Releases the lines of blocks far from what was drawn last; they are laid out again, alike,
    // when asked for.
    void trimLines() const;
    void release(const QTextBlock &block, Entry &entry) const;
    // Whether block `index` is within the screens kept around the last drawn ones.
    bool nearView(size_t index) const;
    qreal totalHeight() const;
    size_t blockIndexAt(qreal y) const;
    void resetAll();
    // Drops a block's lines; with `guess`, its height and margins are guessed anew (a new block).
    void forget(const QTextBlock &block, Entry &entry, bool guess);
    // Emits the document's size when it differs from the last one emitted.
    void announceSize();
    // Announces a new size (and a repaint) on the next turn of the event loop.
    void positionChanged(bool repaint = true) const;
    void layoutSlice();
    void scheduleIdle() const;

    mutable std::vector<Entry> m_blocks;
    mutable std::vector<qreal> m_advances;
    mutable std::vector<qreal> m_tree; // Fenwick tree over m_advances, 1-based
    mutable bool m_topsDirty = true;
    // Blocks holding lines, and the blocks drawn last (first and one past the last).
    mutable std::vector<size_t> m_resident;
    mutable size_t m_drawnFrom = 0, m_drawnTo = 0;
    QTimer *m_trim;
    mutable size_t m_pendingFrom = 0;
    mutable qint64 m_laidOutCount = 0;
    mutable QSizeF m_lastSize{-1, -1};
    mutable bool m_sizeQueued = false;
    mutable bool m_repaintQueued = false;
    qreal m_lastWidth = -1;
    qreal m_averageCharWidth = 8;
    qreal m_lineSpacing = 16;
    mutable qreal m_seenLines = 0;
    mutable qreal m_seenHeight = 0;
    bool m_calibrated = false;
    QMarginsF m_insets;
    bool m_idleLayout = true;
    QTimer *m_idle;
};
