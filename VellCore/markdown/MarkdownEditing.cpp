/*
 * Turns the lines an editor command covers into their new text, and works out what typing aids
 * insert or replace. The commands for boxes, ticks, bullets, quotes and numbers first look at the
 * whole set of lines to choose a direction, add or take away, and only then rewrite line by line,
 * so a mixed selection ends up uniform. Most rewriting goes through `replaced`, whose patterns
 * keep the part to be preserved, mainly the indentation, in group 1. Nothing is remembered between
 * calls except compiled patterns; the one outside input is the clock, read when a repeating to-do
 * is ticked.
 */
#include "markdown/MarkdownEditing.h"

#include "notes/MarkdownGrammar.h"
#include "notes/TaskMarkers.h"
#include "platform/Clock.h"
#include "platform/IcuPattern.h"
#include "platform/TextTrim.h"

#include <limits>

namespace {

using MarkdownGrammar::compiled;

bool matches(const QRegularExpression &rx, const QString &line)
{
    return rx.match(line).hasMatch();
}

bool isTodo(const QString &line)
{
    return MarkdownGrammar::readTodo(line).has_value();
}

// The decimal text one above a run of digits, for numbers too large for any integer type.
QString incremented(QString digits)
{
    // Adds one as on paper, from the last digit: a 9 becomes 0 and carries left, any other digit
    // takes the carry and ends the loop. "1299" gives "1300".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = '0';
    }
    // Reached when each digit was a 9, so the carry needs a new place: "99" has become "00" and
    // gives "100".
    return QStringLiteral("1") + digits;
}

} // namespace

std::optional<QString> MarkdownEditing::advanceRecurring(const QString &line)
{
    return TaskMarkers::advanceRecurring(line, Clock::now());
}

// Built during static initialisation, so static initialisers in other source files can't count on
// these two being ready.
const QString MarkdownEditing::bulletPattern = QString(MarkdownGrammar::commandBulletItem);
const QString MarkdownEditing::quotePattern = QString(MarkdownGrammar::commandQuote);

const QRegularExpression &MarkdownEditing::taskBox()
{
    static const QRegularExpression box = compiled(MarkdownGrammar::taskBox);
    return box;
}

const QRegularExpression &MarkdownEditing::listPrefix()
{
    static const QRegularExpression prefix = compiled(MarkdownGrammar::listPrefix);
    return prefix;
}

// Rewrites the first match only and keeps the text on both sides of it. Without a match the line
// comes back unchanged, so callers needn't test first. If the match is two leading blanks held in
// group 1, the template "$1> " turns "  abc" into "  > abc".
QString MarkdownEditing::replaced(const QString &line, const QRegularExpression &rx, const QString &templ)
{
    const auto m = rx.match(line);
    if (!m.hasMatch())
        return line;
    QString with = templ;
    with.replace(QLatin1String("$1"), m.captured(1));
    return line.left(m.capturedStart(0)) + with + line.mid(m.capturedEnd(0));
}

// Decides for each line alone, unlike the other toggles. At level 2, "# Plan" has one mark and
// becomes "## Plan", while "## Plan" already has two and loses them. Level 0 removes marks and
// adds none.
QStringList MarkdownEditing::heading(int level, const QStringList &lines)
{
    static const QRegularExpression marks = compiled(MarkdownGrammar::headingMarks);
    QStringList out;
    for (const QString &line : lines) {
        int n = 0;
        while (n < line.size() && line[n] == '#')
            ++n;
        const QString body = replaced(line, marks, QString());
        out.append(level != 0 && n != level ? QString(level, '#') + ' ' + body : body);
    }
    return out;
}

