/*
 * Shows one note's text in a read-only, centred column, or a centred placeholder when no note is
 * chosen. A stacked layout holds both widgets, and m_noteID goes with the one on top: it is set
 * when the text widget is raised and reset when the placeholder is. showNote hands an absent id on
 * to showEmpty, so both ways of clearing end in the same state. Theming colours both widgets at
 * once, whichever is showing.
 */
#include "EditorColumn.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>

#include "UiFont.h"

namespace {
constexpr int maxTextWidth = 720;

class ReadingText : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // Below a width of 800 the minimum of 40 wins: a width of 1000 gives (1000 - 720) / 2 = 140 on
    // each side, a width of 700 gives 40.
    void resizeEvent(QResizeEvent *event) override
    {
        // A measured column of text, centred, as the editor lays out its page.
        const int side = qMax(40, (width() - maxTextWidth) / 2);
        setViewportMargins(side, 36, side, 24);
        QPlainTextEdit::resizeEvent(event);
    }
};
} // namespace

EditorColumn::EditorColumn(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editorColumn"));
    m_stack = new QStackedLayout(this);
    m_text = new ReadingText(this);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    // Set after setReadOnly, which picks interaction flags of its own and would replace these.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(uiFont(16));
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setAccessibleName(QStringLiteral("Note text"));
    m_empty = new QLabel(QStringLiteral("No Note Selected"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(uiFont(15));
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_text);
    setMinimumWidth(300);
    // Needs m_text and m_empty, so it runs once both exist.
    setTheme(WindowTheme::current());
}

void EditorColumn::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    pal.setColor(QPalette::Base, theme.editorBG);
    pal.setColor(QPalette::Text, theme.text);
    pal.setColor(QPalette::WindowText, WindowTheme::faded(theme.text, 0.6));
    pal.setColor(QPalette::Highlight, WindowTheme::faded(theme.accent, 0.25));
    pal.setColor(QPalette::HighlightedText, theme.text);
    setPalette(pal);
    setAutoFillBackground(true);
    m_text->setPalette(pal);
    m_empty->setPalette(pal);
    // The same slim bar as the list's, in the editor's own colours.
    m_text->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 36px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(WindowTheme::faded(theme.secondary, 0.45).name(QColor::HexArgb)));
}

void EditorColumn::showNote(const std::optional<QUuid> &id, const QString &text)
{
    if (!id) {
        showEmpty();
        return;
    }
    // Loading the same text again would drop the reader's selection and scroll position.
    if (m_noteID == id && m_text->toPlainText() == text) {
        m_stack->setCurrentWidget(m_text);
        return;
    }
    m_noteID = id;
    m_text->setPlainText(text);
    m_stack->setCurrentWidget(m_text);
}

void EditorColumn::showEmpty()
{
    m_noteID.reset();
    m_text->clear();
    m_stack->setCurrentWidget(m_empty);
}

QString EditorColumn::shownText() const
{
    return m_noteID ? m_text->toPlainText() : QString();
}

void EditorColumn::focusEditor()
{
    // The hidden text widget isn't given focus while the placeholder is up.
    if (m_noteID)
        m_text->setFocus(Qt::OtherFocusReason);
}
