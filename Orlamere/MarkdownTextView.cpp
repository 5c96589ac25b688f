/*
 * Edits Markdown as plain text on top of QTextEdit. Keys and command names become edits of whole
 * lines or of the selection, mostly through replace, which also sets the selection wanted
 * afterwards. The MarkdownEditing functions rewrite the lines; this class finds the range and
 * places the caret. Cursor positions double as offsets into plainText, so that string must keep
 * one character per document position. Decorations are painted partly under and partly over the
 * text, and checkboxes are drawn and clicked by the same geometry.
 */
#include "MarkdownTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>

#include "markdown/MarkdownEditing.h"

namespace {
constexpr int minSideInset = 28;
constexpr int topInset = 36;
constexpr int bottomInset = 24;

bool isPlainReturn(const QKeyEvent *event)
{
    const bool key = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, which would otherwise make it count as a
    // modified key.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    return key && mods == Qt::NoModifier;
}
} // namespace

MarkdownTextView::MarkdownTextView(QWidget *parent) : QTextEdit(parent), m_undo(new QUndoStack(this))
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFormatting(QTextEdit::AutoNone);
    setTabChangesFocus(false);
    setAccessibleName(QStringLiteral("Note text"));
    // Without tracking, move events come only while a button is held, and the pointer couldn't
    // change over a checkbox.
    viewport()->setMouseTracking(true);
}

