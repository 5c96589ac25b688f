// The text view's commands beyond the line prefixes: links, fences, rules, dates, moving lines,
// ticking with its feedback, the typing rules for single characters and moving through tables.
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QTextBlock>

#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownEditing.h"
#include "platform/Clock.h"
#include "platform/Pattern.h"
#include "store/CompletionFeedback.h"

namespace {

// Commands are their own undo steps, named as the menus name them, never merged with typing.
const QHash<QString, QString> &undoNames()
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> n = {
            {QStringLiteral("qBold:"), QStringLiteral("Bold")},
            {QStringLiteral("qItalic:"), QStringLiteral("Italic")},
            {QStringLiteral("qStrike:"), QStringLiteral("Strikethrough")},
            {QStringLiteral("qHighlight:"), QStringLiteral("Highlight")},
            {QStringLiteral("qCode:"), QStringLiteral("Inline Code")},
            {QStringLiteral("qBody:"), QStringLiteral("Body Text")},
            {QStringLiteral("qTodo:"), QStringLiteral("To-Do")},
            {QStringLiteral("qToggleDone:"), QStringLiteral("Complete To-Do")},
            {QStringLiteral("qBullets:"), QStringLiteral("Bulleted List")},
            {QStringLiteral("qQuote:"), QStringLiteral("Quote")},
            {QStringLiteral("qNumbered:"), QStringLiteral("Numbered List")},
            {QStringLiteral("qIndent:"), QStringLiteral("Indent")},
            {QStringLiteral("qOutdent:"), QStringLiteral("Outdent")},
            {QStringLiteral("qLink:"), QStringLiteral("Link")},
            {QStringLiteral("qCodeBlock:"), QStringLiteral("Code Block")},
            {QStringLiteral("qRule:"), QStringLiteral("Divider")},
            {QStringLiteral("qDate:"), QStringLiteral("Insert Date")},
            {QStringLiteral("qMoveUp:"), QStringLiteral("Move Line Up")},
            {QStringLiteral("qMoveDown:"), QStringLiteral("Move Line Down")},
        };
        for (int level = 1; level <= 6; ++level)
            n.insert(QStringLiteral("qHeading%1:").arg(level), QStringLiteral("Heading %1").arg(level));
        return n;
    }();
    return names;
}

// Whole lines under the selection, each with its line break when it has one. A selection that ends
// right at a line's start does not reach into that line.
TextRange selectedParagraphs(const MarkdownTextView &view)
{
    const TextRange sel = view.selection();
    const QTextDocument *doc = view.document();
    const QTextBlock first = doc->findBlock(int(sel.location));
    const QTextBlock last = doc->findBlock(int(sel.length > 0 ? sel.end() - 1 : sel.end()));
    const qsizetype textLength = doc->characterCount() - 1;
    const qsizetype end = qMin<qsizetype>(last.position() + last.length(), textLength);
    return {first.position(), end - first.position()};
}

TextRange paragraphAt(const MarkdownTextView &view, qsizetype position)
{
    const QTextBlock block = view.document()->findBlock(int(position));
    const qsizetype textLength = view.document()->characterCount() - 1;
    return {block.position(), qMin<qsizetype>(block.position() + block.length(), textLength) - block.position()};
}

std::optional<QString> clipboardAddress()
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (MarkdownEditing::looksLikeURL(text))
        return text;
    return std::nullopt;
}

void insertLink(MarkdownTextView &view)
{
    const TextRange sel = view.selection();
    const QString selected = view.textIn(sel);
    const std::optional<QString> address = clipboardAddress();
    if (selected.isEmpty()) {
        view.replace(sel, QStringLiteral("[](") + address.value_or(QString()) + QStringLiteral(")"),
                     {sel.location + 1, 0});
        return;
    }
    const QString label = QStringLiteral("[") + selected + QStringLiteral("](");
    if (address) {
        const QString link = label + *address + QStringLiteral(")");
        view.replace(sel, link, {sel.location + link.size(), 0});
        return;
    }
    // The address is typed next.
    view.replace(sel, label + QStringLiteral(")"), {sel.location + label.size(), 0});
}

void insertCodeBlock(MarkdownTextView &view)
{
    static const QString fence = QStringLiteral("```");
    if (view.selection().length > 0) {
        view.transformSelectedLines([](const QStringList &lines) {
            QStringList out = lines;
            out.prepend(fence);
            out.append(fence);
            return out;
        });
        return;
    }
    const qsizetype caret = view.selection().location;
    const bool atLineStart = caret == view.caretLineRange().location;
    const QString block = (atLineStart ? QString() : QStringLiteral("\n")) + fence + QStringLiteral("\n\n") + fence;
    view.replace({caret, 0}, block, {caret + block.size() - 4, 0});
}