QStringList MarkdownEditing::todo(const QStringList &lines)
{
    static const QRegularExpression item = compiled(MarkdownGrammar::commandListItem);
    static const QRegularExpression lead = compiled(MarkdownGrammar::leadingBlanks);
    if (lines.isEmpty())
        return {};
    // Boxes come off only if each line has one. A single line without a box turns the whole call
    // into adding.
    const bool all = std::all_of(lines.begin(), lines.end(), [](const QString &l) { return isTodo(l); });
    const QString newTodo = QStringLiteral("$1") + MarkdownGrammar::newTodoPrefix;
    QStringList out;
    for (const QString &line : lines) {
        if (all) {
            // The bullet, the box and one space after it go; the indentation stays.
            const auto todo = MarkdownGrammar::readTodo(line);
            qsizetype end = todo->end();
            if (end < line.size() && line[end] == u' ')
                ++end;
            out.append(line.left(todo->indent) + line.mid(end));
        } else if (isTodo(line)) {
            // Kept as it is, so a ticked box stays ticked while its neighbours gain new ones.
            out.append(line);
        } else if (matches(item, line)) {
            out.append(replaced(line, item, newTodo));
        } else {
            out.append(replaced(line, lead, newTodo));
        }
    }
    return out;
}

bool MarkdownEditing::ticks(const QStringList &lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        const auto todo = MarkdownGrammar::readTodo(line);
        return todo && !todo->done();
    });
}

// One open to-do among the lines means tick; if all the to-dos are done, they are opened again.
// Lines that aren't to-dos pass through untouched.
QStringList MarkdownEditing::toggleDone(const QStringList &lines)
{
    if (lines.isEmpty())
        return {};
    // Settled once, before any line changes: asking again per line would flip a mixed selection
    // instead of levelling it.
    const bool tick = ticks(lines);
    QStringList out;
    for (const QString &line : lines) {
        const auto todo = MarkdownGrammar::readTodo(line);
        if (!todo) {
            out.append(line);
            continue;
        }
        if (tick && !todo->done()) {
            // Ticking a repeating to-do moves it to its next occurrence and leaves the box open,
            // so the mark below must not be written. Opening a done item never rolls it.
            if (auto rolled = advanceRecurring(line)) {
                out.append(*rolled);
                continue;
            }
        }
        QString changed = line;
        // Exactly one character is overwritten, so the length of the line and the positions after
        // the mark stay the same.
        changed[todo->markAt()] = tick ? MarkdownGrammar::tickedMark : MarkdownGrammar::openMark;
        out.append(changed);
    }
    return out;
}

// The shared toggle behind bullets and quotes. Group 1 of `pattern` must hold what survives when
// the prefix is removed.
QStringList MarkdownEditing::toggleLinePrefix(const QString &pattern, const QString &add, const QStringList &lines)
{
    static const QRegularExpression lead = compiled(MarkdownGrammar::leadingBlanks);
    if (lines.isEmpty())
        return {};
    // Empty lines have no say in the vote below, so a selection of nothing else would count as
    // fully prefixed and gain nothing. Here each gets the prefix instead.
    if (std::all_of(lines.begin(), lines.end(), [](const QString &l) { return l.isEmpty(); }))
        return QStringList(lines.size(), add);
    const QRegularExpression prefix = compilePattern(pattern);
    bool all = true;
    for (const QString &line : lines)
        if (!line.isEmpty() && !matches(prefix, line))
            all = false;
    QStringList out;
    for (const QString &line : lines) {
        // Three cases: take the prefix off everywhere, add it after the indentation where it is
        // absent, or leave empty and already prefixed lines alone so that no prefix is doubled.
        if (all)
            out.append(replaced(line, prefix, QStringLiteral("$1")));
        else if (!line.isEmpty() && !matches(prefix, line))
            out.append(replaced(line, lead, QStringLiteral("$1") + add));
        else
            out.append(line);
    }
    return out;
}

QStringList MarkdownEditing::bullets(const QStringList &lines)
{
    return toggleLinePrefix(bulletPattern, QString(MarkdownGrammar::newBulletPrefix), lines);
}

QStringList MarkdownEditing::quote(const QStringList &lines)
{
    return toggleLinePrefix(quotePattern, QStringLiteral("> "), lines);
}

