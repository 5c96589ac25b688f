/*
 * Rewrites tags and to-do lines inside the text of notes. An edit asks currentText for the note's
 * text, which first takes in what is still being typed, builds the new text in memory and passes
 * it to the store's updateText. Renaming, deleting and removing tags meet in editTagFamily, while
 * moving, shifting and marking tasks run through editLines. A missing note or an unfit line ends
 * the edit before updateText, and a new tag name is checked before the first note is touched.
 */
#include "store/TagAndTaskEdits.h"

#include <QRegularExpression>
#include <algorithm>

#include "notes/MarkdownGrammar.h"
#include "notes/TagParser.h"
#include "notes/TaskMarkers.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"
#include "store/CompletionFeedback.h"
#include "store/NoteStore.h"
#include "store/NoteTextEdits.h"
#include "store/TypingHandOver.h"

namespace {
// A family is a tag and the tags nested below it, compared with case: for "work", both "work" and
// "work/home" match, but "workshop" doesn't, as its fifth character isn't "/".
bool inFamily(const QString &tag, const QString &family)
{
    return tag == family || (tag.size() > family.size() && tag.startsWith(family) && tag[family.size()] == '/');
}

bool holdsFamily(const Note &note, const QString &family)
{
    for (const QString &tag : note.tags())
        if (inFamily(tag, family))
            return true;
    return false;
}

// Whatever a caller passes: blanks and "#" around the name go; nothing left adds nothing.
QString typedTagName(const QString &typed)
{
    // Blanks are trimmed twice because taking off the "#" can lay bare new ones: " # shop "
    // becomes "# shop", then " shop", then "shop".
    return trimmedOf(trimmedOf(trimmedOf(typed, u" \t\r\n"), u"#"), u" \t\r\n").toString();
}

} // namespace

// ---- The rewrites ----

namespace NoteTextEdits {

// The flag says that the to-do was completed, not how its line now looks: a repeating one that
// rolls on to its next occurrence gives true though it stays open. None when the line is outside
// the text or isn't a to-do.
std::optional<std::pair<QString, bool>> toggledTask(const QString &text, int line)
{
    QStringList lines = text.split('\n');
    if (line < 0 || line >= lines.size())
        return std::nullopt;
    QString &l = lines[line];
    const auto todo = MarkdownGrammar::readTodo(l);
    if (!todo)
        return std::nullopt;
    const bool completed = !todo->done();
    // A repeating to-do isn't closed: it comes back open at its next occurrence.
    if (std::optional<QString> rolled = completed ? TaskMarkers::advanceRecurring(l, Clock::now()) : std::nullopt)
        l = *rolled;
    else
        l[todo->markAt()] = completed ? MarkdownGrammar::tickedMark : MarkdownGrammar::openMark;
    return std::make_pair(lines.join('\n'), completed);
}

// Puts the tag on the first line made up of nothing but tags, so "#a #b" becomes "#a #b #c"; a
// line such as "#a buy milk" leaves " buy milk" as its rest and is passed over. With no such line
// the tag goes to the end of the text.
QString appendingTag(const QString &tag, const QString &text)
{
    const QString literal = TagParser::literal(tag);
    QStringList lines = text.split('\n');
    for (QString &line : lines) {
        const QString t = trimmedBlanks(line);
        if (!t.startsWith('#') || t.startsWith(QStringLiteral("# ")) || t.startsWith(QStringLiteral("##")))
            continue;
        // What the line holds between its tags, taken by position: a tag's text can also stand
        // inside a longer tag ("#a #ab").
        QString rest;
        qsizetype from = 0;
        for (const TagParser::Match &match : TagParser::matches(t)) {
            if (match.range.location > from)
                rest += QStringView(t).mid(from, match.range.location - from);
            from = std::max(from, match.range.end());
        }
        rest += QStringView(t).mid(from);
        if (!rest.trimmed().isEmpty())
            continue;
        line = t + ' ' + literal;
        return lines.join('\n');
    }
    QString base = text;
    // Trailing newlines go first, so that one blank line stands before the tag: "Milk\n\n\n"
    // becomes "Milk\n\n#c\n".
    while (base.endsWith('\n'))
        base.chop(1);
    return base + QStringLiteral("\n\n") + literal + '\n';
}

Result<void> checkTagName(const QString &name)
{
    // What is written must read back as this very tag: "a#b" would come back as "a", a leading
    // blank would make a heading, and the note would silently carry another tag.
    const QString literal = TagParser::literal(name);
    const QList<TagParser::Match> found = TagParser::matches(literal);
    if (found.size() == 1 && found[0].range == TextRange{0, literal.size()}
        && found[0].name == TagParser::normalize(name))
        return {};
    return Result<void>::failure(QStringLiteral("“%1” can't be used as a tag name.").arg(name));
}

} // namespace NoteTextEdits

