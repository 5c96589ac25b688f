#pragma once

#include <QObject>
#include <QRect>
#include <QTextBlock>
#include <optional>

class MarkdownTextView;
class QKeyEvent;

// A picker of the text view that follows a query typed at the caret ("@" for a schedule, "[[" or
// "](" for a link): the part reads the query, fills its panel and writes the chosen row. Both
// pickers share where a query may be read, where the panel opens and the keys it takes.
class TextPicker : public QObject
{
public:
    explicit TextPicker(MarkdownTextView &view);

    virtual bool isVisible() const = 0;
    virtual void hide() = 0;
    // While the panel shows: the arrows move the highlight, Return, Enter and Tab write it, Escape
    // closes. False for a key the text takes: any other, or a choosing key with nothing to write
    // (the panel closes first).
    bool handleKey(QKeyEvent *event);
    // Whether a shortcut override is the panel's own key, ahead of every shortcut of the window.
    static bool claimsShortcut(const QKeyEvent *event);

protected:
    struct CaretLine
    {
        QTextBlock block;
        qsizetype caret = 0; // in the block's text
    };
    // None while text is selected or an input method's composition (not text yet) is under way.
    std::optional<CaretLine> caretLine() const;
    // The window the panel opens over; none while the view doesn't show.
    QWidget *host() const;
    // The caret's rectangle in the host's coordinates.
    QRect caretInHost() const;

    virtual bool handleArrow(int key) = 0;
    // Writes the highlighted row; false when there is nothing to write.
    virtual bool chooseHighlighted() = 0;

    MarkdownTextView &m_view;
};
