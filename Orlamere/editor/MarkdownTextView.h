#pragma once

#include <QPointer>
#include <QTextEdit>
#include <QUndoStack>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "agents/log/NoteActivity.h"
#include "editor/EditorCommand.h"
#include "editor/NoteEditor.h"
#include "markdown/Decoration.h"
#include "markdown/MarkdownCommands.h"
#include "markdown/MarkdownHighlighter.h"
#include "markdown/MarkdownTable.h"
#include "notes/TaskMove.h"
#include "platform/Result.h"
#include "platform/TextRange.h"
#include "theme/EditorStyle.h"

// The editor's text widget. It edits the note as plain Markdown: every command is a pure function of
// the text and the selection (MarkdownCommands) whose edit the view applies, and the editor view
// restyles the result. The document's own undo is off (restyling would fill it with format steps),
// so text changes are recorded here by the editor view.
class CellLayouts;
class LinkPanelController;
class LinkPickerController;
class MarkdownLayout;
class Note;
class NoteStore;
class QTextBlock;
class QTextLayout;
class QAction;
class QMenu;
class QMimeData;
class QTimer;
class WordCountBadge;
class SchedulePickerController;
class TextLinkPanel;
class TextLinkPicker;
class TextSchedulePicker;
struct IngredientPick;

class MarkdownTextView : public QTextEdit, public NoteEditor
{
    Q_OBJECT
public:
    explicit MarkdownTextView(QWidget *parent = nullptr);

    std::optional<EditorStyle> style;
    std::optional<QUuid> noteID;
    // Stores a pasted or dropped picture for the shown note (bytes, and a dropped file's name
    // without its extension); the Markdown that shows it, or the sentence why it can't be added.
    std::function<Result<QString>(const QByteArray &bytes, const std::optional<QString> &name)> attachImage;
    // Shared with the highlighter: read through const access, or a paint copies them whole.
    QList<Decoration> decorations;
    QList<MarkdownTable> tables;
    QList<MarkdownHighlighter::Diagram> diagrams;
    QList<MarkdownHighlighter::InlineImage> images;
    // The link under the pointer while the modifier is held, in viewport coordinates.
    QList<QRectF> hoverRects;
    // The find bar's matches, in order, marked behind the text while it shows; `currentFind` is the
    // selected one's index, -1 for none.
    QList<TextRange> findMatches;
    qsizetype currentFind = -1;
    // The lines others and agents wrote since the user last looked, drawn behind the text in their
    // authors' colours. The view is redrawn only when they differ from the marks shown.
    const QList<ActivityMark> &activityMarks() const { return m_activityMarks; }
    void setActivityMarks(const QList<ActivityMark> &marks);

    // One line's piece of a character range: the glyphs' extent from the font's ascent above the
    // baseline to its descent below, in viewport coordinates.
    struct Fragment
    {
        QRectF rect;
        qreal baseline = 0;
        QFont font;
    };
    QList<Fragment> fragments(TextRange range) const;
    // The stretches of a range that are drawn: without the hidden markup, pictures' and grids'
    // sources among it.
    QList<TextRange> shownParts(TextRange range) const;
    // The room the layout gave the block holding `position`, across the text column, in viewport
    // coordinates. A block made one line as tall as a picture or a diagram's card is its place.
    QRectF blockRoom(qsizetype position) const;
    // The whole lines from the one holding the range's first character to the one holding its last,
    // across the text column.
    QRectF linesRect(TextRange range) const;

    QUndoStack *undoStack() const override { return m_undo; }
    // The name the next recorded change is undone under; cleared once it is used.
    QString pendingActionName;

    // The one way the view's own commands change the text: one undoable edit, then the selection.
    void replace(TextRange range, const QString &text, TextRange select);
    // Runs a formatting command ("qBold:", "qTodo:" …) and keeps the caret in sight; false for one
    // it doesn't know.
    bool perform(const EditorCommand &command) override;
    // A command's name as the menus and its undo step show it ("Bold"); empty for one it doesn't know.
    static QString commandTitle(const EditorCommand &command);

    // Tables of the last highlight pass, as the text stands now.
    std::optional<MarkdownTable> tableAtCaret() const;
    // Tab and Shift-Tab inside a table; the last Tab adds a row.
    void moveToCell(const MarkdownTable &table, bool forward);
    QList<qsizetype> pipePositions(TextRange row) const;
    QList<TextRange> cellRanges(TextRange row) const;
    QString plainText() const;
    // The characters of a range, without copying the whole note: keys run this on every press.
    QString textIn(TextRange range) const;
    // Whether the last key press was the keyboard's auto-repeat (a held arrow key).
    bool lastKeyRepeats() const { return m_lastKeyRepeats; }
    void setSelection(TextRange range);
    TextRange selection() const;
    // Where the tick box of a to-do line lies on screen, for clicks and drawing.
    QRectF boxRect(const Decoration &box) const;
    QRectF rangeRect(TextRange range) const;
    // The height of the middle of the capitals at `position`, in viewport coordinates.
    qreal textMiddle(qsizetype position) const;
    qreal baselineAt(qsizetype position) const;
    // Where each row of a laid-out table is drawn, in viewport coordinates; empty when stale.
    QList<QRectF> rowRects(const MarkdownTable &table) const;

