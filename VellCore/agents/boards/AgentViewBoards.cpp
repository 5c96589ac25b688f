// Boards from to-do queries: the to-dos the agent API's "todos" lists in its every mode, filtered,
// ordered, cut to a board's cards and grouped into columns.
#include "agents/boards/AgentViews.h"

#include <QTimeZone>

#include <algorithm>
#include <numeric>

#include "agents/base/AgentTasks.h"
#include "agents/records/AgentRecords.h"
#include "platform/Clock.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"
#include "platform/UnicodeClass.h"

namespace {

using Board = PluginUI::Board;

// ---- Reading the records ----

std::optional<QString> textAt(const QJsonObject &o, const QString &key)
{
    // A missing key reads as an undefined value, so absent, null and non-string values all come
    // back as none; an empty string still counts as present.
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Only the JSON value true counts: a missing "done", or one of another type, leaves the to-do
// open.
bool isDone(const QJsonObject &o)
{
    return o.value(QStringLiteral("done")) == QJsonValue(true);
}

// File-path components of a note's path: the last one is its name, the rest its folder.
QStringView withoutTrailingSlashes(QStringView path)
{
    // Stops at one character so that a lone "/" survives; "Work/Launch//" becomes "Work/Launch".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString lastComponent(const QString &path)
{
    const QStringView p = withoutTrailingSlashes(path);
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return p.mid(p.lastIndexOf(u'/') + 1).toString();
}

QString removingLastComponent(const QString &path)
{
    const QStringView p = withoutTrailingSlashes(path);
    const qsizetype slash = p.lastIndexOf(u'/');
    // A note outside any folder has the empty folder, which the folder board titles "Top".
    if (slash < 0)
        return QString();
    // "Work/Launch/Plan" gives "Work/Launch"; "/Plan" keeps the root "/", which would otherwise be
    // mistaken for having no folder.
    return slash == 0 ? QStringLiteral("/") : p.left(slash).toString();
}

// ---- Filters ----

// Whether `text`, lower-cased, contains `lowered`. Plain ASCII texts, nearly all of them, are
// compared without making their lower-cased copy.
bool containsLowered(const QString &text, const QString &lowered)
{
    const auto ascii = [](QStringView s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
    };
    if (ascii(text)) {
        // An ASCII text lower-cases to ASCII, so it can't hold a non-ASCII needle. Qt's case
        // folding alone would disagree: it takes "ſ" for "s", which lower-casing keeps apart.
        if (!ascii(lowered))
            return false;
        return text.contains(lowered, Qt::CaseInsensitive);
    }
    // Only the text is lower-cased here, so callers must pass `lowered` already lower-cased, as
    // filtersOf does.
    return TextCase::lower(text).contains(lowered);
}

// A to-do must pass every filter that is set; an empty string means the filter is off.
struct Filters
{
    QString tag; // "#" and the tag, lower-cased
    QString assignee;
    QString text;

    // Read from what the records' "text", "assignee" and "agents" are written from, so that a
    // to-do is judged without making its record.
    bool keeps(const Note &note, const NoteTask &task) const
    {
        // A match anywhere in the text is enough, so "#launch" also keeps a to-do tagged
        // "#launches". The plain text test comes first and spares the agent lookup below for
        // to-dos it rejects.
        if (!tag.isEmpty() && !containsLowered(task.text(), tag))
            return false;
        if (!assignee.isEmpty() && !AgentTasks::isFor(task.assignee(), assignee)) {
            // Failing the assignee, an agent at work on it.
            bool found = false;
            for (const QJsonValue &entry : AgentRecords::agentsOn(note, task)) {
                const auto agent = textAt(entry.toObject(), QStringLiteral("agent"));
                if (agent && AgentTasks::isFor(*agent, assignee)) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        }
        return text.isEmpty() || containsLowered(task.text(), text);
    }
};

Filters filtersOf(const ViewSpec::TodoQuery &query)
{
    Filters f;
    if (query.tag) {
        // "#Launch" and "launch" both end up as "#launch". A tag with nothing left after trimming
        // sets no filter, since a bare "#" would match every text with a hash in it.
        const QString tag = TextCase::lower(trimmedOf(*query.tag, u"# ").toString());
        if (!tag.isEmpty())
            f.tag = u'#' + tag;
    }
    if (query.assignee)
        f.assignee = trimmedOf(*query.assignee, u"@ ").toString();
    // Lower-cased but not trimmed: spaces typed at the ends are part of what must match.
    if (query.text)
        f.text = TextCase::lower(*query.text);
    return f;
}

// ---- Order ----

// Sorts as the text of a note's last change does in the every mode's records (ISO 8601 in the
// current time zone to the second, "Z" or the offset after it): by the local wall time, then by
// that offset's text, without writing the text for every note.
struct ModifiedKey
{
    // Seconds since 1970 as the local clock reads them, that is UTC plus the offset, not an
    // instant.
    qint64 wallSeconds = 0;
    int offsetOrder = 0; // "+hh:mm" < "-hh:mm" < "Z", each by its digits

    friend bool operator<(const ModifiedKey &a, const ModifiedKey &b)
    {
        // The offset decides only when the wall times agree, as in the hour that repeats when
        // clocks go back.
        return a.wallSeconds != b.wallSeconds ? a.wallSeconds < b.wallSeconds : a.offsetOrder < b.offsetOrder;
    }
};

// The zone's offsets over a span of instants, read once: a lookup per note would cost more than
// the rest of a board.
class ZoneOffsets
{
public:
    ZoneOffsets(const QTimeZone &zone, qint64 fromMs, qint64 toMs)
        : m_first(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(fromMs, Qt::UTC)))
    {
        // With one instant in the span, m_first answers for it and no transitions are read. A zone
        // without changes in the span likewise leaves m_changes empty.
        if (fromMs < toMs) {
            for (const QTimeZone::OffsetData &t : zone.transitions(QDateTime::fromMSecsSinceEpoch(fromMs, Qt::UTC),
                                                                   QDateTime::fromMSecsSinceEpoch(toMs, Qt::UTC)))
                m_changes.push_back({t.atUtc.toMSecsSinceEpoch(), t.offsetFromUtc});
        }
    }
    int at(qint64 ms) const
    {
        // Finds the first change later than `ms`; the one before it is in force, and a change
        // exactly at `ms` already applies. The search relies on m_changes being in time order, as
        // the zone lists its transitions.
        const auto after = std::upper_bound(m_changes.begin(), m_changes.end(), ms,
                                            [](qint64 v, const std::pair<qint64, int> &c) { return v < c.first; });
        return after == m_changes.begin() ? m_first : std::prev(after)->second;
    }

private:
    int m_first;
    std::vector<std::pair<qint64, int>> m_changes; // (from, offset)
};

ModifiedKey keyOf(qint64 ms, int offset)
{
    const qint64 local = ms + qint64(offset) * 1000;
    ModifiedKey key;
    // Division rounds towards zero, so times before 1970 need one less to round down: -1500 ms
    // gives -1, remainder -500, and so -2.
    key.wallSeconds = local / 1000 - (local % 1000 < 0 ? 1 : 0);
    const int minutes = std::abs(offset) / 60;
    // Ranks offsets as their texts compare: +02:00 gives 120, -05:00 gives 1,000,300 and UTC,
    // written "Z", 2,000,000. The bands can't overlap because an offset is far less than a million
    // minutes.
    key.offsetOrder = offset == 0 ? 2'000'000 : offset > 0 ? minutes : 1'000'000 + minutes;
    return key;
}

// ---- Columns ----

Board::Column column(const QString &id, const QString &title, const std::optional<QString> &icon, const QString &tint,
                     std::optional<bool> accepts = std::nullopt)
{
    Board::Column c;
    c.id = id;
    c.title = title;
    c.icon = icon;
    c.tint = tint;
    c.accepts = accepts;
    return c;
}

// These ids are the ones stateKey returns, and AgentViews::move compares "done" and "in_progress"
// by name. It would take any other column as a wish to clear the agent state, so "needs_you" is
// marked as not accepting cards.
QList<Board::Column> stateColumns()
{
    return {column(QStringLiteral("todo"), QStringLiteral("Todo"), QStringLiteral("circle"), QStringLiteral("gray")),
            column(QStringLiteral("in_progress"), QStringLiteral("Working"), QStringLiteral("circle.fill"),
                   QStringLiteral("accent")),
            column(QStringLiteral("needs_you"), QStringLiteral("Needs You"),
                   QStringLiteral("exclamationmark.bubble.fill"), QStringLiteral("accent"), false),
            column(QStringLiteral("done"), QStringLiteral("Done"), QStringLiteral("checkmark.circle.fill"),
                   QStringLiteral("green"))};
}

QString stateKey(const QJsonObject &todo)
{
    if (isDone(todo))
        return QStringLiteral("done");
    const auto state = textAt(todo, QStringLiteral("state"));
    if (state == QLatin1String("working"))
        return QStringLiteral("in_progress");
    if (state == QLatin1String("blocked"))
        return QStringLiteral("needs_you");
    return QStringLiteral("todo");
}

QStringList sortedDistinct(QStringList keys)
{
    // unique drops only neighbouring duplicates, so the sort has to come first. The order is by
    // character code: upper-case ASCII letters before lower-case ones.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// ---- Cards ----

// The text without one leading "@" word and the white space after it ("^@\S+\s+").
QString withoutLeadingMention(const QString &text)
{
    if (!text.startsWith(u'@'))
        return text;
    // Starts after the "@"; codePointAt sets `length` so that a character made of two UTF-16 units
    // is stepped over whole.
    qsizetype i = 1, length = 1;
    while (i < text.size() && !UnicodeClass::isSpace(UnicodeClass::codePointAt(text, i, &length)))
        i += length;
    const qsizetype wordEnd = i;
    while (i < text.size() && UnicodeClass::isSpace(UnicodeClass::codePointAt(text, i, &length)))
        i += length;
    // A bare "@" before a space, or a mention with no white space after it, doesn't match the
    // pattern and the text stays as it is. "@claude fix it" becomes "fix it".
    if (wordEnd == 1 || i == wordEnd)
        return text;
    return text.mid(i);
}

// The tags of a title: the first group of each match of "(?:^|\s)#([\w/-]+)".
std::optional<QStringList> tagsOf(const QString &title)
{
    QStringList tags;
    qsizetype i = 0;
    while (i < title.size()) {
        qsizetype length = 1;
        const bool start = i == 0;
        const char32_t c = UnicodeClass::codePointAt(title, i, &length);
        qsizetype hash = -1;
        // A hash counts at the very start or right after white space, so neither "a#b" nor "##a"
        // yields a tag.
        if (start && c == u'#')
            hash = i;
        else if (UnicodeClass::isSpace(c) && i + length < title.size() && title[i + length] == u'#')
            hash = i + length;
        if (hash < 0) {
            i += length;
            continue;
        }
        qsizetype end = hash + 1;
        while (end < title.size()) {
            qsizetype n = 1;
            const char32_t w = UnicodeClass::codePointAt(title, end, &n);
            if (!UnicodeClass::isWord(w) && w != u'/' && w != u'-')
                break;
            end += n;
        }
        if (end > hash + 1) {
            tags.append(title.mid(hash + 1, end - hash - 1));
            // Resumes on the character that ended the tag, not after it: in "#a #b" that space is
            // what introduces the second tag.
            i = end;
        } else {
            i = hash + 1;
        }
    }
    return tags.isEmpty() ? std::nullopt : std::optional<QStringList>(tags);
}

Board::Card cardOf(const QJsonObject &todo, const QString &columnID)
{
    Board::Card card;
    const auto text = textAt(todo, QStringLiteral("text"));
    const auto noteID = textAt(todo, QStringLiteral("noteID"));
    const auto session = textAt(todo, QStringLiteral("session"));
    // AgentViews' find splits this id at the first "|" and looks the to-do up by the rest, so it
    // must hold the record's full text, not the title with its mention removed. Further bars in
    // the text do no harm, as a note's id has none.
    card.id = noteID.value_or(QString()) + u'|' + text.value_or(QString());
    card.column = columnID;
    card.title = withoutLeadingMention(text.value_or(QString()));
    card.tags = tagsOf(card.title);
    const auto stateNote = textAt(todo, QStringLiteral("state_note"));
    // A blocked to-do shows the message left with its state; the others, and a blocked one without
    // a message, show the name of their note.
    if (textAt(todo, QStringLiteral("state")) == QLatin1String("blocked") && stateNote)
        card.subtitle = stateNote;
    else
        card.subtitle = lastComponent(textAt(todo, QStringLiteral("note")).value_or(QString()));
    card.note = noteID;
    if (const QJsonValue line = todo.value(QStringLiteral("line")); line.isDouble())
        card.line = line.toInteger();
    card.session = session;
    const auto assignee = textAt(todo, QStringLiteral("assignee"));
    // The agent of a live session takes the place of the written assignee, but only when the
    // record names the session too.
    const auto sessionAgent = session ? textAt(todo, QStringLiteral("sessionAgent")) : std::nullopt;
    card.assignee = sessionAgent ? sessionAgent : assignee;
    // An array without usable entries still sets an empty list; a record without the array leaves
    // card.agents unset. Entries lacking an agent name are skipped.
    if (const QJsonValue agents = todo.value(QStringLiteral("agents")); agents.isArray()) {
        QList<Board::AgentRef> refs;
        for (const QJsonValue &entry : agents.toArray()) {
            const QJsonObject o = entry.toObject();
            const auto agent = textAt(o, QStringLiteral("agent"));
            if (!agent)
                continue;
            refs.append({*agent, textAt(o, QStringLiteral("session")), textAt(o, QStringLiteral("what"))});
        }
        card.agents = refs;
    }
    QStringList meta;
    // When and due matter only while the to-do is open; the repeat rule below stays on ticked
    // cards as well.
    if (!isDone(todo)) {
        if (const auto when = textAt(todo, QStringLiteral("when")))
            meta.append(*when == QLatin1String("today") ? QStringLiteral("Today") : *when);
        if (const auto due = textAt(todo, QStringLiteral("due")))
            meta.append(QStringLiteral("due ") + *due);
    }
    if (const auto repeats = textAt(todo, QStringLiteral("repeats")))
        meta.append(QStringLiteral("\u21BB ") + *repeats);
    card.meta = meta;
    if (const QJsonValue done = todo.value(QStringLiteral("done")); done.isBool())
        card.done = done.toBool();
    return card;
}

// ---- Grouping ----

Board grouped(const QList<QJsonObject> &todos, const QString &groupBy)
{
    // The to-dos arrive sorted and cut, so columns made from them cover only the cards shown.
    // card.column refers to a column's id: a branch that changes how it forms the ids must change
    // its cards alike.
    Board board;
    const auto note = [](const QJsonObject &t) {
        return textAt(t, QStringLiteral("note")).value_or(QString());
    };
    if (groupBy == QLatin1String("assignee")) {
        // Names are lower-cased here and again for the cards, so "@Bob" and "@bob" share one
        // column.
        QStringList names;
        for (const QJsonObject &t : todos) {
            if (const auto a = textAt(t, QStringLiteral("assignee")))
                names.append(TextCase::lower(*a));
        }
        for (const QString &name : sortedDistinct(names))
            board.columns.append(
                column(name, u'@' + name, QStringLiteral("person.crop.circle"), QStringLiteral("accent"), false));
        // Added after the sorted names, so it stays last, and present even when no card falls into
        // it.
        board.columns.append(column(QStringLiteral("~"), QStringLiteral("Unassigned"), QStringLiteral("circle.dashed"),
                                    QStringLiteral("gray"), false));
        for (const QJsonObject &t : todos) {
            const auto a = textAt(t, QStringLiteral("assignee"));
            board.cards.append(cardOf(t, a ? TextCase::lower(*a) : QStringLiteral("~")));
        }
    } else if (groupBy == QLatin1String("session")) {
        // To-dos without a session are left off this board. Columns stand in the order their
        // sessions first appear among the sorted to-dos.
        QStringList seen;
        for (const QJsonObject &t : todos) {
            if (!t.contains(QStringLiteral("session")))
                continue;
            const auto session = textAt(t, QStringLiteral("session"));
            if (session && !seen.contains(*session)) {
                seen.append(*session);
                Board::Column c = column(*session, *session, std::nullopt, QStringLiteral("accent"), false);
                c.agent = textAt(t, QStringLiteral("sessionAgent")).value_or(QString());
                board.columns.append(c);
            }
            board.cards.append(cardOf(t, session.value_or(QStringLiteral("~"))));
        }
    } else if (groupBy == QLatin1String("section")) {
        // Headings keep the order of their first card rather than the alphabet. To-dos under no
        // heading share the empty id, whose column is marked as not accepting cards because there
        // is no heading to move a to-do to.
        QStringList seen;
        for (const QJsonObject &t : todos) {
            const QString section = textAt(t, QStringLiteral("section")).value_or(QString());
            if (!seen.contains(section)) {
                seen.append(section);
                board.columns.append(column(section, section.isEmpty() ? QStringLiteral("No section") : section,
                                            QStringLiteral("number"), QStringLiteral("accent"), !section.isEmpty()));
            }
            board.cards.append(cardOf(t, section));
        }
    } else if (groupBy == QLatin1String("note")) {
        // Grouped by name alone: notes of the same name in different folders share a column.
        QStringList names;
        for (const QJsonObject &t : todos)
            names.append(lastComponent(note(t)));
        for (const QString &name : sortedDistinct(names))
            board.columns.append(column(name, name, QStringLiteral("doc.text"), QStringLiteral("accent"), false));
        for (const QJsonObject &t : todos)
            board.cards.append(cardOf(t, lastComponent(note(t))));
    } else if (groupBy == QLatin1String("folder")) {
        // The id is the whole folder path and the title only its last part, so "Work/Launch" and
        // "Home/Launch" are two columns, both titled "Launch".
        QStringList folders;
        for (const QJsonObject &t : todos)
            folders.append(removingLastComponent(note(t)));
        for (const QString &folder : sortedDistinct(folders))
            board.columns.append(column(folder, folder.isEmpty() ? QStringLiteral("Top") : lastComponent(folder),
                                        QStringLiteral("folder"), QStringLiteral("accent"), false));
        for (const QJsonObject &t : todos)
            board.cards.append(cardOf(t, removingLastComponent(note(t))));
    } else {
        // Also the fallback for a grouping none of the branches above knows. All four columns are
        // there even when empty, so cards can be dragged into them.
        board.columns = stateColumns();
        for (const QJsonObject &t : todos)
            board.cards.append(cardOf(t, stateKey(t)));
    }
    return board;
}

} // namespace

Result<PluginUI::Board> AgentViews::board(const ViewSpec &view)
{
    // A page has no query of its own; its blocks bring theirs, which can go to the other overload
    // directly.
    if (!view.source)
        return Result<PluginUI::Board>::failure(QStringLiteral("A page isn\u2019t a board."));
    return board(view.source->todos, view.groupBy);
}

Result<PluginUI::Board> AgentViews::board(const ViewSpec::TodoQuery &query, const QString &groupBy)
{
    // The request an agent would send, read by the method that answers it: every to-do, the done
    // ones on a state board unless the query says, each to-do's heading on a section board.
    QJsonObject params{{QStringLiteral("every"), true},
                       {QStringLiteral("done"), query.includeDone.value_or(groupBy == QLatin1String("state"))}};
    if (query.folder)
        params.insert(QStringLiteral("folder"), *query.folder);
    if (query.note)
        params.insert(QStringLiteral("note"), *query.note);
    if (groupBy == QLatin1String("section"))
        params.insert(QStringLiteral("sections"), true);
    // Folder and note narrow the request itself; tag, assignee and text are judged here on each
    // to-do it lists.
    const Filters filters = filtersOf(query);

    // The to-dos the method lists, in its answer's order, as far as the query's filters keep
    // them; then open before ticked, the notes changed last first (by the key of their
    // "noteModified" text), equal ones in that order; cut to a board's cards. Only the cards'
    // records are made.
    struct Candidate
    {
        AgentRecords::EveryTodo todo;
        bool done;
        qint64 modifiedMs;
        ModifiedKey key;
    };
    std::vector<Candidate> kept;
    // Starting from the opposite extremes lets the first kept note set both ends of the span.
    qint64 earliest = std::numeric_limits<qint64>::max(), latest = std::numeric_limits<qint64>::min();
    const Note *lastNote = nullptr;
    qint64 lastMs = 0;
    const std::optional<QString> failed = AgentRecords::forEveryTodo(params, [&](const AgentRecords::EveryTodo &t) {
        if (!filters.keeps(t.note(), t.task()))
            return;
        // Notes are told apart by address, so the time of change is read once for a run of to-dos
        // from the same note.
        if (&t.note() != lastNote) {
            lastNote = &t.note();
            lastMs = lastNote->modified().toMSecsSinceEpoch();
            earliest = std::min(earliest, lastMs);
            latest = std::max(latest, lastMs);
        }
        // The key stays blank for now: the zone's offsets are read for the whole span, which is
        // known only after the last to-do.
        kept.push_back({t, t.task().done, lastMs, {}});
    });
    if (failed)
        return Result<PluginUI::Board>::failure(*failed);
    // An empty list has no front(), and the span would still hold its starting extremes.
    if (!kept.empty()) {
        const ZoneOffsets offsets(Clock::timeZone(), earliest, latest);
        qint64 ms = kept.front().modifiedMs;
        ModifiedKey key = keyOf(ms, offsets.at(ms));
        for (Candidate &c : kept) {
            // Neighbours with the same time reuse the last key instead of looking the offset up
            // again.
            if (c.modifiedMs != ms) {
                ms = c.modifiedMs;
                key = keyOf(ms, offsets.at(ms));
            }
            c.key = key;
        }
    }
    // Only the first cards are wanted: the stable order (ties by place in the answer), but sorted
    // only as far as the cut.
    std::vector<qsizetype> order(kept.size());
    // Positions are sorted rather than the candidates, which keeps the swaps cheap and remembers
    // each one's place in the answer.
    std::iota(order.begin(), order.end(), 0);
    const auto before = [&](qsizetype a, qsizetype b) {
        const Candidate &x = kept[size_t(a)], &y = kept[size_t(b)];
        if (x.done != y.done)
            return !x.done;
        // The arguments are turned round so that the later change comes first. When neither key is
        // less, the two are equal and the place decides.
        if (y.key < x.key || x.key < y.key)
            return y.key < x.key;
        // partial_sort doesn't keep equal elements in order by itself, and the to-dos of one note
        // all tie on time; comparing places keeps them as the note lists them.
        return a < b;
    };
    // With fewer to-dos than maxCards this is their number, so the sort and the loop below stay
    // within the list.
    const size_t cards = std::min(order.size(), size_t(maxCards));
    std::partial_sort(order.begin(), order.begin() + qsizetype(cards), order.end(), before);

    QList<QJsonObject> todos;
    todos.reserve(qsizetype(cards));
    for (size_t i = 0; i < cards; ++i)
        todos.append(kept[size_t(order[i])].todo.record());
    return grouped(todos, groupBy);
}
