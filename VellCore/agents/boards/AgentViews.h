#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

#include "agents/boards/PageContent.h"
#include "formats/PluginUI.h"
#include "formats/ViewSpec.h"
#include "platform/Result.h"
#include "store/NoteStore.h"

class QUndoStack;

// Agent views: boards, lists, summaries and pages that coding agents describe as JSON. Their
// store (one file per view in the open library's views folder), the validator and the live check
// a view passes before it is saved, the catalogue that teaches agents the format, the short
// descriptions agents see of stored views, and boards built from to-do queries.
//
// Every view that comes from outside an agent method (a view file, a view from another device) is
// judged by the same validator as an agent's, and one that fails is never drawn. The list of view
// files is read in the background and kept; reading one view, and the library, is done afresh.
// Main thread only, as the note store and the agent API are. A failure that answers an agent is
// one sentence, a `Result` failure.
namespace AgentViews {

// ---- The gate ----

// The most bytes a view's JSON may take, as the store writes it, as a file or as a text from
// another device. Far above what a view within the validator's limits takes; a larger text is
// refused, a larger file left unread.
constexpr qint64 maxBytes = 4'000'000;

// A view as it was stored or received: what its text holds when it passes the gate; else, with
// the sentence saying why not, only what names and lists it (no source, no blocks), so that
// nothing can draw it.
struct Stored
{
    ViewSpec view;
    std::optional<QString> problem;
    // Whether the text is a view at all (it decodes): one the validator refuses still is.
    bool decoded = false;
};

// The gate for a view's JSON text: its size, the decoder, then the validator of the agent
// methods with the view's own id and maker. `id` is the one its file or row names.
Stored judge(const QString &id, const QByteArray &text);
// The validator on a view already decoded, as if an agent had sent it: its first problem or none.
std::optional<QString> check(const ViewSpec &view);
Stored judge(const QString &id, const ViewSpec &decoded);
// The view's text as the store writes it: sorted keys, indented.
QByteArray fileText(const ViewSpec &view);
// The validator's sentence for a view larger than maxBytes as the store writes it.
QString tooLargeSentence();
// A page a plug-in registers, judged by the rule of views that applies to it, its title. One that
// fails keeps a title lists can show and is never loaded: its problem is shown where it would be
// drawn. Safe on any thread.
void admitPage(const QString &plugin, PluginUI::Page &page);
std::optional<QString> pageProblem(const QString &plugin, const QString &page);

// ---- Store ----

// The views folder of the open library: "<folder>/.vell/views" for a folder of Markdown files,
// "Views" in the application's own folder for the built-in and the synced library.
QString folderURL();
QString folderFor(const NoteStore::Library &library);
// Whether a text may name a view file: a name directly inside the views folder, never a hidden one
// and nothing a path could read as a step up.
bool isValidID(const QString &id);
QString fileOf(const QString &id);
QString previousFileOf(const QString &id);

// The view files as last read: every one that could be read (a file too large to read
// included, under its id), by title in the file manager's order, with the gate's verdict. Never
// reads on the calling thread: the first call for a library, and every change of its views,
// reads them in the background, and `Notifier::listChanged` tells when what was read differs.
QList<Stored> listed();
std::optional<Stored> stored(const QString &id);
// The views of `listed` that pass the gate.
QList<ViewSpec> all();
// Reads the view file afresh, through the gate: none when it is missing or fails.
std::optional<ViewSpec> view(const QString &id);
// Asks for the view files to be read again.
void refresh();
// Whether the views of the open library were read since they last changed.
bool isCurrent();
bool isLoaded();
// Writes the view's file, its old content kept as the previous version.
Result<void> save(const ViewSpec &view);
// Removes the view and its previous version; never fails.
void deleteView(const QString &id);
// Adds (pin) or removes the target in the view's pins: "today" or a note's upper-case id.
Result<void> pin(const QString &id, const QString &target, bool pin);
Result<void> pin(const QString &id, const QUuid &note, bool pin);
// The listed views pinned to the target, those that fail the gate included.
QList<Stored> pinned(const QString &target);
QList<Stored> pinned(const QUuid &note);
bool hasPrevious(const QString &id);
// Puts the previous version back; nothing when there is none.
void revert(const QString &id);
// The symbol that stands for the view's kind.
QString icon(const ViewSpec &view);
inline const QString today = QStringLiteral("today");

// The raw texts of the view files as last read, and writing and removing views another device
// changed. A received text goes through the gate: one too large or not a view is not written,
// one the validator refuses is kept and listed with its problem. These post no change: the
// caller posts once after its batch.
QList<std::pair<QString, QString>> syncTexts();
void applySynced(const QString &id, const QString &text);
void removeSynced(const QString &id);

// "AgentViews.didChange": posted after every save, pin, delete and revert. `listChanged`: the
// view files read in the background differ from what was listed before.
class Notifier : public QObject
{
    Q_OBJECT
signals:
    void didChange();
    void listChanged();
};
Notifier &notifier();
void postDidChange();

// ---- Validation ----

// An agent's view object made into a view: decoded as views are, then its shape, words, counts
// and lengths judged, the first problem failing it with a sentence that names its place. `id` is
// the stored view's for an update; without one a new id is made from the title. The maker becomes
// `createdBy`.
Result<ViewSpec> validate(const QJsonObject &object, const std::optional<QString> &id,
                          const std::optional<ViewSpec::Maker> &maker);
// The view run against the library: every to-do query built as a board, every note reference
// resolved; the first failure's sentence, or none when the view works.
std::optional<QString> problem(const ViewSpec &view);

// ---- Catalogue and descriptions ----

// What agents read to learn the format: kinds, blocks, groupings, the query, limits and two
// complete examples. The same words and numbers the validator accepts.
QJsonObject catalog();
// The short form agents see of a stored view.
QJsonObject describe(const ViewSpec &view);

// ---- Boards ----

// The board of a board, list or summary view; a page isn't one.
Result<PluginUI::Board> board(const ViewSpec &view);
// The to-dos a query selects, as the agent API's "todos" lists every to-do, filtered, ordered
// (open first, most recently changed notes first), cut to `maxCards` and grouped into columns.
// Any word other than the groupings groups by state. A failure is the agent API's sentence.
Result<PluginUI::Board> board(const ViewSpec::TodoQuery &query, const QString &groupBy);

constexpr int maxCards = 300;

// ---- Pages ----

// The page a view of kind "page" draws: each block made into its part, reading the library afresh.
// Never fails: a block that can't be shown becomes a problem part.
PageContent content(const ViewSpec &view);
// What a note block shows of a note's text: the first lines of the section under a heading (or
// of the note after its front matter), and the index of the first of them.
struct Excerpt
{
    QString text;
    int line = 0;
};
Excerpt excerpt(const QString &text, const std::optional<QString> &section);
constexpr int excerptLines = 60;
constexpr int defaultTodoLimit = 50;
// The metrics of a page's metric blocks, made as content() makes them, without working out its
// other blocks: what a strip of pinned views shows of a page.
QList<PageContent::Metric> metrics(const ViewSpec &view);
// A diagram of more nodes and edges than this (more than a view may hold) is laid out in the
// background rather than while the page is made.
constexpr qsizetype layOutAtOnce = 120;
// Lays the diagram out on a worker thread and hands the plan to `done` on the main thread, unless
// `context` is gone by then.
void layOut(const PageContent::Diagram::Pending &diagram, QObject *context,
            std::function<void(const DiagramLayout &)> done);

// ---- Actions ----

// The user's own gestures on a view, carried out on the notes as they are now. Each answers a
// sentence when it can't act, else nothing; a note is either saved whole or left untouched. With
// an undo stack a change is one step named below; a failed save pushes none.
std::optional<QString> move(const PluginUI::Board::Card &card, const QString &column, const QString &groupBy,
                            QUndoStack *undo = nullptr);
std::optional<QString> toggle(const PluginUI::Board::Card &card, QUndoStack *undo = nullptr);
std::optional<QString> add(const QString &typed, const QString &note, const std::optional<QString> &under,
                           QUndoStack *undo = nullptr);
inline const QString moveStep = QStringLiteral("Move");
inline const QString tickStep = QStringLiteral("Tick Off");
inline const QString untickStep = QStringLiteral("Untick");
inline const QString addStep = QStringLiteral("Add To-Do");
// Tells the view's maker what the user asked for, as a "view_action" event.
void ask(const ViewSpec &view, const ViewSpec::Item &item);
std::optional<QUuid> noteToOpen(const QString &reference);

} // namespace AgentViews