    void setMaxContentWidth(double width);
    // The host's own inset of the text (across each side, and down from the top and up from the
    // bottom) in place of the one that centres a column of the maximum width; nothing to centre.
    void setFixedInset(const std::optional<QSizeF> &inset);
    void updateInset();
    // Room at the bottom that something laid over the view covers (the word count): the text's end
    // scrolls clear of it, and so does the caret's line when typing or the keys bring it there.
    void setBottomClearance(qreal clearance);
    // The word count laid over the text's corner, drawn here in the text's own paint while the
    // badge lies under the text view; none stops it.
    void setCornerBadge(WordCountBadge *badge);
    // Where a heading's level ("H1" to "H6") is drawn: in the left margin, its right edge 12 points
    // before the text column, on the heading's first baseline. Empty when the heading has no lines.
    QRectF headingLabelRect(const Decoration &heading) const;
    // The format of the character at `position`, read from its block: a cursor placed there would
    // lay out and measure its line first.
    QTextCharFormat formatAt(qsizetype position) const;
    // Repaints the whole lines holding a range, margins beside and between them included.
    void repaintLines(TextRange range);
    // The text column in viewport coordinates: its left edge and its width. The column is centred by
    // insets inside the document's layout, so the margins beside it are the viewport's to paint in.
    qreal contentLeft() const;
    // The block's lines, laid out first when an edit left them waiting: read geometry only this way.
    const QTextLayout *linesOf(const QTextBlock &block) const;
    qreal contentWidth() const;
    MarkdownLayout *textLayout() const { return m_layout; }
    // The whole lines the viewport shows.
    TextRange shownRange() const { return visibleRange(viewport()->rect()); }

    // The store the link pickers and the link panel read and make notes in, given by the host;
    // without one they offer nothing and links go only outside the library.
    void setStore(NoteStore *store);
    NoteStore *noteStore() const;

    // The parts that pick and write at the caret, each taking the keys it answers while it shows:
    // the schedule picker of "@" in list items, the inline link picker of "[[" and "](", and the
    // link and move panel of "Link to Note" and "New Note from Selection".
    TextSchedulePicker &schedulePart();
    TextLinkPicker &linkPart();
    TextLinkPanel &linkPanelPart();
    // Their panels.
    SchedulePickerController &schedulePicker();
    LinkPickerController &linkPicker();
    LinkPanelController &linkPanel();

    // The link under a point of the viewport: its value and the rectangles of its pieces.
    struct LinkHit
    {
        QString link;
        qsizetype index = 0;
        QList<QRectF> rects;
    };
    std::optional<LinkHit> linkHit(const QPoint &viewportPoint) const;
    // What a Ctrl-click on a link does: a note opens, a file of the library is selected, a
    // document opens, anything else is refused.
    void followLink(const QString &link);

    // Tables: "qInsertTable:" and "qTidyTable:" (a beep outside every table), and the mouse in a
    // drawn table: a click puts the caret into the clicked cell; a link of a cell is hit by its
    // drawn text, with the row's first character as its index.
    void insertTable();
    void tidyTable();
    bool clickTableCell(const QPoint &viewportPoint);
    std::optional<LinkHit> tableLinkHit(const QPoint &viewportPoint) const;

    // Task boxes: the box under a point (4 points of slack), and a click on it, which ticks or
    // unticks the task; a ticked repeating task rolls to its next occurrence `rollDelay` later.
    std::optional<qsizetype> taskBoxIndex(const QPoint &viewportPoint) const;
    bool toggleTaskBox(qsizetype index);
    static constexpr int rollDelay = 600;
    // Dragging a box moves the to-do with its nested lines before, after or inside another line.
    struct TodoDrop
    {
        int line = 0;
        TaskMove::Position position = TaskMove::Position::before;
        bool operator==(const TodoDrop &) const = default;
    };
    std::optional<TodoDrop> dropTarget(const QPoint &viewportPoint, TaskMove::Block dragged) const;
    std::optional<QRectF> lineRect(int line) const;
    void performTodoMove(int from, const TodoDrop &to);

