#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <algorithm>

#include "notes/MarkdownGrammar.h"
#include "platform/TextTrim.h"

// Small text helpers of the HTML and plain-text converters. The "mayBe" tests look at a line's
// first characters only; each answers true for every line its pattern can match, so a line that
// fails one is never handed to the pattern (most lines of a note are plain text).
namespace MarkdownText {

inline QStringView trimmedLine(QStringView line)
{
    return trimmedWhere(line, isHorizontalSpace);
}

// The first character after at most three spaces or tabs, or a null character.
inline QChar afterIndent(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 4 && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    return i < 4 && i < line.size() ? line[i] : QChar();
}

inline bool mayBeFence(QStringView line)
{
    const QChar c = afterIndent(line);
    return c == QLatin1Char('`') || c == QLatin1Char('~');
}

inline bool mayBeHeading(QStringView line)
{
    return afterIndent(line) == QLatin1Char('#');
}

inline bool mayBeThematicBreak(QStringView line)
{
    return MarkdownGrammar::isRuleMark(afterIndent(line));
}

// The quote-start pattern exactly: at most three blanks, then ">".
inline bool mayBeQuote(QStringView line)
{
    return afterIndent(line) == QLatin1Char('>');
}

inline bool mayBeListItem(QStringView line)
{
    const qsizetype i = MarkdownGrammar::blanksEnd(line);
    return i < line.size() && (MarkdownGrammar::isBullet(line[i]) || line[i].isDigit());
}

// Whether a fenced block's line closes it: nothing but the run's character, at least as many.
inline bool closesFence(QStringView line, QStringView run)
{
    const QStringView trimmed = trimmedLine(line);
    if (!trimmed.startsWith(run))
        return false;
    const QChar c = run.front();
    return std::all_of(trimmed.begin(), trimmed.end(), [c](QChar x) { return x == c; });
}

// Every match of the pattern, left to right, replaced by what `replace` makes of it; the text
// between matches is copied. The text itself when nothing matches.
template<class Replace>
QString substitute(const QString &text, const QRegularExpression &pattern, Replace &&replace)
{
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size() + 32);
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

inline constexpr char16_t placeholderOpen = 0xE000;
inline constexpr char16_t placeholderClose = 0xE001;

} // namespace MarkdownText
