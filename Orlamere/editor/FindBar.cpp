/*
 * Searches the shown note and hands the matches to its text view, which holds them for painting.
 * Typing, stepping and showing the bar all go through refresh, which searches again only when text
 * or query changed, then through pick, which chooses a match by position, and showMatches, which
 * updates count and marks together. The note's selection is the starting point for each step, so
 * moving the caret moves the search too. Edits reach the bar through a restarted single-shot
 * timer, and hiding the bar takes the marks away but keeps the matches.
 */
#include "editor/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "platform/Platform.h"

namespace {
// Marks follow edits made while the bar shows once typing pauses this long.
constexpr int refreshDelayMs = 150;
} // namespace

FindBar::FindBar(QWidget *parent) : QFrame(parent), m_refresh(new QTimer(this))
{
    setObjectName(QStringLiteral("findBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Find in Note"));
    m_field->setClearButtonEnabled(true);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    auto *previous = new QPushButton(QStringLiteral("‹"), this);
    auto *next = new QPushButton(QStringLiteral("›"), this);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    previous->setToolTip(QStringLiteral("Find Previous"));
    next->setToolTip(QStringLiteral("Find Next"));
    // Clicking a button leaves the keyboard in the field, so Return and Escape go on working.
    for (QPushButton *b : {previous, next, done})
        b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_count);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(done, &QPushButton::clicked, this, &FindBar::dismiss);
    connect(m_field, &QLineEdit::textChanged, this, &FindBar::findAsTyped);
    // Lets eventFilter take Return and Escape before the line edit handles them.
    m_field->installEventFilter(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(refreshDelayMs);
    // The document stays connected after dismiss, so edits made with the bar hidden still start
    // the timer; this check keeps them from bringing the marks back.
    connect(m_refresh, &QTimer::timeout, this, [this] {
        if (!isVisible())
            return;
        refresh();
        showMatches();
    });
    hide();
}

QList<TextRange> FindBar::matchesIn(QStringView text, QStringView query)
{
    QList<TextRange> found;
    // An empty query would match where it stands and step forward by nothing, so the loop below
    // would not end.
    if (query.isEmpty())
        return found;
    // Each search starts after the whole previous match: "aa" in "aaaa" is found at 0 and 2, not
    // at 1.
    for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive))
        found.append({at, query.size()});
    return found;
}

qsizetype FindBar::pick(const QList<TextRange> &matches, qsizetype from, bool backwards)
{
    if (matches.isEmpty())
        return -1;
    // The binary search needs the matches in ascending order, as matchesIn returns them. With
    // matches at 3, 10 and 20, from 10 gives index 1 forwards and 0 backwards; from 25 forwards
    // runs off the end and wraps to 0, and from 2 backwards wraps to 2.
    const auto first = std::lower_bound(matches.begin(), matches.end(), from,
                                        [](const TextRange &m, qsizetype at) { return m.location < at; });
    const qsizetype index = first - matches.begin();
    if (backwards)
        return index == 0 ? matches.size() - 1 : index - 1;
    return index == matches.size() ? 0 : index;
}

void FindBar::refresh()
{
    if (!m_editor)
        return;
    const QString &text = m_editor->text();
    const QString query = m_field->text();
    // Compares buffers, not characters, so an unchanged long note costs nothing. Equal text in
    // another buffer merely causes one more search.
    if (text.isSharedWith(m_text) && query == m_query)
        return;
    m_text = text;
    m_query = query;
    m_matches = matchesIn(m_text, m_query);
    // The selected match stays current while it is still one.
    const TextRange selected = m_editor->textView()->selection();
    // If a match starts at the selection, this finds it; the comparison of whole ranges then
    // rejects a selection of another length.
    const qsizetype at = pick(m_matches, selected.location, false);
    m_current = at >= 0 && m_matches[at] == selected ? at : -1;
}