void insertRule(MarkdownTextView &view)
{
    // Below the last selected line.
    const TextRange sel = view.selection();
    const QTextBlock first = view.document()->findBlock(int(sel.location));
    const QTextBlock last = view.document()->findBlock(int(sel.end()));
    const qsizetype end = last.position() + last.length() - 1;
    const QString rule = (end > first.position() ? QStringLiteral("\n") : QString()) + QStringLiteral("---\n");
    view.replace({end, 0}, rule, {end + rule.size(), 0});
}

void insertDate(MarkdownTextView &view)
{
    // The calendar date in UTC, as ISO 8601 writes dates: the same day whatever the user's zone.
    const QString date = Clock::now().toUTC().date().toString(Qt::ISODate);
    const TextRange sel = view.selection();
    view.replace(sel, date, {sel.location + date.size(), 0});
}

void moveLines(MarkdownTextView &view, bool up)
{
    const QString text = view.plainText();
    const TextRange sel = view.selection();
    const TextRange b = selectedParagraphs(view);
    QString moved = text.mid(b.location, b.length);
    if (up) {
        if (b.location == 0)
            return;
        const TextRange a = paragraphAt(view, b.location - 1);
        QString above = text.mid(a.location, a.length);
        if (!moved.endsWith(QLatin1Char('\n'))) {
            moved += QLatin1Char('\n');
            above.chop(1);
        }
        view.replace({a.location, a.length + b.length}, moved + above,
                     {a.location + (sel.location - b.location), sel.length});
        return;
    }
    if (b.end() >= text.size())
        return;
    const TextRange c = paragraphAt(view, b.end());
    QString below = text.mid(c.location, c.length);
    if (!below.endsWith(QLatin1Char('\n'))) {
        below += QLatin1Char('\n');
        moved.chop(1);
    }
    view.replace({b.location, b.length + c.length}, below + moved, {sel.location + below.size(), sel.length});
}

void toggleDone(MarkdownTextView &view)
{
    static const QRegularExpression open
        = compilePattern(QStringLiteral(R"(^[ \t]*[-*+] \[ \])"), QRegularExpression::MultilineOption);
    const QString before = view.plainText();
    // The lines the transform rewrites.
    const TextRange sel = view.selection();
    const QTextBlock first = view.document()->findBlock(int(sel.location));
    const QTextBlock last = view.document()->findBlock(int(sel.end()));
    const qsizetype end = last.position() + last.length() - 1;
    const bool ticks = open.match(before.mid(first.position(), end - first.position())).hasMatch();
    view.transformSelectedLines(&MarkdownEditing::toggleDone);
    if (ticks && view.plainText() != before)
        CompletionFeedback::done();
}

// The indent of Tab and of the Indent command: every non-empty selected line, or the caret's line
// with the caret moving along.
void indentLines(MarkdownTextView &view)
{
    if (view.selection().length > 0) {
        view.transformSelectedLines(&MarkdownEditing::indent);
        return;
    }
    const qsizetype caret = view.selection().location;
    view.replace({view.caretLineRange().location, 0}, QStringLiteral("\t"), {caret + 1, 0});
}

bool runCommand(MarkdownTextView &view, const QString &selector)
{
    using Command = void (*)(MarkdownTextView &);
    static const QHash<QString, Command> commands = {
        {QStringLiteral("qLink:"), &insertLink},
        {QStringLiteral("qCodeBlock:"), &insertCodeBlock},
        {QStringLiteral("qRule:"), &insertRule},
        {QStringLiteral("qDate:"), &insertDate},
        {QStringLiteral("qMoveUp:"),
         [](MarkdownTextView &v) {
             moveLines(v, true);
         }},
        {QStringLiteral("qMoveDown:"),
         [](MarkdownTextView &v) {
             moveLines(v, false);
         }},
        {QStringLiteral("qToggleDone:"), &toggleDone},
        {QStringLiteral("qIndent:"), &indentLines},
    };
    const auto it = commands.constFind(selector);
    if (it == commands.constEnd())
        return false;
    (*it)(view);
    return true;
}

