/*
 * Writes task lists as Markdown notes and adds to an existing note the tasks it lacks. Both note()
 * and merge() take their task text from lines(), which calls itself for subtasks one tab deeper.
 * To tell what a note already holds, merge() compares titleKey() of its to-do lines with
 * titleKey() of the title as lines() would write it, so a change to how titles are written must
 * keep the two keys equal.
 */
#include "reminderimport/ReminderMarkdown.h"

#include <QRegularExpression>
#include <QSet>

#include "notes/MarkdownGrammar.h"
#include "notes/NoteTask.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"

namespace ReminderMarkdown {

namespace {

const QString openBox(MarkdownGrammar::newTodoPrefix);
const QString doneBox(MarkdownGrammar::tickedTodoPrefix);

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029' || c == u'\u0085' || c == u'\v' || c == u'\f';
}

// A line of a task's notes that reads as a to-do would become one in the note, a subtask the user
// never made: its box is escaped, which Markdown shows as the brackets typed.
QString escapedNotesLine(const QString &line)
{
    static const QRegularExpression box(QString(MarkdownGrammar::taskBox));
    const QRegularExpressionMatch m = box.match(line);
    if (!m.hasMatch())
        return line;
    QString out = line;
    out.insert(m.capturedStart(1), u'\\');
    return out;
}

QStringList splitAtLineBreaks(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.mid(start));
    return pieces;
}

bool isBlankLine(const QString &line)
{
    return trimmedBlanks(line).isEmpty();
}

// A task's title as its line shows it: on one line, trimmed, never empty. An import again finds
// the task by this, not by the title as read.
QString writtenTitle(const QString &read)
{
    QString title = read;
    for (QChar &c : title)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    title = trimmedBlanks(title);
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

} // namespace

