/*
 * Gives a plain Qt text editor with simple Markdown colouring, as a baseline for timings. The
 * constructor fills the rule list, and highlightBlock() runs it in order over each block Qt hands
 * it. Floor drives the editor and can move it into another window.
 */
#include "PlainFloor.h"

#include <QApplication>

#include "markdown/MarkdownHighlighter.h"

FloorHighlighter::FloorHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    auto rule = [this](const char *pattern, auto style) {
        QTextCharFormat format;
        style(format);
        m_rules.append({QRegularExpression(QString::fromLatin1(pattern)), format});
    };
    rule("^#{1,6} .*", [](QTextCharFormat &f) {
        f.setFontWeight(QFont::Bold);
        f.setFontPointSize(18);
    });
    rule("\\*\\*[^*]+\\*\\*|\\*[^*]+\\*|_[^_]+_", [](QTextCharFormat &f) { f.setFontItalic(true); });
    rule("`[^`]+`", [](QTextCharFormat &f) {
        f.setFontFamilies({QStringLiteral("monospace")});
        f.setBackground(QColor(240, 240, 240));
    });
    rule("\\[[^\\]]+\\]\\([^)]+\\)", [](QTextCharFormat &f) {
        f.setForeground(QColor(30, 90, 200));
        f.setFontUnderline(true);
    });
    rule("^\\s*[-*+] \\[[ xX]\\]", [](QTextCharFormat &f) { f.setForeground(QColor(120, 120, 120)); });
    rule("(?<![\\w#])#[\\p{L}\\p{N}_][\\p{L}\\p{N}_/-]*",
         [](QTextCharFormat &f) { f.setForeground(QColor(200, 80, 30)); });
}

void FloorHighlighter::highlightBlock(const QString &text)
{
    for (const auto &[expression, format] : m_rules)
        for (auto it = expression.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            // setFormat() replaces rather than merges, so later rules win: a code span in a
            // heading loses the heading's size and weight.
            setFormat(int(match.capturedStart()), int(match.capturedLength()), format);
        }
}

Floor::Floor()
{
    edit.setFont(MarkdownHighlighter(EditorStyle::fromPreferences(ColorScheme::light)).baseFont());
    edit.resize(900, 800);
    edit.show();
    QApplication::processEvents();
}

void Floor::open(const QString &text)
{
    edit.setPlainText(text);
    // Paints before returning, so the drawing falls within this call instead of a later event.
    edit.viewport()->repaint();
}

void Floor::placeCaret(qsizetype at)
{
    QTextCursor c(edit.document());
    c.setPosition(int(at));
    edit.setTextCursor(c);
}

void Floor::placeLike(QWidget &window, const QAbstractScrollArea &like)
{
    window.resize(like.window()->size());
    // setParent() hides the widget, hence the second show() below. The window now owns `edit` as a
    // child, so this Floor must be destroyed before it.
    edit.setParent(&window);
    edit.setFrameShape(QFrame::NoFrame);
    edit.setGeometry(QRect(like.mapTo(like.window(), QPoint(0, 0)), like.size()));
    window.show();
    edit.show();
    QApplication::processEvents();
}