void FindBar::findAsTyped()
{
    if (!m_editor)
        return;
    refresh();
    if (m_field->text().isEmpty()) {
        showMatches();
        return;
    }
    // Start where the current match starts, so that each letter typed narrows the same match.
    const qsizetype index = pick(m_matches, m_editor->textView()->selection().location, false);
    if (index < 0) {
        m_current = -1;
        showMatches();
        return;
    }
    select(index);
}

bool FindBar::find(bool backwards)
{
    if (!m_editor || m_field->text().isEmpty())
        return false;
    // An edit may still be waiting for the timer, and old matches would select the wrong
    // characters.
    refresh();
    const TextRange selected = m_editor->textView()->selection();
    // With matches at 3, 10 and 20 and the one at 10 to 13 selected, going forwards from its end
    // reaches 20 and going backwards from its start reaches 3. Starting forwards from 10 would
    // find the same match again.
    const qsizetype index = pick(m_matches, backwards ? selected.location : selected.end(), backwards);
    if (index < 0) {
        m_current = -1;
        showMatches();
        Platform::beep();
        return false;
    }
    select(index);
    return true;
}

// Needs an editor and an index within m_matches; callers turn away pick's -1 first.
void FindBar::select(qsizetype index)
{
    m_current = index;
    MarkdownTextView *view = m_editor->textView();
    view->setSelection(m_matches[index]);
    view->ensureCursorVisible();
    showMatches();
}

QString FindBar::countText() const
{
    if (m_query.isEmpty())
        return {};
    if (m_matches.isEmpty())
        return QStringLiteral("Not found");
    // m_current counts from 0, so index 1 among five matches reads "2 of 5".
    if (m_current >= 0)
        return QStringLiteral("%1 of %2").arg(m_current + 1).arg(m_matches.size());
    return m_matches.size() == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(m_matches.size());
}

void FindBar::showMatches()
{
    m_count->setText(countText());
    if (!m_editor)
        return;
    MarkdownTextView *view = m_editor->textView();
    view->findMatches = m_matches;
    view->currentFind = m_current;
    view->viewport()->update();
}

void FindBar::clearMarks()
{
    // A refresh still pending would otherwise run for marks that are being removed.
    m_refresh->stop();
    if (!m_editor)
        return;
    MarkdownTextView *view = m_editor->textView();
    view->findMatches.clear();
    view->currentFind = -1;
    view->viewport()->update();
}

void FindBar::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    pal.setColor(QPalette::WindowText, theme.secondary);
    setPalette(pal);
}

void FindBar::place(const QRect &editorColumn)
{
    // The bar is 460 wide at most: a column 800 wide gives 460, one 400 wide gives 376, with about
    // 12 left on either side.
    const int w = qMin(460, editorColumn.width() - 24);
    setGeometry(editorColumn.right() - w - 12, editorColumn.top() + 8, w, sizeHint().height());
}

void FindBar::showFor(EditorView *editor)
{
    if (m_editor != editor) {
        // Must run while m_editor is still the old editor, or its marks would stay behind.
        clearMarks();
        if (m_editor)
            disconnect(m_editor->textView()->document(), nullptr, m_refresh, nullptr);
        m_editor = editor;
        m_text.clear();
        m_query.clear();
        if (editor)
            connect(editor->textView()->document(), &QTextDocument::contentsChanged, m_refresh,
                    qOverload<>(&QTimer::start));
    }
    if (editor) {
        const QString selected = editor->textView()->textCursor().selectedText();
        // selectedText gives line breaks as paragraph separators, so a selection over several
        // lines is not taken as the query.
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            m_field->setText(selected);
    }
    show();
    raise();
    // Setting the same text again emits no textChanged, so the search and the marks cannot be left
    // to findAsTyped.
    refresh();
    showMatches();
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

void FindBar::dismiss()
{
    // Without this, dismissing a hidden bar would pull the focus into the note.
    if (!isVisible())
        return;
    hide();
    clearMarks();
    if (m_editor)
        m_editor->textView()->setFocus(Qt::OtherFocusReason);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        dismiss();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // The key is consumed whether or not a match is found, so the line edit does not act on
        // Return as well.
        find(key->modifiers() & Qt::ShiftModifier);
        return true;
    }
    return false;
}
