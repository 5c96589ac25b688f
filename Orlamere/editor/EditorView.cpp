#include "editor/EditorView.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QUndoCommand>
#include <QVBoxLayout>

#include "diagrams/MermaidRenderer.h"
#include "editor/EditorAccessibility.h"
#include "editor/EditorFonts.h"
#include "editor/EditorTiming.h"
#include "editor/MarkdownTextView.h"
#include "editor/TextLinkPanel.h"
#include "editor/TextLinkPicker.h"
#include "editor/TextSchedulePicker.h"
#include "linkpanels/LinkPanel.h"
#include "linkpanels/NoteTitlesObserver.h"
#include "markdown/ImageCache.h"
#include "markdown/MarkdownDocument.h"
#include "markdown/MarkdownLayout.h"
#include "notes/ChangedLines.h"
#include "platform/Platform.h"

namespace {

constexpr int typingStep = 1;
// Characters styled before a note's first paint: several screens of text at any window height.
constexpr qsizetype firstScreenChars = 12000;
// Texts up to this length are remembered by hash when typed, so an older one coming back is an echo.
constexpr qsizetype hashedTextLimit = 1 << 20;

// One text change as the smallest replacement, so a step costs what was typed, not the note's size.
class TextEditCommand : public QUndoCommand
{
public:
    TextEditCommand(EditorView *view, qsizetype position, QString removed, QString inserted, const QString &name)
        : QUndoCommand(name.isEmpty() ? QStringLiteral("Typing") : name)
        , m_view(view)
        , m_position(position)
        , m_removed(std::move(removed))
        , m_inserted(std::move(inserted))
        , m_typing(name.isEmpty())
    { }

    int id() const override { return m_typing ? typingStep : -1; }

    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const TextEditCommand *>(other);
        if (!m_typing || !next->m_typing || !next->m_removed.isEmpty() || m_inserted.endsWith(QLatin1Char('\n')))
            return false;
        if (next->m_position != m_position + m_inserted.size())
            return false;
        m_inserted += next->m_inserted;
        return true;
    }

    void undo() override
    {
        if (m_view && !m_view->applyUndoStep(m_position, m_inserted, m_removed))
            Platform::beep();
    }

    void redo() override
    {
        // The change is on screen already when the step is recorded.
        if (m_first) {
            m_first = false;
            return;
        }
        if (m_view && !m_view->applyUndoStep(m_position, m_removed, m_inserted))
            Platform::beep();
    }

private:
    QPointer<EditorView> m_view;
    qsizetype m_position;
    QString m_removed;
    QString m_inserted;
    bool m_typing;
    bool m_first = true;
};

} // namespace

QHash<QUuid, EditorView::Position> &EditorView::savedPositions()
{
    static QHash<QUuid, Position> positions;
    return positions;
}

