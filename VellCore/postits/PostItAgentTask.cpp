/*
 * Reads the to-dos assigned to agents out of a note and writes questions and answers back into its
 * text as ordinary lines. Reading runs from all() through parse() to noteLines(), over one split
 * of the note's text that the to-dos' line numbers index. Each write takes the note and its text
 * from the store, builds the complete new text and hands it to updateText(). The two that answer
 * find their to-do again by key and meet in insertingLines(), which decides where lines go.
 */
#include "postits/PostItAgentTask.h"

#include <QRegularExpression>

#include "notes/MarkdownGrammar.h"
#include "notes/TaskMarkers.h"
#include "platform/Pattern.h"
#include "store/NoteStore.h"

namespace {

QString trimmedBlanks(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && MarkdownGrammar::isBlank(s[a]))
        ++a;
    while (b > a && MarkdownGrammar::isBlank(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

// Counts characters, not columns: a blank counts as one however wide it is shown.
qsizetype leadingBlanks(const QString &s)
{
    qsizetype n = 0;
    while (n < s.size() && MarkdownGrammar::isBlank(s[n]))
        ++n;
    return n;
}

std::optional<NoteTask> taskWithKey(const Note &note, const QString &key)
{
    for (const NoteTask &t : note.tasks())
        if (t.key() == key)
            return t;
    return std::nullopt;
}

} // namespace

QList<PostItAgentTask> PostItAgentTask::all(const Note &note, const Claims &claims)
{
    const QStringList lines = note.loadText(true).value_or(QString()).split(u'\n');
    QList<PostItAgentTask> out;
    // A nested to-do gets no entry of its own, but its line can still appear among the notes of
    // the to-do it is indented under.
    for (const NoteTask &t : note.tasks())
        if (t.assignee() && t.depth == 0)
            out << parse(t, note, lines, claims);
    return out;
}

PostItAgentTask PostItAgentTask::parse(const NoteTask &task, const Note &note, const QStringList &lines,
                                       const Claims &claims)
{
    static const QRegularExpression mention = MarkdownGrammar::compiled(MarkdownGrammar::leadingMention);
    std::optional<std::optional<QString>> claim;
    // The default Claims is an empty function, and calling one throws, so it is tested first.
    if (claims)
        claim = claims(note.id().toString(QUuid::WithoutBraces).toUpper() + u'|' + task.key());
    Status status;
    // The order decides: done wins over any agent state, and failed or blocked wins over a claim.
    // A claimed to-do that is blocked therefore shows as needsYou, not as working. A claim alone
    // is enough for working, even when it carries no session name.
    if (task.done)
        status = {Status::done, std::nullopt};
    else if (task.agentState() == NoteTask::AgentState::failed)
        status = {Status::failed, task.agentNote()};
    else if (task.agentState() == NoteTask::AgentState::blocked)
        status = {Status::needsYou, task.agentNote().value_or(QStringLiteral("It has a question."))};
    else if (task.agentState() == NoteTask::AgentState::working || claim)
        status = {Status::working, claim ? *claim : std::nullopt};
    else
        status = {Status::waiting, std::nullopt};
    QString text = task.text();
    text.remove(mention);
    return PostItAgentTask{task.line, task.key(), task.assignee().value_or(QStringLiteral("agent")),
                           text,      status,     noteLines(task, lines)};
}

QStringList PostItAgentTask::noteLines(const NoteTask &task, const QStringList &lines)
{
    QStringList notes;
    for (qsizetype i = task.line + 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString trimmed = trimmedBlanks(line);
        // An empty line doesn't end the notes; only a line indented no deeper than the to-do does.
        // Under a to-do with indent 0, a line with one leading blank is a note and a line with
        // none stops the reading.
        if (trimmed.isEmpty())
            continue;
        if (leadingBlanks(line) <= task.indent)
            break;
        // textStart is an offset into the trimmed line, so the marker has to be cut from that same
        // string.
        const auto item = MarkdownGrammar::readListItem(trimmed, MarkdownGrammar::agentNoteLine);
        const QString rest = item ? trimmed.mid(item->textStart) : trimmed;
        if (!rest.isEmpty())
            notes << rest;
    }
    return notes;
}

std::optional<QString> PostItAgentTask::askAgent(NoteStore &store, const QString &agent, const QString &question,
                                                 const QUuid &noteID)
{
    // A to-do is one line, so line breaks become spaces. Trimming comes second, so that a question
    // made only of line breaks ends up empty and nothing is written.
    const QString asked = trimmedBlanks(QString(question).replace(u'\n', u' '));
    if (asked.isEmpty())
        return std::nullopt;
    const std::optional<Note> note = store.note(noteID);
    if (!note)
        return std::nullopt;
    std::optional<QString> text = note->loadText(true);
    if (!text)
        return std::nullopt;
    // Takes the agent with or without its "@", so the line written below carries just one.
    const QString name = agent.startsWith(u'@') ? agent.mid(1) : agent;
    QString body = *text;
    // A text of nothing but whitespace is dropped, making the to-do the first line. Otherwise a
    // missing last line break is added, or the to-do would be glued to the note's last line.
    if (body.trimmed().isEmpty())
        body.clear();
    else if (!body.endsWith(u'\n'))
        body += u'\n';
    body += MarkdownGrammar::newTodoPrefix;
    body += u'@' + name + u' ' + asked + u'\n';
    store.updateText(noteID, body, true);
    const std::optional<Note> after = store.note(noteID);
    if (!after)
        return std::nullopt;
    const QList<NoteTask> &tasks = after->tasks();
    // Searched from the end, because the new to-do was appended and an older open one for the same
    // agent would match too.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
        if (!it->done && it->depth == 0 && it->assignee() && it->assignee()->toLower() == name.toLower())
            return it->key();
    return std::nullopt;
}

bool PostItAgentTask::writeAgentAnswer(NoteStore &store, const QString &answer, const QString &taskKey,
                                       const QUuid &noteID)
{
    const std::optional<Note> note = store.note(noteID);
    if (!note)
        return false;
    const std::optional<NoteTask> task = taskWithKey(*note, taskKey);
    if (!task)
        return false;
    const std::optional<QString> text = note->loadText(true);
    if (!text)
        return false;
    // An answer of only blanks leaves the text as it was and still returns true.
    store.updateText(noteID, insertingAnswer(answer, *task, *text), true);
    return true;
}

void PostItAgentTask::answerAgent(NoteStore &store, const QString &answer, const QString &taskKey, const QUuid &noteID)
{
    const QString said = trimmedBlanks(QString(answer).replace(u'\n', u' '));
    if (said.isEmpty())
        return;
    const std::optional<Note> note = store.note(noteID);
    if (!note)
        return;
    const std::optional<NoteTask> task = taskWithKey(*note, taskKey);
    const std::optional<QString> text = note->loadText(true);
    if (!task || !text)
        return;
    store.updateText(noteID, insertingLines({QString(MarkdownGrammar::newBulletPrefix) + said}, *task, *text), true);
}

QString PostItAgentTask::insertingAnswer(const QString &answer, const NoteTask &task, const QString &text)
{
    static const QRegularExpression breaks = compilePattern(QStringLiteral("\\R"));
    QStringList lines;
    for (const QString &piece : answer.split(breaks))
        if (const QString t = trimmedBlanks(piece); !t.isEmpty())
            lines << t;
    if (lines.isEmpty())
        return text;
    return insertingLines(lines, task, text);
}

QString PostItAgentTask::insertingLines(const QStringList &inserted, const NoteTask &task, const QString &text)
{
    QStringList lines = text.split(u'\n');
    // A line number outside this text changes nothing.
    if (task.line < 0 || task.line >= lines.size())
        return text;
    const QString own = lines[task.line]; // a copy: inserting below moves the list
    const qsizetype indent = leadingBlanks(own);
    const QString child = own.left(indent) + u'\t';
    qsizetype at = task.line + 1;
    while (at < lines.size() && !trimmedBlanks(lines[at]).isEmpty() && leadingBlanks(lines[at]) > indent)
        ++at;
    for (const QString &l : inserted)
        lines.insert(at++, child + l);
    // Everything was inserted below the to-do, so its index still holds.
    lines[task.line]
        = TaskMarkers::apply(own, TaskMarkers::When::keep(), TaskMarkers::Stamp::none(), TaskMarkers::Stamp::keep(),
                             TaskMarkers::Repeat::keep(), TaskMarkers::Stamp::keep());
    return lines.join(u'\n');
}