// toRawText gives U+2029 between paragraphs. Swapping it one for one for a line feed keeps string
// offsets equal to document positions, which the editing methods rely on.
QString MarkdownTextView::plainText() const
{
    QString s = document()->toRawText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

TextRange MarkdownTextView::selection() const
{
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

// characterCount includes the final paragraph separator, hence the minus one. In the text abc the
// length is 3, so location 2 with length 5 shrinks to one character, and location 9 becomes a
// caret at 3.
void MarkdownTextView::setSelection(TextRange range)
{
    const qsizetype length = document()->characterCount() - 1;
    const qsizetype location = qBound<qsizetype>(0, range.location, length);
    const qsizetype count = qBound<qsizetype>(0, range.length, length - location);
    QTextCursor c(document());
    c.setPosition(int(location));
    c.setPosition(int(location + count), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// range refers to the text before the change and must lie inside it; select refers to the text
// after it and is clamped by setSelection. insertText removes the selected characters itself, so
// an empty text makes a deletion.
void MarkdownTextView::replace(TextRange range, const QString &text, TextRange select)
{
    if (isReadOnly())
        return;
    QTextCursor c(document());
    c.setPosition(int(range.location));
    c.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    c.insertText(text);
    setSelection(select);
}

// The line is a paragraph, however many rows it wraps to, without the separator that
// block.length() counts.
TextRange MarkdownTextView::caretLineRange() const
{
    const QTextBlock block = document()->findBlock(textCursor().selectionStart());
    return {block.position(), block.length() - 1};
}

// Widens the selection to whole lines and puts the transformed lines back as one replacement. A
// selection ending at the start of a line takes that line in too: selecting line a and its break
// also passes line b.
void MarkdownTextView::transformSelectedLines(const std::function<QStringList(const QStringList &)> &transform)
{
    const TextRange sel = selection();
    const QTextBlock first = document()->findBlock(int(sel.location));
    const QTextBlock last = document()->findBlock(int(sel.end()));
    const qsizetype start = first.position();
    const qsizetype end = last.position() + last.length() - 1;
    const QString text = plainText().mid(start, end - start);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString joined = transform(lines).join(QLatin1Char('\n'));
    // A bare caret goes to the end of its rewritten line; a selection becomes the whole result, so
    // a second command acts on the same lines.
    const TextRange select
        = sel.length == 0 && lines.size() == 1 ? TextRange{start + joined.size(), 0} : TextRange{start, joined.size()};
    if (joined == text) {
        setSelection(select);
        return;
    }
    replace({start, end - start}, joined, select);
}

// Looks for the markers just outside the selection. In ==b== with {2, 1} selected, the five
// characters become b with {0, 1} selected; a second call puts the markers back. With no selection
// the pair goes in around the caret.
void MarkdownTextView::toggleWrap(const QString &marker)
{
    const TextRange sel = selection();
    const QString text = plainText();
    const qsizetype m = marker.size();
    const QString inner = text.mid(sel.location, sel.length);
    if (sel.location >= m && sel.end() + m <= text.size() && text.mid(sel.location - m, m) == marker
        && text.mid(sel.end(), m) == marker) {
        replace({sel.location - m, sel.length + 2 * m}, inner, {sel.location - m, sel.length});
        return;
    }
    replace(sel, marker + inner + marker, {sel.location + m, sel.length});
}

void MarkdownTextView::outdentLines()
{
    if (selection().length > 0) {
        transformSelectedLines([](const QStringList &lines) {
            QStringList out;
            for (const QString &line : lines)
                out.append(MarkdownEditing::outdent(line));
            return out;
        });
        return;
    }
    const TextRange line = caretLineRange();
    const QString text = plainText().mid(line.location, line.length);
    int n = 0;
    if (text.startsWith(QLatin1Char('\t')))
        n = 1;
    else
        while (n < 4 && n < text.size() && text.at(n) == QLatin1Char(' '))
            ++n;
    if (n == 0)
        return;
    const qsizetype caret = textCursor().position();
    // The caret moves back with the text but not past the line start. For a line at 10 with four
    // leading spaces, a caret at 16 goes to 12, and one at 12 goes to 10.
    replace({line.location, n}, QString(), {qMax(line.location, caret - n), 0});
}

// On false, keyPressEvent inserts an ordinary break. On true it adds nothing, so the continuation
// has to bring its own. Only text left of the caret is matched, so Return at a line's start breaks
// plainly.
bool MarkdownTextView::insertNewline()
{
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    const TextRange line = caretLineRange();
    const qsizetype caret = cursor.position();
    const QString lineText = plainText().mid(line.location, line.length);
    const QString before = lineText.left(caret - line.location);
    const QRegularExpressionMatch match = MarkdownEditing::listPrefix().match(before);
    if (!match.hasMatch() || match.capturedLength(0) == 0)
        return false;
    const QString rest = lineText.mid(match.capturedEnd(0));
    if (const auto next = MarkdownEditing::continuation(before, match, rest)) {
        replace({caret, 0}, *next, {caret + next->size(), 0});
        return true;
    }
    // With nothing to continue, the line is emptied, prefix included, and the caret stays on it.
    replace(line, QString(), {line.location, 0});
    return true;
}

// On a list item the tab goes in at the line start, wherever the caret stands. False leaves it to
// keyPressEvent, which inserts it at the caret.
bool MarkdownTextView::insertTab()
{
    const TextRange line = caretLineRange();
    const QString lineText = plainText().mid(line.location, line.length);
    const QRegularExpressionMatch match = MarkdownEditing::listPrefix().match(lineText);
    // An empty match doesn't count as a prefix, nor does one in which group 5 took part.
    const bool listItem = match.hasMatch() && match.capturedLength(0) > 0 && match.capturedStart(5) < 0;
    if (selection().length > 0) {
        transformSelectedLines(&MarkdownEditing::indent);
        return true;
    }
    if (!listItem)
        return false;
    replace({line.location, 0}, QStringLiteral("\t"), {textCursor().position() + 1, 0});
    return true;
}

// Handles Backspace only when the caret stands right behind a list prefix; otherwise it returns
// false and QTextEdit does the usual deletion.
bool MarkdownTextView::deleteBackward()
{
    const QTextCursor cursor = textCursor();
    const TextRange line = caretLineRange();
    const qsizetype caret = cursor.position();
    if (cursor.hasSelection() || caret <= line.location)
        return false;
    const QString before = plainText().mid(line.location, caret - line.location);
    const QRegularExpressionMatch match = MarkdownEditing::listPrefix().match(before);
    if (!match.hasMatch() || match.capturedLength(0) == 0 || match.capturedEnd(0) != before.size())
        return false;
    // With group 1 empty the prefix goes in a single press. Otherwise the press only outdents the
    // line.
    if (match.capturedLength(1) == 0) {
        const qsizetype start = line.location + match.capturedStart(0);
        replace({start, match.capturedLength(0)}, QString(), {start, 0});
    } else {
        outdentLines();
    }
    return true;
}

// Returns whether the command name was known; true doesn't mean that the text changed, as a
// transform may return the same lines.
bool MarkdownTextView::perform(const QString &selector)
{
    static const QHash<QString, QString> wraps = {
        {QStringLiteral("qBold:"), QStringLiteral("**")},   {QStringLiteral("qItalic:"), QStringLiteral("*")},
        {QStringLiteral("qStrike:"), QStringLiteral("~~")}, {QStringLiteral("qHighlight:"), QStringLiteral("==")},
        {QStringLiteral("qCode:"), QStringLiteral("`")},
    };
    if (const auto it = wraps.constFind(selector); it != wraps.constEnd()) {
        toggleWrap(*it);
        return true;
    }
    static const QRegularExpression headingSelector(QStringLiteral("^qHeading([1-6]):$"));
    if (const auto m = headingSelector.match(selector); m.hasMatch()) {
        const int level = m.captured(1).toInt();
        transformSelectedLines([level](const QStringList &lines) { return MarkdownEditing::heading(level, lines); });
        return true;
    }
    using Transform = QStringList (*)(const QStringList &);
    static const QHash<QString, Transform> lineCommands = {
        {QStringLiteral("qTodo:"), &MarkdownEditing::todo},
        {QStringLiteral("qToggleDone:"), &MarkdownEditing::toggleDone},
        {QStringLiteral("qBullets:"), &MarkdownEditing::bullets},
        {QStringLiteral("qQuote:"), &MarkdownEditing::quote},
        {QStringLiteral("qNumbered:"), &MarkdownEditing::numbered},
        {QStringLiteral("qIndent:"), &MarkdownEditing::indent},
    };
    if (const auto it = lineCommands.constFind(selector); it != lineCommands.constEnd()) {
        transformSelectedLines(*it);
        return true;
    }
    if (selector == QLatin1String("qBody:")) {
        transformSelectedLines([](const QStringList &lines) {
            // Blanks are required after the marks, so ## Plan becomes Plan while #plan stays as it
            // is.
            static const QRegularExpression marks(QStringLiteral("^#{1,6}[ \\t]+"));
            QStringList out;
            for (QString line : lines)
                out.append(line.remove(marks));
            return out;
        });
        return true;
    }
    if (selector == QLatin1String("qOutdent:")) {
        outdentLines();
        return true;
    }
    return false;
}

// Keys handled here return before QTextEdit sees them, which keeps undo and redo on m_undo instead
// of the document's own history. List handling comes first for plain Return, Tab and Backspace,
// and its false falls back to the ordinary key.
void MarkdownTextView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Undo) {
        m_undo->undo();
        return;
    }
    if (event == QKeySequence::Redo) {
        m_undo->redo();
        return;
    }
    if (isPlainReturn(event)) {
        if (insertNewline())
            return;
        // A plain line break, never the soft one QTextEdit gives Shift-Return.
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        if (!insertTab())
            textCursor().insertText(QStringLiteral("\t"));
        return;
    }
    if (event->key() == Qt::Key_Backtab) {
        outdentLines();
        return;
    }
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier && deleteBackward())
        return;
    if (event->key() == Qt::Key_Escape && onEscape) {
        onEscape();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool MarkdownTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

// An address pasted over a selection turns the selected text into a link. Other text replaces the
// selection as it is, untrimmed.
void MarkdownTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    const QString text = source->text();
    const TextRange sel = selection();
    const QString address = text.trimmed();
    if (sel.length > 0 && MarkdownEditing::looksLikeURL(address)) {
        const QString link = QStringLiteral("[") + plainText().mid(sel.location, sel.length) + QStringLiteral("](")
            + address + QStringLiteral(")");
        replace(sel, link, {sel.location + link.size(), 0});
        return;
    }
    // Styled text from elsewhere never brings its attributes.
    textCursor().insertText(text);
    ensureCursorVisible();
}

// Works in viewport coordinates, from the caret rectangles at both ends. Ends on one row give the
// exact span, 0 wide for an empty range. Otherwise full rows are covered: margin 4, no sideways
// scroll and a viewport of 700 give a width of 692.
QRectF MarkdownTextView::rangeRect(TextRange range) const
{
    QTextCursor a(document());
    const qsizetype last = document()->characterCount() - 1;
    a.setPosition(int(qBound<qsizetype>(0, range.location, last)));
    QTextCursor b(document());
    b.setPosition(int(qBound<qsizetype>(0, range.end(), last)));
    const QRect ra = cursorRect(a), rb = cursorRect(b);
    if (ra.top() == rb.top())
        return QRectF(ra.left(), ra.top(), qMax(0, rb.left() - ra.left()), ra.height());
    // Across lines: whole lines of the content column.
    const qreal left = document()->documentMargin() - horizontalScrollBar()->value();
    return QRectF(left, ra.top(), viewport()->width() - 2 * left, rb.bottom() - ra.top());
}

// The side is 0.62 of the height, at most 17: a height of 20 gives 12.4, one of 30 gives 17.
// Characters narrower than the box leave it at their left edge.
QRectF MarkdownTextView::boxRect(const Decoration &box) const
{
    const QRectF r = rangeRect(box.range);
    const qreal side = qMin<qreal>(r.height() * 0.62, 17);
    const qreal x = r.width() >= side ? r.left() + (r.width() - side) / 2 : r.left();
    return QRectF(x, r.center().y() - side / 2, side, side);
}

std::optional<Decoration> MarkdownTextView::boxAt(const QPoint &point) const
{
    for (const Decoration &d : decorations)
        if (d.kind == Decoration::Kind::checkbox && boxRect(d).adjusted(-3, -3, 3, 3).contains(point))
            return d;
    return std::nullopt;
}

void MarkdownTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (const auto box = boxAt(event->position().toPoint())) {
            // Ticking rewrites the line's box; the caret stays where it was.
            const TextRange keep = selection();
            const QTextBlock block = document()->findBlock(int(box->range.location));
            const TextRange line{block.position(), block.length() - 1};
            const QString text = plainText().mid(line.location, line.length);
            const QString toggled = MarkdownEditing::toggleDone({text}).value(0, text);
            if (toggled != text) {
                // A selection starting after the line's start moves with the change in length: if
                // the line grows by 2, a caret at 30 goes to 32.
                const qsizetype shift = keep.location > line.location ? toggled.size() - text.size() : 0;
                replace(line, toggled, {keep.location + shift, keep.length});
            }
            // Skipping the base class keeps the click from moving the caret.
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        viewport()->setCursor(boxAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QTextEdit::mouseMoveEvent(event);
}

void MarkdownTextView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void MarkdownTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    emit focusChanged(false);
}

void MarkdownTextView::setMaxContentWidth(double width)
{
    m_maxContentWidth = width > 0 ? width : 720;
    updateInset();
}

// With a maximum of 720, a view 1000 wide gets 140 on each side, and one 700 wide gets the minimum
// of 28. width() is the whole widget, which the margins don't alter.
void MarkdownTextView::updateInset()
{
    const int side = qMax(minSideInset, int((width() - m_maxContentWidth) / 2));
    setViewportMargins(side, topInset, side, bottomInset);
}

void MarkdownTextView::resizeEvent(QResizeEvent *event)
{
    updateInset();
    QTextEdit::resizeEvent(event);
}

// Fills go under the text and the other marks over it; without a style only the text is painted.
// The first painter has its own block because it must end before QTextEdit opens another on the
// viewport.
void MarkdownTextView::paintEvent(QPaintEvent *event)
{
    if (style) {
        QPainter under(viewport());
        under.setRenderHint(QPainter::Antialiasing);
        const QColor code = style->theme.codeBG();
        for (const Decoration &d : decorations) {
            if (d.kind != Decoration::Kind::codeBlock && d.kind != Decoration::Kind::inlineCode
                && d.kind != Decoration::Kind::pill && d.kind != Decoration::Kind::mark)
                continue;
            const QRectF r = rangeRect(d.range);
            if (!r.intersects(event->rect()))
                continue;
            QColor fill = code;
            if (d.kind == Decoration::Kind::pill)
                fill = style->theme.tagBG();
            else if (d.kind == Decoration::Kind::mark)
                fill = style->theme.highlight();
            under.setPen(Qt::NoPen);
            under.setBrush(fill);
            const qreal pad = d.kind == Decoration::Kind::codeBlock ? 6 : 2;
            under.drawRoundedRect(r.adjusted(-pad, 0, pad, 0), 4, 4);
        }
    }
    QTextEdit::paintEvent(event);
    if (!style)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    drawDecorations(painter, event->rect());
}

// Needs style to be set, which paintEvent checks before calling.
void MarkdownTextView::drawDecorations(QPainter &painter, const QRect &clip)
{
    const Theme &theme = style->theme;
    // Only what lies between the first and last visible characters is measured.
    const int firstVisible = cursorForPosition(QPoint(0, 0)).position();
    const int lastVisible = cursorForPosition(QPoint(viewport()->width(), viewport()->height())).position();
    for (const Decoration &d : decorations) {
        if (d.range.end() < firstVisible - 1 || d.range.location > lastVisible + 1)
            continue;
        switch (d.kind) {
        case Decoration::Kind::checkbox: {
            const QRectF box = boxRect(d);
            if (!box.intersects(clip))
                break;
            if (d.done) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(theme.accent());
                painter.drawRoundedRect(box, 4, 4);
                QPen tick(theme.editorBG(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                painter.setPen(tick);
                QPainterPath path;
                // y grows downwards, so the middle point is the lowest: in a box of side 12 the
                // tick runs from (3, 6.24) by (5.16, 8.4) to (9.12, 3.84).
                path.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
                path.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
                path.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(path);
            } else {
                painter.setPen(QPen(theme.secondary(), 1.3));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            }
            break;
        }
        case Decoration::Kind::bullet: {
            const QRectF r = rangeRect(d.range);
            // At least 5 across: a height of 20 gives 4.4 and so 5, a height of 30 gives 6.6.
            const qreal dot = qMax<qreal>(5, r.height() * 0.22);
            const qreal x = r.width() > 0 ? r.center().x() : r.left() + dot;
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.secondary());
            painter.drawEllipse(QPointF(x, r.center().y()), dot / 2, dot / 2);
            break;
        }
        case Decoration::Kind::rule: {
            const QRectF r = rangeRect(d.range);
            const qreal left = document()->documentMargin();
            painter.setPen(QPen(theme.separator(), 1));
            painter.drawLine(QPointF(left, r.center().y()), QPointF(viewport()->width() - left, r.center().y()));
            break;
        }
        case Decoration::Kind::quote: {
            const QRectF r = rangeRect(d.range);
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.accent());
            // The bar sits 12 left of the quote, held at the viewport's edge: a quote at 4 would
            // give -8, so 0 is used.
            painter.drawRoundedRect(QRectF(qMax<qreal>(0, r.left() - 12), r.top() + 2, 3, r.height() - 4), 1.5, 1.5);
            break;
        }
        default: break;
        }
    }
}