EditorView::EditorView(const EditorStyle &style, QWidget *parent) : QWidget(parent), m_highlighter(style)
{
    const EditorTiming timing("editor makeNSView");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_textView = new MarkdownTextView(this);
    layout->addWidget(m_textView);
    m_document = new MarkdownDocument(m_textView->document(), &m_highlighter, this);
    m_accessibility = new EditorAccessibility(m_textView, m_document);
    m_pendingHighlight = new QTimer(this);
    m_pendingHighlight->setSingleShot(true);
    m_pendingHighlight->setInterval(120);
    connect(m_pendingHighlight, &QTimer::timeout, this, [this] {
        if (!m_loading)
            restyle(activeParagraph());
    });
    // A long note is highlighted whole in an idle slice after its first lines: the view then draws
    // the whole note's decorations, tables and pictures.
    connect(m_document, &MarkdownDocument::restyled, this, [this] {
        if (m_restyling)
            return;
        m_textView->decorations = m_document->decorations();
        m_textView->tables = m_highlighter.tables();
        m_textView->diagrams = m_highlighter.diagrams();
        m_textView->images = m_highlighter.images();
        m_textView->viewport()->update();
    });
    connect(m_textView->document(), &QTextDocument::contentsChanged, this, &EditorView::textChanged);
    connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, &EditorView::styleShown);
    connect(m_textView, &QTextEdit::cursorPositionChanged, this, &EditorView::selectionChanged);
    // The caret leaving the "@" or "[[" query closes its picker; moving within it refreshes.
    connect(m_textView, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!m_loading && m_textView->schedulePart().isVisible())
            m_textView->schedulePart().show();
        if (!m_loading && m_textView->linkPart().isVisible())
            m_textView->linkPart().update();
    });
    m_titles = new NoteTitlesObserver(
        [this](const QSet<QString> &titles) {
            m_highlighter.noteTitles = titles;
            if (!m_loading)
                rehighlight();
        },
        this);
    m_highlighter.diagramSize = [this](const QString &source) -> std::optional<QSizeF> {
        const auto picture = MermaidRenderer::shared().render(source, m_style ? *m_style : m_highlighter.style);
        if (!picture)
            return std::nullopt;
        return picture->deviceIndependentSize();
    };
    connect(&MermaidRenderer::shared(), &MermaidRenderer::diagramsRendered, this, [this] {
        if (!m_loading && !m_highlighter.diagramSizeIsCurrent(m_document->text()))
            rehighlight();
    });
    m_highlighter.imageSize = [](const QUrl &url) {
        return ImageCache::shared().size(url);
    };
    connect(&ImageCache::shared(), &ImageCache::imagesLoaded, this, [this](const QString &object) {
        // Files on disk changed: always lay out again; loads finished: only while one still waits.
        if (!m_loading && (!object.isEmpty() || !m_highlighter.imagesAreCurrent()))
            rehighlight();
    });
    m_textView->attachImage = [this](const QByteArray &bytes, const std::optional<QString> &name) {
        if (!m_currentID || !attachImage)
            return Result<QString>::failure(QStringLiteral("Pictures can\u2019t be added here."));
        return attachImage(*m_currentID, bytes, name);
    };
    connect(m_textView, &MarkdownTextView::widthSettled, this, [this] {
        if (!m_loading)
            rehighlight();
    });
    connect(m_textView, &MarkdownTextView::focusChanged, this, [this](bool) {
        if (m_style && m_style->hideMarkup && !m_loading)
            rehighlight();
    });
    applyStyle(style);
}

bool EditorView::focusWasInEditor = false;

EditorView::~EditorView()
{
    if (m_currentID)
        focusWasInEditor = m_textView->hasFocus();
    savePosition();
}

QString EditorView::text() const
{
    return m_document->text();
}

QString EditorView::handOver(QString &held)
{
    EditorTiming timing("hand over %1 chars");
    timing.setLength(m_document->length());
    // Made around the gap the last key left: handing the text over moves none of it.
    held = QString();
    return m_document->sharedCopy();
}

void EditorView::applyStyle(const EditorStyle &style)
{
    if (m_style && *m_style == style)
        return;
    m_style = style;
    m_highlighter.style = style;
    const Theme &theme = style.theme;
    QPalette pal = m_textView->palette();
    pal.setColor(QPalette::Base, theme.editorBG());
    pal.setColor(QPalette::Window, theme.editorBG());
    pal.setColor(QPalette::Text, theme.text());
    QColor selected = theme.accent();
    selected.setAlphaF(theme.isDark() ? 0.32 : 0.2);
    pal.setColor(QPalette::Highlight, selected);
    pal.setColor(QPalette::HighlightedText, theme.text());
    m_textView->setPalette(pal);
    m_textView->setAutoFillBackground(true);
    m_textView->viewport()->setAutoFillBackground(true);
    m_textView->style = style;
    QColor handle = theme.secondary();
    handle.setAlphaF(0.45);
    // A slim bar in the editor's own colours, as the other columns have.
    m_textView->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 36px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(handle.name(QColor::HexArgb)));
    m_textView->setMaxContentWidth(style.maxWidth);
    m_textView->document()->setDefaultFont(m_highlighter.baseFont());
    m_textView->setCurrentCharFormat(m_highlighter.typingAttributes().format);
    rehighlight();
}

void EditorView::setStore(NoteStore *store)
{
    m_textView->setStore(store);
    m_titles->observe(store);
}

TextRange EditorView::activeParagraph() const
{
    if (!m_textView->hasFocus())
        return {Ranges::notFound, 0};
    const QTextCursor c = m_textView->textCursor();
    const QTextBlock first = m_textView->document()->findBlock(c.selectionStart());
    const QTextBlock last = m_textView->document()->findBlock(c.selectionEnd());
    const qsizetype start = first.position();
    const qsizetype end = qMin<qsizetype>(last.position() + last.length(), m_document->length());
    return {start, qMax<qsizetype>(0, end - start)};
}

qreal EditorView::tableWidth() const
{
    return qMax(200.0, m_textView->contentWidth());
}

