#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

#include "agents/PageContent.h"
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
// Nothing is kept in memory: every call works on the view files and the library as they are.
// Main thread only, as the note store and the agent API are. A failure that answers an agent is
// one sentence, a `Result` failure.
namespace AgentViews {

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

// Every readable view, by title in the file manager's order; unreadable files are left out.
QList<ViewSpec> all();
std::optional<ViewSpec> view(const QString &id);
// Writes the view's file, its old content kept as the previous version.
Result<void> save(const ViewSpec &view);
// Removes the view and its previous version; never fails.
void deleteView(const QString &id);
// Adds (pin) or removes the target in the view's pins: "today" or a note's upper-case id.
Result<void> pin(const QString &id, const QString &target, bool pin);
Result<void> pin(const QString &id, const QUuid &note, bool pin);
QList<ViewSpec> pinned(const QString &target);
QList<ViewSpec> pinned(const QUuid &note);
bool hasPrevious(const QString &id);
// Puts the previous version back; nothing when there is none.
void revert(const QString &id);
// The symbol that stands for the view's kind.
QString icon(const ViewSpec &view);
inline const QString today = QStringLiteral("today");

// The raw texts of the view files, and writing and removing views another device changed. These
// post no change: the caller posts once after its batch.
QList<std::pair<QString, QString>> syncTexts();
void applySynced(const QString &id, const QString &text);
void removeSynced(const QString &id);

// "AgentViews.didChange": posted after every save, pin, delete and revert.
class Notifier : public QObject
{
    Q_OBJECT
signals:
    void didChange();
};
Notifier &notifier();
void postDidChange();

// ---- Validation ----

// An agent's view object made into a view: its shape, words, counts and lengths checked, the
// first problem failing it with a sentence that names its place. `id` is the stored view's for
// an update; without one a new id is made from the title. The maker becomes `createdBy`.
Result<ViewSpec> validate(const QJsonObject &object, const std::optional<QString> &id,
                          const std::optional<ViewSpec::Maker> &maker);
// The view run against the library: every to-do query built as a board, every note reference
// resolved; the first failure's sentence, or none when the view works.
std::optional<QString> problem(const ViewSpec &view);

// The parts of the validator, each failing with the first problem it meets.
Result<QList<ViewSpec::Block>> parseBlocks(const QJsonValue &value);
Result<ViewSpec::Block> parseBlock(const QJsonObject &object, int index);
Result<ViewSpec::Item> parseItem(const QJsonObject &object, const QString &place, bool actions);
struct Diagram
{
    QList<ViewSpec::Node> nodes;
    QList<ViewSpec::Edge> edges;
    QString direction;
};
Result<Diagram> parseDiagram(const QJsonObject &block, const QString &place);
// `ids` gathers the node ids of one diagram.
Result<ViewSpec::Node> parseNode(const QJsonObject &object, const QString &place, QSet<QString> &ids);
Result<ViewSpec::Edge> parseEdge(const QJsonObject &object, const QString &place, const QSet<QString> &ids);
Result<ViewSpec::TodoQuery> parseQuery(const QJsonValue &value, const QString &place);
// A text field of at most `max` characters, absent when its key is.
Result<std::optional<QString>> optionalText(const QJsonObject &object, const QString &key, int max,
                                            const QString &place);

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