bool hasComposition(const MarkdownTextView &view)
{
    const QTextLayout *layout = view.textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

bool isBlank(QStringView text)
{
    for (const QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    return true;
}

QList<qsizetype> pipesIn(QStringView text, TextRange row)
{
    QList<qsizetype> pipes;
    const qsizetype end = qMin(row.end(), text.size());
    for (qsizetype i = qMax<qsizetype>(0, row.location); i < end; ++i) {
        if (text.at(i) == QLatin1Char('\\'))
            ++i;
        else if (text.at(i) == QLatin1Char('|'))
            pipes.append(i);
    }
    return pipes;
}

QList<TextRange> cellsIn(QStringView text, TextRange row)
{
    if (row.location < 0 || row.end() > text.size())
        return {};
    QList<qsizetype> bounds = pipesIn(text, row);
    if (bounds.isEmpty() || !isBlank(text.mid(row.location, bounds.first() - row.location)))
        bounds.prepend(row.location - 1);
    if (bounds.size() == 1 || !isBlank(text.mid(bounds.last() + 1, row.end() - bounds.last() - 1)))
        bounds.append(row.end());
    QList<TextRange> cells;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        qsizetype start = bounds[i] + 1;
        qsizetype end = bounds[i + 1];
        while (start < end && text.at(start) == QLatin1Char(' '))
            ++start;
        if (start == end) {
            // An empty cell: the caret goes after its first blank, where a new row's caret lands.
            start = end = qMin(bounds[i] + 2, bounds[i + 1]);
        } else {
            while (end > start && text.at(end - 1) == QLatin1Char(' '))
                --end;
        }
        cells.append({start, end - start});
    }
    return cells;
}

} // namespace

bool MarkdownTextView::perform(const QString &selector)
{
    pendingActionName = undoNames().value(selector);
    const bool known = runCommand(*this, selector) || performFormat(selector);
    // A refused or empty change leaves the name unused; it must not name the next typing.
    pendingActionName.clear();
    return known;
}

bool MarkdownTextView::applyTypingRule(const QString &typed)
{
    if (typed.size() != 1 || hasComposition(*this))
        return false;
    const TextRange sel = selection();
    if (typed == QLatin1String(" ")) {
        if (sel.length > 0)
            return false;
        const TextRange line = caretLineRange();
        const auto todo = MarkdownEditing::todoFromBrackets(textIn({line.location, sel.location - line.location}));
        if (!todo)
            return false;
        replace({line.location, sel.location - line.location}, *todo, {line.location + todo->size(), 0});
        return true;
    }
    static const QHash<QChar, QChar> pairs = {
        {u'*', u'*'}, {u'_', u'_'},   {u'`', u'`'}, {u'~', u'~'}, {u'=', u'='},
        {u'"', u'"'}, {u'\'', u'\''}, {u'(', u')'}, {u'[', u']'},
    };
    const auto partner = pairs.constFind(typed.at(0));
    if (partner == pairs.constEnd() || sel.length == 0)
        return false;
    // Typed over a selection already between "[" and "]", the opening bracket makes it a wiki link.
    replace(sel, typed + textIn(sel) + *partner, {sel.location + 1, sel.length});
    return true;
}

std::optional<MarkdownTable> MarkdownTextView::tableAtCaret() const
{
    const qsizetype caret = selection().location;
    const qsizetype textLength = document()->characterCount() - 1;
    for (const MarkdownTable &table : tables)
        if (table.range.end() <= textLength && caret >= table.range.location && caret <= table.range.end())
            return table;
    return std::nullopt;
}

QList<qsizetype> MarkdownTextView::pipePositions(TextRange row) const
{
    return pipesIn(plainText(), row);
}

QList<TextRange> MarkdownTextView::cellRanges(TextRange row) const
{
    return cellsIn(plainText(), row);
}

void MarkdownTextView::moveToCell(const MarkdownTable &table, bool forward)
{
    const QString text = plainText();
    QList<TextRange> cells;
    for (const MarkdownTable::Row &row : table.rows)
        cells.append(cellsIn(text, row.range));
    if (cells.isEmpty())
        return;
    const qsizetype caret = selection().location;
    qsizetype current = 0;
    for (qsizetype i = 0; i < cells.size(); ++i)
        if (cells[i].location <= caret)
            current = i;
    const qsizetype target = current + (forward ? 1 : -1);
    if (target < 0)
        return;
    if (target < cells.size()) {
        setSelection({cells[target].end(), 0});
        ensureCursorVisible();
        return;
    }
    const qsizetype end = table.range.end();
    const QString row = QStringLiteral("\n|") + QStringLiteral("  |").repeated(table.columnCount());
    replace({end, 0}, row, {end + 3, 0});
    ensureCursorVisible();
}