void EditorView::restyle(TextRange active, const MarkdownDocument::Change *edit)
{
    m_pendingHighlight->stop();
    const TextRange before = m_lastActive;
    m_lastActive = active;
    m_highlighter.tableWidth = tableWidth();
    // Held here too, the lists an edit's restyle moves in place would be copied whole on every key.
    m_textView->decorations = {};
    m_textView->tables = {};
    m_textView->diagrams = {};
    m_textView->images = {};
    m_restyling = true;
    m_document->restyle(active);
    m_restyling = false;
    m_textView->decorations = m_document->decorations();
    m_textView->tables = m_highlighter.tables();
    m_textView->diagrams = m_highlighter.diagrams();
    m_textView->images = m_highlighter.images();
    if (!m_document->lastWrites().windowed) {
        m_textView->viewport()->update();
        return;
    }
    // Only the lines restyled look different: the edited ones and the caret's paragraph before and
    // after. The layout repaints what moves when their heights change. The old paragraph is where
    // it was before the edit, so it is taken wider by the edit's length.
    qsizetype shift = 0;
    if (edit) {
        m_textView->repaintLines(edit->range);
        shift = qMax(edit->range.length, edit->removed.size());
    }
    m_textView->repaintLines(active);
    if (before.location >= 0)
        m_textView->repaintLines({before.location - shift, before.length + 2 * shift});
}

void EditorView::rehighlight()
{
    EditorTiming timing("rehighlight %1 chars");
    timing.setLength(m_document->length());
    restyle(activeParagraph());
    m_textView->setCurrentCharFormat(m_highlighter.typingAttributes().format);
}

void EditorView::update(const QUuid &noteID, const QString &text, const std::optional<QString> &file)
{
    const EditorTiming timing("editor updateNSView");
    if (m_currentID != noteID) {
        savePosition();
        m_currentID = noteID;
        m_typed.clear();
        m_textView->noteID = noteID;
        m_textView->schedulePart().hide();
        m_textView->linkPart().hide();
        if (m_textView->linkPanelPart().isVisible())
            m_textView->linkPanel().close(false);
        m_highlighter.noteFile = file;
        m_loading = true;
        m_textView->undoStack()->clear();
        m_restyling = true;
        m_highlighter.tableWidth = tableWidth();
        {
            const EditorTiming setText("set text");
            // The stretch around where the note was left is styled before the first paint, the
            // rest of a long note in idle slices after it.
            const auto saved = savedPositions().constFind(noteID);
            const qsizetype caret = saved == savedPositions().constEnd() ? 0 : saved->selection.location;
            const qsizetype from = caret < firstScreenChars ? 0 : caret - firstScreenChars / 2;
            const qsizetype oldLength = m_document->length();
            m_document->load(text, {Ranges::notFound, 0}, {from, firstScreenChars});
            m_textView->textLayout()->setIdleLayout(!m_document->isRanged());
            m_accessibility->loaded(oldLength);
        }
        m_restyling = false;
        restorePosition(noteID);
        m_loading = false;
        watchActivity(noteID);
        {
            const EditorTiming highlight("highlight");
            rehighlight();
        }
        EditorFonts::keep(m_textView->document());
        if (std::exchange(focusWasInEditor, false)) {
            QPointer<MarkdownTextView> view = m_textView;
            QTimer::singleShot(0, this, [view] {
                if (view && view->window())
                    view->setFocus(Qt::OtherFocusReason);
            });
        }
        return;
    }
    // The store holds the copy it took when it read the note, or (from a view that never edits)
    // the editor's own text.
    if (m_document->isCurrentCopy(text) || text.isSharedWith(m_document->text()) || text == m_document->text())
        return;
    if (text.size() <= hashedTextLimit && m_typed.contains(MarkdownDocument::hashOf(text)))
        return;
    // A change from elsewhere. The texts typed here are forgotten: one of them coming back later is
    // then another outside change (an undo elsewhere) and must show, not be taken for an echo.
    m_typed.clear();
    // The store takes the editor's text before it changes the note itself (an agent's edit, a
    // merge with another program's write), so the change was made to the text on screen: merging
    // it in is putting its changed lines in place, as one undoable step. The caret and selection
    // move with the text around them and stay in the user's line, and the steps typed before it
    // still undo.
    m_applyingOutside = true;
    replaceChangedLines(m_document->text(), text);
    m_applyingOutside = false;
    refreshActivityMarks();
    // The store holds the text shown now: handing it back would mark the note edited. The store's
    // own text is then the copy it would take.
    if (m_document->text() == text) {
        m_document->adoptCopy(text);
        return;
    }
    emit edited(*m_currentID);
}