QStringList MarkdownEditing::numbered(const QStringList &lines)
{
    static const QRegularExpression number = compiled(MarkdownGrammar::commandNumberedItem);
    static const QRegularExpression oldPrefix = compiled(MarkdownGrammar::commandOldPrefix);
    static const QRegularExpression lead = compiled(MarkdownGrammar::leadingBlanks);
    if (lines.isEmpty())
        return {};
    QStringList out;
    if (std::all_of(lines.begin(), lines.end(), [](const QString &l) { return l.isEmpty(); })) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            out.append(QString::number(i + 1) + QStringLiteral(". "));
        return out;
    }
    bool all = true;
    for (const QString &line : lines)
        if (!line.isEmpty() && !matches(number, line))
            all = false;
    // Moves on only for lines that receive a number, so "a", an empty line and "b" become "1. a",
    // an empty line and "2. b".
    int k = 1;
    for (const QString &line : lines) {
        if (all) {
            out.append(replaced(line, number, QStringLiteral("$1")));
        } else if (line.isEmpty()) {
            out.append(line);
        } else {
            // The old marker goes first, so a partly numbered selection is counted afresh from 1
            // and doesn't carry two markers.
            const QString bare = replaced(line, oldPrefix, QStringLiteral("$1"));
            out.append(replaced(bare, lead, QStringLiteral("$1") + QString::number(k++) + QStringLiteral(". ")));
        }
    }
    return out;
}

QStringList MarkdownEditing::indent(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        out.append(line.isEmpty() ? line : QStringLiteral("\t") + line);
    return out;
}

// Removes one level: a leading tab, or else up to four spaces. Six spaces leave two, and a line
// without indentation is returned whole.
QString MarkdownEditing::outdent(const QString &line)
{
    if (line.startsWith('\t'))
        return line.mid(1);
    qsizetype n = 0;
    while (n < 4 && n < line.size() && line[n] == ' ')
        ++n;
    return line.mid(n);
}

std::optional<QString> MarkdownEditing::continuation(const QString &text, const QRegularExpressionMatch &match,
                                                     const QString &rest)
{
    Q_UNUSED(text);
    // Blanks are spaces and tabs: an item holding only a no-break space still continues.
    if (trimmedBlanks(rest).isEmpty())
        return std::nullopt;
    // A group that took no part in the match starts at -1, which tells it apart from one that
    // matched empty text.
    auto present = [&](int group) {
        return match.capturedStart(group) >= 0;
    };
    QString marker;
    if (present(2)) {
        marker = match.captured(2) + (present(3) ? QString(MarkdownGrammar::todoAfterBullet) : QStringLiteral(" "));
    } else if (present(4)) {
        const QString digits = match.captured(4);
        bool ok = false;
        // The next number is written without leading zeros: "9" gives "10" and "007" gives "8".
        // The largest 64-bit value can't be raised without overflow, so it is raised as text.
        const qint64 n = digits.toLongLong(&ok);
        QString next;
        if (!ok)
            next = QStringLiteral("1");
        else if (n == std::numeric_limits<qint64>::max())
            next = incremented(digits);
        else
            next = QString::number(n + 1);
        marker = next + QStringLiteral(". ");
    } else {
        marker = QStringLiteral("> ");
    }
    return QStringLiteral("\n") + match.captured(1) + marker;
}

std::optional<QString> MarkdownEditing::todoFromBrackets(const QString &line)
{
    static const IcuPattern brackets(MarkdownGrammar::bracketsAlone);
    if (brackets.matches(line).isEmpty())
        return std::nullopt;
    return line.left(MarkdownGrammar::blanksEnd(line)) + MarkdownGrammar::newTodoPrefix;
}

bool MarkdownEditing::looksLikeURL(const QString &text)
{
    if (text.contains(' ') || text.contains('\n'))
        return false;
    for (const char *scheme : {"http://", "https://", "mailto:", "file://"})
        if (text.startsWith(QLatin1String(scheme)))
            return true;
    return false;
}