// Runs of blanks give a single "_", and blanks right after the leading "#" give none: "## home
// work" becomes "home_work".
QString tagWord(const QString &tag)
{
    QString rest = trimmedBlanks(tag);
    qsizetype hashes = 0;
    while (hashes < rest.size() && rest[hashes] == u'#')
        ++hashes;
    QStringList pieces;
    QString piece;
    for (qsizetype i = hashes; i < rest.size(); ++i) {
        if (rest[i].isSpace()) {
            if (!piece.isEmpty())
                pieces << std::exchange(piece, QString());
        } else {
            piece += rest[i];
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces.join(u'_');
}

QStringList lines(const ImportedReminder &reminder, int depth)
{
    const QString indent(depth, u'\t');
    // Details sit at the indent the subtasks get, one tab below the task, and are written before
    // them.
    const QString more = indent + u'\t';

    const QString title = writtenTitle(reminder.title);

    QStringList words;
    for (const QString &tag : reminder.tags)
        words << u'#' + tagWord(tag);
    if (reminder.flagged)
        words << QStringLiteral("#flagged");
    if (!reminder.done) {
        // At most one due marker is written, the moment winning over the bare day; a done task
        // gets neither this nor a repeat marker.
        if (reminder.time)
            words << QStringLiteral("@remind(") + NoteTask::formatTime(*reminder.time) + u')';
        else if (reminder.day)
            words << QStringLiteral("@when(") + NoteTask::formatDay(*reminder.day) + u')';
        if (reminder.recurrence)
            words << QStringLiteral("@every(") + reminder.recurrence->text() + u')';
    }

    QStringList out;
    QString task = indent + (reminder.done ? doneBox : openBox) + title;
    if (!words.isEmpty())
        task += u' ' + words.join(u' ');
    out << task;

    if (reminder.location)
        out << more + QStringLiteral("📍 ") + *reminder.location;
    // A rule the marker can't hold is kept as written, so nothing of it is lost.
    if (reminder.recurrenceSimplified && reminder.repeatText && !reminder.done)
        out << more + QStringLiteral("Repeat rule: ") + *reminder.repeatText;
    if (reminder.notes) {
        const QString notes = reminder.notes->trimmed();
        if (!notes.isEmpty()) {
            // A blank line inside the notes is written wholly empty, without the indent.
            for (const QString &piece : splitAtLineBreaks(notes))
                out << (isBlankLine(piece) ? QString() : more + escapedNotesLine(piece));
        }
    }
    if (reminder.url) {
        // The notes are searched for the encoded form, so an address they spell differently is
        // still written on its own line.
        const QString address = reminder.url->toString(QUrl::FullyEncoded);
        if (!reminder.notes.value_or(QString()).contains(address))
            out << more + address;
    }
    for (const ImportedReminder &child : reminder.children)
        out << lines(child, depth + 1);
    return out;
}

QString note(const ImportedList &list)
{
    QStringList out{QStringLiteral("# ") + list.title, QString()};
    for (const ImportedSection &section : list.sections) {
        if (section.reminders.isEmpty())
            continue;
        if (section.title) {
            // The first section finds the blank line already placed after the list's title; a
            // later one follows task lines and needs its own.
            if (!out.last().isEmpty())
                out << QString();
            out << QStringLiteral("## ") + *section.title << QString();
        }
        for (const ImportedReminder &r : section.reminders)
            out << lines(r, 0);
    }
    return out.join(u'\n') + u'\n';
}

// Words starting with "#" go even when they were typed as part of the title; both sides of the
// comparison pass through here, so they still match.
QString titleKey(const QString &text)
{
    const NoteTask task(0, text, false, 0);
    QStringList kept;
    for (const QString &piece : task.key().split(u' ', Qt::SkipEmptyParts))
        if (!piece.startsWith(u'#'))
            kept << piece;
    return TextCase::lower(kept.join(u' ')).trimmed();
}

std::optional<Merged> merge(const ImportedList &list, const QString &text)
{
    QStringList lines = text.split(u'\n');

    // To-do lines at any indent are gathered, so a subtask in the note also makes a top-level task
    // of the same title known.
    QSet<QString> known;
    for (const QString &line : lines) {
        const QStringView rest = QStringView(line).mid(MarkdownGrammar::blanksEnd(line));
        if (MarkdownGrammar::writtenTodoAt(rest))
            known.insert(titleKey(rest.mid(MarkdownGrammar::writtenTodoLength).toString()));
    }

    // Deeper headings such as "### " don't end a section; they count as part of its content.
    const auto isHeading = [](const QString &line) {
        return line.startsWith(QLatin1String("# ")) || line.startsWith(QLatin1String("## "));
    };

    int added = 0;
    for (const ImportedSection &section : list.sections) {
        QStringList fresh;
        for (const ImportedReminder &r : section.reminders) {
            // Only top-level tasks are looked up, and a known one is passed over together with its
            // subtasks. The set isn't extended here, so two missing tasks with the same title are
            // both added.
            if (known.contains(titleKey(writtenTitle(r.title))))
                continue;
            added += 1 + r.descendantCount();
            fresh << ReminderMarkdown::lines(r, 0);
        }
        if (fresh.isEmpty())
            continue;

        // Stays -1 when an untitled section finds no "# " line; the insertion then starts from the
        // top of the text.
        qsizetype anchor = -1;
        if (section.title) {
            const QString heading = QStringLiteral("## ") + *section.title;
            qsizetype found = -1;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (trimmedBlanks(lines[i]) == heading) {
                    found = i;
                    break;
                }
            }
            // A section the note lacks goes to the end. Trailing empty lines are dropped first so
            // that one blank line precedes the heading, and the last empty string becomes the
            // closing line feed when joined.
            if (found < 0) {
                while (!lines.isEmpty() && lines.last().isEmpty())
                    lines.removeLast();
                lines << QString() << heading << QString() << fresh << QString();
                continue;
            }
            anchor = found;
        } else {
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines[i].startsWith(QLatin1String("# "))) {
                    anchor = i;
                    break;
                }
            }
        }

        // The new tasks go after the section's last non-blank line. With "## Food", "", a task,
        // "", "## Home" from index 0, the scan stops at 4 and steps back to 3, right below the
        // task, leaving the blank line before the next heading.
        const qsizetype first = anchor + 1;
        qsizetype at = first;
        while (at < lines.size() && !isHeading(lines[at]))
            ++at;
        while (at > first && isBlankLine(lines[at - 1]))
            --at;
        // Nothing but blanks under the heading: a blank line is put in to keep the tasks apart
        // from it.
        if (at == first) {
            lines.insert(at, QString());
            ++at;
        }
        // This shifts the lines below, so each section looks up its heading afresh instead of
        // keeping an index.
        lines = lines.mid(0, at) + fresh + lines.mid(at);
    }
    // Leaves the note's text alone, even its missing final line feed, when there is nothing to
    // add.
    if (added == 0)
        return std::nullopt;
    QString merged = lines.join(u'\n');
    if (!merged.endsWith(u'\n'))
        merged += u'\n';
    return Merged{merged, added};
}

} // namespace ReminderMarkdown
