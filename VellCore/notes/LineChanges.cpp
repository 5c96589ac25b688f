/*
 * Sorts the lines that differ between two texts into added, completed, reopened, edited and
 * removed. Blank lines are dropped first, then a line diff marks which old lines went and which
 * new ones came. Each new line is matched against the pool of old ones: a to-do by equal text, any
 * other line with the next old line that is no to-do. What is left in the pool ends up as removed.
 */
#include "LineChanges.h"

#include <QRegularExpression>

#include <vector>

#include "notes/MarkdownGrammar.h"
#include "platform/LineDiff.h"
#include "platform/TextTrim.h"

namespace {

const QRegularExpression &markerPattern()
{
    static const QRegularExpression rx = MarkdownGrammar::compiled(MarkdownGrammar::looseMarker);
    return rx;
}

const QRegularExpression &blockPrefixPattern()
{
    static const QRegularExpression rx = MarkdownGrammar::compiled(MarkdownGrammar::blockPrefix);
    return rx;
}

QString plainKey(const QString &line)
{
    QString key = trimmedHorizontal(line);
    const QRegularExpressionMatch prefix = blockPrefixPattern().match(key);
    if (prefix.hasMatch())
        key.remove(prefix.capturedStart(), prefix.capturedLength());
    // Taken out wherever they stand, not only in pairs: "a__b" becomes "ab".
    key.remove(QStringLiteral("**"));
    key.remove(QStringLiteral("__"));
    return key;
}

QStringList nonBlankLines(const QString &text)
{
    QStringList out;
    for (QString piece : text.split(u'\n')) {
        // Every carriage return goes, so a text with CRLF line ends compares equal to the same
        // text with LF.
        piece.remove(u'\r');
        if (!trimmedHorizontal(piece).isEmpty())
            out.append(piece);
    }
    return out;
}

} // namespace

std::optional<LineChanges::Task> LineChanges::task(const QString &line)
{
    const auto todo = MarkdownGrammar::readTodo(line);
    if (!todo)
        return std::nullopt;
    QString rest = line.mid(MarkdownGrammar::blanksEnd(line, todo->end()));
    rest.remove(markerPattern());
    return Task{trimmedHorizontal(rest), todo->done(), line};
}

std::optional<QString> LineChanges::key(const QString &line)
{
    const std::optional<Task> todo = task(line);
    // A to-do whose text is empty has no key; it does not fall back to plainKey().
    const QString k = todo ? todo->text : plainKey(line);
    if (k.isEmpty())
        return std::nullopt;
    return k;
}

LineChanges::LineChanges(const QString &oldText, const QString &newText)
{
    const QStringList oldLines = nonBlankLines(oldText);
    const QStringList newLines = nonBlankLines(newText);
    LineDiff::Interner interner;
    // One interner serves both lists, because ids can only be compared within the same numbering.
    const LineDiff::Script script = LineDiff::script(interner.ids(oldLines), interner.ids(newLines));

    struct Pooled
    {
        QString line;
        std::optional<Task> task;
    };
    // Removed old lines, from the last line of the old text to the first.
    QList<Pooled> pool;
    // The searches below take the first match, so of several equal to-dos the lowest old one is
    // paired first.
    for (qsizetype i = oldLines.size() - 1; i >= 0; --i) {
        if (script.removed[size_t(i)])
            pool.append({oldLines[i], task(oldLines[i])});
    }

    for (qsizetype j = 0; j < newLines.size(); ++j) {
        if (!script.inserted[size_t(j)])
            continue;
        const QString &line = newLines[j];
        if (const auto t = task(line)) {
            qsizetype partner = -1;
            for (qsizetype p = 0; p < pool.size(); ++p) {
                if (pool[p].task && pool[p].task->text == t->text) {
                    partner = p;
                    break;
                }
            }
            // A reworded to-do finds no partner: "buy milk" turned into "buy oat milk" gives one
            // added and, from the pool, one removed.
            if (partner < 0) {
                if (!t->text.isEmpty())
                    added.append(t->text);
                continue;
            }
            const bool wasDone = pool[partner].task->done;
            pool.removeAt(partner);
            if (!wasDone && t->done)
                completed.append(t->text);
            else if (wasDone && !t->done)
                reopened.append(t->text);
            else if (!t->done && line.contains(QLatin1String("@every")))
                completed.append(t->text);
            else
                edited.append(t->text);
            continue;
        }
        const QString k = plainKey(line);
        if (!k.isEmpty())
            edited.append(k);
        // Uses up one old line even if the texts have nothing in common. Two old lines replaced by
        // three new ones give three edited and none removed.
        for (qsizetype p = 0; p < pool.size(); ++p) {
            if (!pool[p].task) {
                pool.removeAt(p);
                break;
            }
        }
    }
    for (const Pooled &left : pool) {
        const QString k = left.task ? left.task->text : plainKey(left.line);
        if (!k.isEmpty())
            removed.append(k);
    }
}
