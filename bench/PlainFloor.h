#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

// The floor the editor is measured beside: what plain Qt does with a note, a QPlainTextEdit with a
// QSyntaxHighlighter of six regular-expression rules.
class FloorHighlighter : public QSyntaxHighlighter
{
public:
    explicit FloorHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;

private:
    struct Rule
    {
        QRegularExpression expression;
        QTextCharFormat format;
    };
    QList<Rule> m_rules;
};

struct Floor
{
    QPlainTextEdit edit;
    FloorHighlighter highlighter{edit.document()};
    Floor();
    void open(const QString &text);
    QWidget *keyTarget() { return &edit; }
    QWidget *viewport() { return edit.viewport(); }
    void placeCaret(qsizetype at);
    // Moves the floor into `window`, made as large as `like`'s window, at `like`'s place and size
    // there, so the floor's text area (its viewport) covers the pixels `like`'s does.
    void placeLike(QWidget &window, const QAbstractScrollArea &like);
};
