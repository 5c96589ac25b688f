/*
 * Turns the bar's state into rows by trying the modes in a fixed order: a note's actions, ">"
 * commands, "#" tags, the recent list for blank text, a reminder, and last the search. The first
 * mode that fits returns, so a reminder row stands alone and hides the search results. sections
 * may leave the notes marked as pending; addText later asks for the notes again with the same
 * state and swaps them in. Sections::items then flattens the groups into the one list that the
 * rows' positions count through.
 */
#include "commandbar/QuickOpenModel.h"

#include <QRegularExpression>
#include <algorithm>

#include "commandbar/NoteAction.h"
#include "notes/FileManagerOrder.h"
#include "notes/MarkdownGrammar.h"
#include "notes/ReminderPresets.h"
#include "notes/TaskMarkers.h"
#include "platform/Pattern.h"
#include "quicksearch/QuickSearch.h"
#include "search/FuzzyMatch.h"
#include "store/NoteStore.h"
#include "todos/WhenReader.h"

namespace QuickOpenModel {

namespace {

const std::function<QString(const BarCommand &)> bySearchText = [](const BarCommand &c) {
    return c.searchText();
};

QList<BarCommand> ranked(const QList<BarCommand> &rows, const QString &query, int limit)
{
    return FuzzyMatch::rank(rows, bySearchText, query, limit);
}

// Fills the fields a computed row has no use for: it isn't common, has no theme and carries no
// keywords.
BarCommand plainRow(const QString &title, const QString &symbol, const QString &shortcut, BarCommand::Action action)
{
    return BarCommand{title, symbol, shortcut, false, std::move(action), std::nullopt, QString()};
}

// Walks the tree depth first and takes each node's id before those of its children. The order
// doesn't last, as tagRows sorts the whole list afterwards.
void collectTags(const QList<TreeNode> &nodes, QStringList &out)
{
    for (const TreeNode &n : nodes) {
        out << n.id;
        collectTags(n.children, out);
    }
}

} // namespace

QString trimmed(const QString &text)
{
    return FuzzyMatch::trimmed(text);
}

// The form of these ids matters outside too: the view builds a "note:" id itself, with the same
// upper-case UUID without braces, to find a note's row again.
QString Sections::Item::id() const
{
    if (const QString *f = folder())
        return QStringLiteral("folder:") + *f;
    if (const Note *n = note())
        return QStringLiteral("note:") + n->id().toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("cmd:") + command()->title;
}

// The view builds its group headers and sizes in this same order, commands first or last around
// folders and notes. A change here without one there would put rows under the wrong header.
QList<Sections::Item> Sections::items() const
{
    QList<Item> out;
    out.reserve(folders.size() + notes.size() + commands.size());
    const auto addCommands = [&] {
        for (const BarCommand &c : commands)
            out << Item{c};
    };
    if (commandsFirst)
        addCommands();
    for (const QString &f : folders)
        out << Item{f};
    for (const Note &n : notes)
        out << Item{n};
    if (!commandsFirst)
        addCommands();
    return out;
}

QList<BarCommand> tagRows(const QString &query, NoteStore &store)
{
    QStringList paths;
    collectTags(store.tagTree(std::nullopt), paths);
    const QCollator &order = fileManagerOrder();
    std::stable_sort(paths.begin(), paths.end(),
                     [&](const QString &a, const QString &b) { return order.compare(a, b) < 0; });
    QList<BarCommand> rows;
    rows.reserve(paths.size());
    for (const QString &p : paths)
        rows << plainRow(QStringLiteral("#") + p, QStringLiteral("number"), QString(),
                         BarCommand::Command{QStringLiteral("tag:") + p});
    // The query is trimmed, loses its "#" and is trimmed again, so "# wo" gives "wo" and is ranked
    // as "#wo" against titles such as "#work". A lone "#" leaves nothing and lists the tags in
    // sorted order, up to tagRowsAll.
    const QString rest = trimmed(trimmed(query).mid(1));
    if (!rest.isEmpty()) {
        const std::function<QString(const BarCommand &)> byTitle = [](const BarCommand &c) {
            return c.title;
        };
        return FuzzyMatch::rank(rows, byTitle, QStringLiteral("#") + rest, tagRowsFiltered);
    }
    if (rows.size() > tagRowsAll)
        rows.resize(tagRowsAll);
    return rows;
}

// At least one blank must follow the opening words, and the text is trimmed first: "remind me to
// call Anna" gives "call Anna", while "reminder" alone gives none.
std::optional<QString> reminderRest(const QString &query)
{
    static const QRegularExpression start = compilePattern(QStringLiteral("^(remind( me)?( to)?|reminder)\\s+"),
                                                           QRegularExpression::CaseInsensitiveOption);
    const QString t = trimmed(query);
    const QRegularExpressionMatch m = start.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    return trimmed(t.mid(m.capturedEnd()));
}

std::optional<BarCommand> reminderRow(const QString &query, const WhenReader &reader, const QDateTime &now)
{
    const std::optional<QString> rest = reminderRest(query);
    if (!rest)
        return std::nullopt;
    // The reader may put other words in place of the typed ones. The row tells the two apart by
    // its symbol: the bell when the input is what was typed, the sparkles when it differs.
    const QString input = reader.effectiveInput(*rest);
    const std::optional<TaskMarkers::QuickReminder> answer = TaskMarkers::quickReminder(input, now);
    if (!answer)
        return std::nullopt;
    static const QRegularExpression marker = MarkdownGrammar::compiled(MarkdownGrammar::remindMarker);
    // The marker is cut from the title only; the text that gets written keeps it.
    QString shown = answer->text;
    shown.remove(marker);
    const QString text = answer->text;
    // While the reader is still asked about these words, the row shows "…" where the time would
    // stand.
    const bool reading = reader.asking().contains(*rest);
    return plainRow(QStringLiteral("Remind me: ") + shown,
                    input == *rest ? QStringLiteral("bell.badge") : QStringLiteral("sparkles"),
                    reading ? QStringLiteral("…") : ReminderPresets::label(answer->at),
                    BarCommand::Write{[text](const BarContext &c) -> std::optional<QString> {
                        if (c.store && c.store->appendTask(text, c.store->inboxNote(std::nullopt)))
                            return std::nullopt;
                        return QStringLiteral("The reminder couldn\u2019t be added: the Inbox note is locked or "
                                              "can\u2019t be read.");
                    }});
}

Sections sections(const State &state, NoteStore &store, const WhenReader &reader, const QDateTime &now)
{
    Sections out;
    const QString &query = state.query;
    const QString t = trimmed(query);

    // These rows carry an empty Run, so performing them does nothing by itself; the view finds the
    // action again by its title. The limit is the number of rows, so ranking only drops what
    // doesn't match.
    if (state.actionsFor) {
        QList<BarCommand> rows;
        for (const NoteAction &a : NoteAction::all(*state.actionsFor, store))
            rows << plainRow(a.title, a.symbol, a.shortcut, BarCommand::Run{});
        out.commands = t.isEmpty() ? rows : ranked(rows, t, int(rows.size()));
        out.commandsFirst = true;
        return out;
    }
    // The mode characters are looked for in the untrimmed text: with a blank before it, ">" is an
    // ordinary search.
    if (query.startsWith(u'>')) {
        const QList<BarCommand> all = BarCommand::all(store);
        out.commands = ranked(all, query.mid(1), int(all.size()));
        return out;
    }
    if (query.startsWith(u'#')) {
        out.commands = tagRows(query, store);
        out.commandsFirst = true;
        return out;
    }

    if (t.isEmpty()) {
        // Only the newest few are wanted: a partial sort keeps opening the bar cheap in a large
        // library; ties keep the store's order.
        const QList<Note> &all = store.notes();
        QList<qsizetype> live;
        live.reserve(all.size());
        for (qsizetype i = 0; i < all.size(); ++i)
            if (!all[i].trashed())
                live << i;
        // partial_sort needs a middle inside the range, so the count is held to the live notes
        // when there are fewer than recentNotes.
        const qsizetype keep = std::min<qsizetype>(recentNotes, live.size());
        std::partial_sort(live.begin(), live.begin() + keep, live.end(), [&](qsizetype a, qsizetype b) {
            const QDateTime &ma = all[a].modified(), &mb = all[b].modified();
            return ma != mb ? ma > mb : a < b;
        });
        QList<Note> recent;
        for (qsizetype i = 0; i < keep; ++i)
            recent << all[live[i]];
        // The current note leads the list even when it isn't among the newest. If it was one of
        // five, four remain and it makes five again; if it wasn't, the list grows to six and the
        // oldest goes.
        if (state.current)
            if (const auto current = store.note(*state.current); current && !current->trashed()) {
                recent.removeIf([&](const Note &n) { return n.id() == current->id(); });
                recent.prepend(*current);
                if (recent.size() > recentNotes)
                    recent.removeLast();
            }
        out.notes = recent;
        for (const BarCommand &c : BarCommand::all(store))
            if (c.common)
                out.commands << c;
        return out;
    }

    if (auto row = reminderRow(query, reader, now)) {
        out.commands << *row;
        out.commandsFirst = true;
        return out;
    }

    QuickSearch::NoteResults found
        = QuickSearch::notes(t, store, titleNotes, totalNotes, state.textLater, state.memory);
    out.notes = std::move(found.notes);
    out.snippets = std::move(found.snippets);
    out.textPending = found.textPending;
    out.question = std::move(found.question);
    out.folders = QuickSearch::folders(t, store, folderRows);
    // Text that begins with "theme" gets the larger bound, 40 rows in place of 6, so that the
    // themes aren't cut off.
    const int limit = t.toLower().startsWith(QLatin1String("theme")) ? themeCommandRows : commandRows;
    const QList<BarCommand> commands = ranked(BarCommand::all(store), t, limit);
    QList<BarCommand> strong;
    for (const BarCommand &c : commands)
        if (FuzzyMatch::isStrongMatch(t, c.searchText()))
            strong << c;
    // One strong match is enough to move the commands above folders and notes, and then the weaker
    // ones are dropped. With no strong match the ranked commands all stay, below the notes.
    out.commandsFirst = !strong.isEmpty();
    out.commands = strong.isEmpty() ? commands : strong;
    return out;
}

// Asks the same question as sections did, so the answer has to be in `state.memory` before the
// call for the full-text notes to come back. The result may be pending again, with a new question,
// and the caller must look at textPending once more.
void addText(Sections &rows, const State &state, NoteStore &store)
{
    if (!rows.textPending)
        return;
    QuickSearch::NoteResults found
        = QuickSearch::notes(trimmed(state.query), store, titleNotes, totalNotes, state.textLater, state.memory);
    rows.notes = std::move(found.notes);
    rows.snippets = std::move(found.snippets);
    rows.textPending = found.textPending;
    rows.question = std::move(found.question);
}

QString noteDetail(const Note &note, const QHash<QUuid, QString> &snippets)
{
    if (const auto it = snippets.constFind(note.id()); it != snippets.constEnd())
        // An excerpt can span lines of the note; the row has room for one.
        return QString(*it).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!note.folderPath().isEmpty())
        return note.folderPath();
    if (!note.tags().isEmpty())
        return QStringLiteral("#") + note.tags().first();
    return QString();
}

} // namespace QuickOpenModel