void EditorView::replaceChangedLines(const QString &current, const QString &text)
{
    const QList<ChangedLines::Change> changes = ChangedLines::between(current, text);
    if (changes.isEmpty())
        return;
    // Where the user is, in their own line: lines another writer put in at the caret must not
    // carry it off, nor land between the characters it is typing.
    const QTextCursor shown = m_textView->textCursor();
    const qsizetype anchor = ChangedLines::follow(shown.anchor(), changes, current);
    const qsizetype position = ChangedLines::follow(shown.position(), changes, current);

    QTextCursor change(m_textView->document());
    m_textView->pendingActionName = QStringLiteral("Change from Another App");
    change.beginEditBlock();
    for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
        change.setPosition(int(it->position));
        change.setPosition(int(it->position + it->length), QTextCursor::KeepAnchor);
        change.insertText(it->text);
    }
    change.endEditBlock();
    m_textView->pendingActionName.clear();

    // Set only where the text's own movement put it elsewhere: setting it scrolls to it.
    const QTextCursor moved = m_textView->textCursor();
    if (moved.anchor() != anchor || moved.position() != position) {
        QTextCursor kept(m_textView->document());
        kept.setPosition(int(anchor));
        kept.setPosition(int(position), QTextCursor::KeepAnchor);
        m_textView->setTextCursor(kept);
    }
}

void EditorView::rememberTyped()
{
    // Hashing reads every character: past this size only the current text is known, by identity.
    // The text is read where it lies, so the next key finds it as it left it.
    if (m_document->length() > hashedTextLimit)
        return;
    if (m_typed.size() >= 400)
        m_typed.remove(0, 100);
    m_typed.append(m_document->textHash());
}

bool EditorView::recordUndo(const MarkdownDocument::Change &change)
{
    // The smallest replacement, as comparing the texts before and after would find it: only the
    // characters around the change are read, since this runs on every keystroke in notes of any size.
    const MarkdownDocument &document = *m_document;
    auto now = [&document](qsizetype k) {
        return document.at(k);
    };
    const qsizetype from = change.range.location, changed = change.range.length;
    const QString &gone = change.removed;
    const qsizetype nowSize = document.length(), oldSize = nowSize - changed + gone.size();
    auto before = [&](qsizetype k) {
        return k < from ? now(k) : k < from + gone.size() ? gone[k - from] : now(k - gone.size() + changed);
    };
    auto beforeMid = [&](qsizetype at, qsizetype length) {
        QString s;
        s.reserve(length);
        for (qsizetype k = at; k < at + length; ++k)
            s += before(k);
        return s;
    };
    const qsizetype shorter = qMin(oldSize, nowSize);
    qsizetype prefix = from;
    while (prefix < shorter && before(prefix) == now(prefix))
        ++prefix;
    // The text after the change is the same on both sides.
    qsizetype suffix = qMin(nowSize - from - changed, shorter - prefix);
    while (suffix < shorter - prefix && before(oldSize - 1 - suffix) == now(nowSize - 1 - suffix))
        ++suffix;
    if (prefix + suffix == oldSize && prefix + suffix == nowSize)
        return false;
    if (m_applyingUndo)
        return true;
    const QString name = std::exchange(m_textView->pendingActionName, QString());
    m_textView->undoStack()->push(new TextEditCommand(this, prefix, beforeMid(prefix, oldSize - prefix - suffix),
                                                      document.mid(prefix, nowSize - prefix - suffix), name));
    return true;
}

bool EditorView::applyUndoStep(qsizetype position, const QString &expected, const QString &text)
{
    const QString current = m_document->text();
    if (position + expected.size() > current.size() || QStringView(current).mid(position, expected.size()) != expected)
        return false;
    m_applyingUndo = true;
    m_textView->replace({position, expected.size()}, text, {position + text.size(), 0});
    m_applyingUndo = false;
    m_textView->ensureCursorVisible();
    return true;
}

void EditorView::textChanged()
{
    if (m_loading || m_restyling || !m_currentID)
        return;
    const std::optional<MarkdownDocument::Change> change = m_document->takeChange();
    // Format-only changes reach here too.
    if (!change || !recordUndo(*change))
        return;
    rememberTyped();
    {
        const EditorTiming highlight("highlight edit");
        // The caret's move is reported before the text change, so the edit may be styled already.
        const TextRange active = activeParagraph();
        if (m_document->hasUnstyledEdits() || active != m_lastActive)
            restyle(active, &*change);
    }
    refreshActivityMarks();
    if (m_applyingOutside)
        return;
    const EditorTiming store("store update");
    emit edited(*m_currentID);
}