    // The context menu at a point of the viewport, and the commands it offers beside the
    // formatting ones: "qCopyAsMarkdown:", "qCopyAsPlainText:", "qCopyAsHTML:", "qCopyAsRichText:",
    // "qPasteAsCodeBlock:".
    QMenu *contextMenu(const QPoint &viewportPoint);
    // The selected lines of a recipe note that name its ingredients, for the menu's send item.
    std::optional<IngredientPick> ingredientPick();
    QList<QAction *> formatMenuItems(QObject *parent);
    // Menu items carry the range they were built for; a command run from one acts on that range
    // while it still fits the text, else on the selection.
    TextRange commandRange() const;
    bool performOn(const EditorCommand &command, std::optional<TextRange> range);
    // Pictures pasted or dropped at a character position: stored with the note and linked on
    // lines of their own. False when there is no note to store them with or no picture.
    bool insertImages(const QMimeData *source, qsizetype at);

signals:
    void focusChanged(bool in);
    void escapePressed();
    // 0.05 s after the last change of width of more than a point while a rendered table, an image
    // or a diagram is shown: their sizes follow the width and need a restyle.
    void widthSettled();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;

private:
    void editKey(QKeyEvent *event);
    // The lines the selection touches, which most commands read: their text, the selection counted
    // from their start, and where they start.
    struct Lines
    {
        QString text;
        TextRange selection;
        qsizetype start = 0;
    };
    Lines selectedLines() const;
    // Makes a command's edit of a text that starts at `offset` in the note; false when there is none.
    bool apply(const std::optional<TextEdit> &edit, qsizetype offset = 0);
    // Runs a command on the selected lines and makes its edit.
    bool applyToLines(const std::function<std::optional<TextEdit>(QStringView, TextRange)> &command);
    bool runCommand(const QString &command);
    // One character typed with no composition under way: a space after "[]" makes a to-do, a pair
    // character wraps the selection. True when a rule took the text, which is then not inserted.
    bool applyTypingRule(const QString &typed);
    bool runClipboardCommand(const QString &command);
    void rollLater(qsizetype lineStart, const QString &ticked);
    void trackTodoDrag(QMouseEvent *event);
    void showDropIndicator(const std::optional<TodoDrop> &target);
    void drawDecorations(QPainter &painter, const QRect &clip, TextRange visible);
    TextRange visibleRange(const QRect &rect) const;
    void drawTables(QPainter &painter, const QRect &clip, TextRange visible);
    CellLayouts &cellLayouts() const;
    mutable std::shared_ptr<CellLayouts> m_cellLayouts;
    std::optional<Decoration> boxAt(const QPoint &viewportPoint) const;
    // Boxes and bullets stand for characters of the text; one over none, or past the text's end,
    // is left from an older pass and is neither drawn nor clicked.
    bool marksText(const Decoration &mark) const;

    void widthChanged();
    // Scrolls the caret's line, when the keyboard brought it under the bottom clearance, up above it.
    void keepCaretClear();
    void drawUnderText(QPainter &painter, const QRect &clip, TextRange visible);
    void drawOverText(QPainter &painter, const QRect &clip, TextRange visible);
    void drawImages(QPainter &painter, const QRect &clip);
    void drawFindMatches(QPainter &painter, const QRect &clip, TextRange visible);
    void drawDiagrams(QPainter &painter, const QRect &clip, TextRange visible);
    void drawActivityMarks(QPainter &painter, const QRect &clip);

    QUndoStack *m_undo;
    QList<ActivityMark> m_activityMarks;
    MarkdownLayout *m_layout;
    // The block at the top of the view and how far into it the view starts, kept across idle layout.
    int m_anchorBlock = -1;
    qreal m_anchorOffset = 0;
    QTimer *m_widthWork = nullptr;
    qreal m_lastWidth = 0;
    double m_maxContentWidth = 720;
    std::optional<QSizeF> m_fixedInset;
    qreal m_bottomClearance = 0;
    QPointer<QWidget> m_cornerBadge;
    void drawCornerBadge(const QRect &clip);
    // Where the corner badge is drawn in the viewport; empty when none is.
    QRect cornerBadgeRect() const;
    bool m_lastKeyRepeats = false;
    TextSchedulePicker *m_schedulePart = nullptr;
    TextLinkPicker *m_linkPart = nullptr;
    TextLinkPanel *m_linkPanelPart = nullptr;
    QPointer<NoteStore> m_store;
    // A press on a task box, until its release: a click, or the drag of its to-do once it moves.
    struct TodoPress
    {
        QPoint start;
        qsizetype box = 0;
        int line = 0;
        TaskMove::Block block;
        bool dragging = false;
        std::optional<TodoDrop> target;
    };
    std::optional<TodoPress> m_todoPress;
    QWidget *m_dropIndicator = nullptr;
    std::optional<TextRange> m_menuRange;
    void setHover(const QList<QRectF> &rects);
    void updateLinkHover(const QPoint &viewportPoint, Qt::KeyboardModifiers modifiers);
};
