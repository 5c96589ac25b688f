/*
 * Runs a text search in an editor that showFor hands over, using the editor's own cursor as the
 * only record of where the search stands. Typing, the arrow buttons and Return all end in find(),
 * which selects the match by moving that cursor. The editor is held by a guarded pointer, so once
 * it is destroyed searching does nothing.
 */
#include "window/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "platform/Platform.h"

FindBar::FindBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("findBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Find in Note"));
    m_field->setClearButtonEnabled(true);
    auto *previous = new QPushButton(QStringLiteral("‹"), this);
    auto *next = new QPushButton(QStringLiteral("›"), this);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    // A click on a button leaves the keyboard in the field, so typing and Return go on working.
    for (QPushButton *b : {previous, next, done})
        b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_field, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(done, &QPushButton::clicked, this, &FindBar::dismiss);
    connect(m_field, &QLineEdit::textChanged, this, &FindBar::findAsTyped);
    m_field->installEventFilter(this);
    hide();
}

void FindBar::findAsTyped()
{
    if (!m_editor || m_field->text().isEmpty())
        return;
    // Start where the current match starts, so that each letter typed narrows the same match.
    QTextCursor from = m_editor->textCursor();
    // Collapsing the selection to its start matters because a forward search begins after the
    // selection. With "ca" found at 10 to 12, typing "t" searches from 10 and can still find "cat"
    // there.
    from.setPosition(from.selectionStart());
    m_editor->setTextCursor(from);
    find(false);
}

void FindBar::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    setPalette(pal);
}

void FindBar::place(const QRect &editorColumn)
{
    // A column 800 wide gives a bar of 420; one 300 wide gives 276.
    const int w = qMin(420, editorColumn.width() - 24);
    setGeometry(editorColumn.right() - w - 12, editorColumn.top() + 8, w, sizeHint().height());
}

void FindBar::showFor(QTextEdit *editor)
{
    // Set before the field is filled: setText can trigger findAsTyped, which must search the new
    // editor and not the previous one.
    m_editor = editor;
    if (editor) {
        const QString selected = editor->textCursor().selectedText();
        // A selection over several paragraphs is not taken, since a plain text search doesn't
        // match across paragraphs.
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            m_field->setText(selected);
    }
    show();
    raise();
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

bool FindBar::find(bool backwards)
{
    const QString text = m_field->text();
    if (!m_editor || text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_editor->find(text, flags))
        return true;
    // Round the end of the note once.
    QTextCursor wrap = m_editor->textCursor();
    // A backward search goes on from the end, a forward one from the start.
    wrap.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    const QTextCursor before = m_editor->textCursor();
    m_editor->setTextCursor(wrap);
    if (m_editor->find(text, flags))
        return true;
    // With no match anywhere, the user's cursor and selection come back as they were before the
    // wrap.
    m_editor->setTextCursor(before);
    Platform::beep();
    return false;
}

void FindBar::dismiss()
{
    if (!isVisible())
        return;
    hide();
    if (m_editor)
        m_editor->setFocus(Qt::OtherFocusReason);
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
        // Returning true below keeps the key from the field as well.
        find(key->modifiers() & Qt::ShiftModifier);
        return true;
    }
    return false;
}
