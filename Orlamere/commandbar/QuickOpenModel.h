#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

#include "commandbar/BarCommand.h"
#include "notes/Note.h"
#include "quicksearch/QuickSearch.h"

class NoteStore;
class WhenReader;

// The rows of the command bar, computed from scratch from what is typed: the mode the text
// selects (a note's actions, ">" commands, "#" tags, or search), the groups of folders, notes and
// commands with their bounds, and the row that turns "remind me …" into a to-do. Holds no state;
// main thread only.
namespace QuickOpenModel {

struct Sections
{
    QStringList folders;
    QList<Note> notes;
    QList<BarCommand> commands;
    QHash<QUuid, QString> snippets;
    bool commandsFirst = false;
    // The notes found by full text are still to come (see `State::textLater`), from this question.
    bool textPending = false;
    std::shared_ptr<const QuickSearch::TextQuestion> question;

    struct Item
    {
        std::variant<QString, Note, BarCommand> row; // folder path, note, command
        // "folder:" + path, "note:" + upper-case id, "cmd:" + title.
        QString id() const;
        const QString *folder() const { return std::get_if<QString>(&row); }
        const Note *note() const { return std::get_if<Note>(&row); }
        const BarCommand *command() const { return std::get_if<BarCommand>(&row); }
    };
    // The flat row list: commands first or last, each group in its order.
    QList<Item> items() const;
    bool isEmpty() const { return folders.isEmpty() && notes.isEmpty() && commands.isEmpty(); }
};

struct State
{
    QString query;
    std::optional<Note> actionsFor;
    std::optional<QUuid> current;
    // A text the index has not ranked yet gives the notes found by name alone, marked pending,
    // instead of waiting for the index.
    bool textLater = false;
    // What the bar keeps between keystrokes (its names, its latest full-text answer), if any.
    QuickSearch::Memory *memory = nullptr;
};

// Bounds of the groups: every source is limited, so the rows are cheap at typing speed.
constexpr int recentNotes = 5;
constexpr int titleNotes = 6;
constexpr int totalNotes = 9;
constexpr int folderRows = 4;
constexpr int commandRows = 6;
constexpr int themeCommandRows = 40;
constexpr int tagRowsFiltered = 50;
constexpr int tagRowsAll = 200;

Sections sections(const State &state, NoteStore &store, const WhenReader &reader, const QDateTime &now);
// The rows of a search once its full-text rows are in: the notes again, the rest as they were.
void addText(Sections &rows, const State &state, NoteStore &store);
QList<BarCommand> tagRows(const QString &query, NoteStore &store);
std::optional<BarCommand> reminderRow(const QString &query, const WhenReader &reader, const QDateTime &now);
// The words after "remind me (to)" / "reminder", when the text starts so; none otherwise.
std::optional<QString> reminderRest(const QString &query);
// Blanks and tabs removed from both ends.
QString trimmed(const QString &text);
// A note row's second text, on one line: its excerpt when the search found one, else its folder,
// else its first tag, else nothing.
QString noteDetail(const Note &note, const QHash<QUuid, QString> &snippets);

} // namespace QuickOpenModel