// ---- The edits ----

std::optional<QString> TagAndTaskEdits::currentText(const QUuid &id) const
{
    const qsizetype i = m_store.face.indexOf(id);
    if (i < 0)
        return std::nullopt;
    // Must come before loadText, or the rewrite would start from an older text and the latest
    // typing would be missing from what updateText gets. The note is changed in place, so the
    // index found above still holds.
    m_store.typed.take();
    return m_store.notes[i].loadText(true);
}

Result<void> TagAndTaskEdits::renameTag(const QString &oldName, const QString &newName)
{
    // The new name is lower-cased and loses empty parts: "Work//Home/" becomes "work/home". An
    // empty result or the old name itself counts as success and edits nothing.
    const QString cleaned = trimmedOf(newName, u"# ").toString().toLower().split('/', Qt::SkipEmptyParts).join('/');
    if (cleaned.isEmpty() || cleaned == oldName)
        return {};
    if (auto ok = NoteTextEdits::checkTagName(cleaned); !ok)
        return ok;
    rewriteTag(oldName, cleaned, std::nullopt);
    return {};
}

void TagAndTaskEdits::rewriteTag(const QString &oldName, const QString &newName, const std::optional<QSet<QUuid>> &ids)
{
    // Renaming "a" to "b" turns "#a/x" into "#b/x".
    editTagFamily(oldName, ids,
                  [&](const QString &tag) { return TagParser::literal(newName + tag.mid(oldName.size())); });
}

void TagAndTaskEdits::deleteTag(const QString &name)
{
    stripTag(name, std::nullopt);
}

void TagAndTaskEdits::removeTag(const QString &name, const QSet<QUuid> &ids)
{
    stripTag(name, ids);
}

void TagAndTaskEdits::stripTag(const QString &name, const std::optional<QSet<QUuid>> &ids)
{
    editTagFamily(name, ids, [](const QString &) { return QString(); });
}

// Without ids the edit covers the whole library, locked notes aside. The ids are gathered before
// the first updateText, so the loop over the notes doesn't run while they are being changed.
void TagAndTaskEdits::editTagFamily(const QString &family, const std::optional<QSet<QUuid>> &ids,
                                    const std::function<QString(const QString &tag)> &replacement)
{
    QList<QUuid> candidates;
    for (const Note &note : m_store.face.notes())
        if ((!ids || ids->contains(note.id())) && !note.isLocked() && holdsFamily(note, family))
            candidates << note.id();
    for (const QUuid &id : candidates) {
        std::optional<QString> text = currentText(id);
        if (!text)
            continue;
        // The note's tag list only made it a candidate; the matches in the text just read decide
        // what is replaced, and a text without one isn't written.
        const QList<TagParser::Match> found = TagParser::matches(*text);
        bool changed = false;
        // From the last match back, so the earlier ranges stay valid.
        for (auto m = found.crbegin(); m != found.crend(); ++m) {
            if (!inFamily(m->name, family))
                continue;
            text->replace(m->range.location, m->range.length, replacement(m->name));
            changed = true;
        }
        if (changed)
            m_store.face.updateText(id, *text, false);
    }
}

// Writes the tag on a line of its own at the end: "Buy milk" becomes "Buy milk\n#shop". A note is
// skipped only if it has the tag in this very spelling; the overload for a set of ids ignores case
// and prefers an existing tag line.
Result<void> TagAndTaskEdits::addTag(const QString &typed, const QList<QUuid> &ids)
{
    const QString name = typedTagName(typed);
    if (name.isEmpty())
        return {};
    if (auto ok = NoteTextEdits::checkTagName(name); !ok)
        return ok;
    for (const QUuid &id : ids) {
        const std::optional<Note> n = m_store.face.note(id);
        if (!n || n->isLocked() || n->tags().contains(name))
            continue;
        std::optional<QString> text = currentText(id);
        if (!text)
            continue;
        if (!text->isEmpty() && !text->endsWith('\n'))
            *text += '\n';
        m_store.face.updateText(id, *text + TagParser::literal(name), true);
    }
    return {};
}