void EditorView::selectionChanged()
{
    if (m_loading || m_restyling || !m_style || !m_style->hideMarkup)
        return;
    const TextRange active = activeParagraph();
    if (active == m_lastActive)
        return;
    if (m_textView->lastKeyRepeats()) {
        m_pendingHighlight->start();
        return;
    }
    m_pendingHighlight->stop();
    restyle(active);
}

void EditorView::styleShown()
{
    if (m_loading || m_restyling || !m_document->isRanged())
        return;
    // An edit waiting for its restyle is styled first: it moved the lines styled last.
    if (m_document->hasUnstyledEdits())
        restyle(activeParagraph());
    m_highlighter.tableWidth = tableWidth();
    m_document->show(m_textView->shownRange());
}

void EditorView::savePosition()
{
    if (!m_currentID)
        return;
    savedPositions().insert(*m_currentID, {m_textView->selection(), m_textView->verticalScrollBar()->value()});
}

void EditorView::restorePosition(const QUuid &id)
{
    const auto it = savedPositions().constFind(id);
    if (it == savedPositions().constEnd()) {
        m_textView->setSelection({0, 0});
        m_textView->verticalScrollBar()->setValue(0);
        return;
    }
    m_textView->setSelection(it->selection);
    const int scroll = it->scroll;
    QPointer<MarkdownTextView> view = m_textView;
    // The layout settles on the next turn; the scroll range is not known before.
    QTimer::singleShot(0, this, [view, scroll] {
        if (view)
            view->verticalScrollBar()->setValue(scroll);
    });
}

void EditorView::revealLine(qint64 line)
{
    // After the restored scroll position, which lands on the next turn.
    QTimer::singleShot(60, this, [this, line] { showLine(line); });
}

void EditorView::showLine(qint64 line)
{
    const QString text = m_document->text();
    qsizetype p = 0;
    for (qint64 i = 0; i < line && p < text.size(); ++i) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), p);
        p = end < 0 ? text.size() : end + 1;
    }
    const QTextBlock block = m_textView->document()->findBlock(int(p));
    const qsizetype start = block.position();
    const qsizetype end = start + block.length() - 1;
    m_textView->setSelection({end, 0});
    const QRectF r = m_textView->rangeRect({start, end - start});
    QScrollBar *bar = m_textView->verticalScrollBar();
    const int viewHeight = m_textView->viewport()->height();
    const qreal bottomInDocument = r.bottom() + bar->value();
    // A line in the top four fifths of the first screen shows from the top; another a third down.
    if (0.8 * viewHeight > bottomInDocument)
        bar->setValue(0);
    else
        bar->setValue(qMax(0, int(r.top() + bar->value() - viewHeight / 3.0)));
    if (end > start) {
        QTextEdit::ExtraSelection found;
        found.cursor = QTextCursor(m_textView->document());
        found.cursor.setPosition(int(start));
        found.cursor.setPosition(int(end), QTextCursor::KeepAnchor);
        QColor fill = m_style->theme.highlight();
        fill.setAlphaF(0.6);
        found.format.setBackground(fill);
        m_textView->setExtraSelections({found});
        QPointer<MarkdownTextView> view = m_textView;
        QTimer::singleShot(1200, this, [view] {
            if (view)
                view->setExtraSelections({});
        });
    }
}

void EditorView::focusEditor(bool caretAtTitle)
{
    if (caretAtTitle) {
        const QTextBlock first = m_textView->document()->firstBlock();
        m_textView->setSelection({first.position() + first.length() - 1, 0});
    }
    m_textView->setFocus(Qt::OtherFocusReason);
    m_textView->ensureCursorVisible();
}

void EditorView::watchActivity(const QUuid &noteID)
{
    m_activity = NoteActivityTracker::make(noteID);
    if (m_activity) {
        connect(m_activity.get(), &NoteActivityTracker::changed, this, [this] {
            refreshActivityMarks();
            // The change's text may reach the editor after its announcement: look once more.
            QTimer::singleShot(activityRecheckMs, this, &EditorView::refreshActivityMarks);
        });
    }
    refreshActivityMarks();
}

void EditorView::refreshActivityMarks()
{
    if (!m_activity || m_activity->noteID() != m_currentID || !m_activity->mayMark()) {
        m_textView->setActivityMarks({});
        return;
    }
    m_textView->setActivityMarks(m_activity->marks(m_document->text()));
}