Result<void> TagAndTaskEdits::addTag(const QString &name, const QSet<QUuid> &ids)
{
    const QString tag = typedTagName(name);
    if (tag.isEmpty())
        return {};
    if (auto ok = NoteTextEdits::checkTagName(tag); !ok)
        return ok;
    for (const QUuid &id : ids) {
        const std::optional<Note> n = m_store.face.note(id);
        if (!n || n->isLocked())
            continue;
        if (std::any_of(n->tags().cbegin(), n->tags().cend(),
                        [&](const QString &t) { return t.compare(tag, Qt::CaseInsensitive) == 0; }))
            continue;
        const std::optional<QString> text = currentText(id);
        if (!text)
            continue;
        m_store.face.updateText(id, NoteTextEdits::appendingTag(tag, *text), false);
    }
    return {};
}

void TagAndTaskEdits::toggleTask(const QUuid &id, int line, bool feedback)
{
    const std::optional<QString> text = currentText(id);
    if (!text)
        return;
    const auto toggled = NoteTextEdits::toggledTask(*text, line);
    if (!toggled)
        return;
    if (feedback && toggled->second)
        CompletionFeedback::done();
    m_store.face.updateText(id, toggled->first, true);
}

// An edit that returns none leaves the note untouched. Splitting and joining keep a trailing
// newline, as "a\n" gives "a" and an empty last line.
void TagAndTaskEdits::editLines(const QUuid &id, const std::function<std::optional<QStringList>(QStringList)> &edit)
{
    const std::optional<QString> text = currentText(id);
    if (!text)
        return;
    if (const std::optional<QStringList> lines = edit(text->split('\n')))
        m_store.face.updateText(id, lines->join('\n'), true);
}

// editLines runs the callback before it returns, so the result is set by then. It stays none when
// the note can't be read or TaskMove refuses the move.
std::optional<int> TagAndTaskEdits::moveTask(const QUuid &id, int line, int to, TaskMove::Position position)
{
    std::optional<int> movedTo;
    editLines(id, [&](const QStringList &lines) -> std::optional<QStringList> {
        std::optional<TaskMove::Moved> moved = TaskMove::move(lines, line, to, position);
        if (!moved)
            return std::nullopt;
        movedTo = moved->line;
        return moved->lines;
    });
    return movedTo;
}

bool TagAndTaskEdits::shiftTask(const QUuid &id, int line, int by)
{
    bool shifted = false;
    editLines(id, [&](const QStringList &lines) {
        std::optional<QStringList> out = TaskMove::shift(lines, line, by);
        shifted = out.has_value();
        return out;
    });
    return shifted;
}

void TagAndTaskEdits::setTaskMarkers(const QUuid &id, int line, const TaskMarkers::When &when,
                                     const TaskMarkers::Stamp &remind, const TaskMarkers::Stamp &due,
                                     const TaskMarkers::Repeat &every, const TaskMarkers::Stamp &snoozedFrom)
{
    editLines(id, [&](QStringList lines) -> std::optional<QStringList> {
        // The line counts from zero, and the text read now may be shorter than the one the caller
        // counted in.
        if (line < 0 || line >= lines.size())
            return std::nullopt;
        lines[line] = TaskMarkers::apply(lines[line], when, remind, due, every, snoozedFrom);
        return lines;
    });
}

bool TagAndTaskEdits::appendTask(const QString &text, const QUuid &id)
{
    const std::optional<Note> n = m_store.face.note(id);
    // A line appended to a sealed text would break the locked form.
    if (!n || n->isLocked())
        return false;
    std::optional<QString> current = currentText(id);
    if (!current)
        return false;
    // The to-do needs a line of its own, so "Milk" gains a newline first; an empty text gets none,
    // which puts the to-do on the first line.
    if (!current->isEmpty() && !current->endsWith('\n'))
        *current += '\n';
    m_store.face.updateText(id, *current + MarkdownGrammar::newTodoPrefix + trimmedBlanks(text), true);
    return true;
}
