// What agents read to write views (the catalogue), and what they see of stored views.
#include "agents/boards/AgentViews.h"

#include <QJsonArray>

#include "theme/SymbolSet.h"

namespace {

// The diagram limits, as the validator holds them.
constexpr int maxNodes = 40;
// Both numbers are put into the diagram block's text through arg(), so agents read them from here.
// A limit changed in the validator has to be changed here as well.
constexpr int maxEdges = 80;

// Builds a JSON object of plain strings from name and text pairs. QJsonObject keeps its keys
// sorted, so the order written below is for the reader of the code and not what agents receive; a
// name given twice would keep the last text.
QJsonObject texts(std::initializer_list<std::pair<const char *, QString>> pairs)
{
    QJsonObject o;
    for (const auto &[key, text] : pairs)
        o.insert(QLatin1String(key), text);
    return o;
}

} // namespace

// The answer is put together from parts built first: the texts for kinds, blocks, groupings,
// queries and limits, then two examples. Nothing here enforces them, so a change in what views
// accept or how boards behave must be carried into these texts by hand.
QJsonObject AgentViews::catalog()
{
    const QString optional = QStringLiteral("optional");
    const QJsonObject kinds = texts({
        {"board",
         QStringLiteral("Columns of cards, one card per to-do (drag between columns when grouped by state or "
                        "section).")},
        {"list", QStringLiteral("Grouped sections of to-dos with checkboxes the user can tick, like a checklist.")},
        {"summary",
         QStringLiteral("A tile per group with its count and first items: an overview (per milestone, per "
                        "session\u2026).")},
        {"page",
         QStringLiteral("A page of blocks, top to bottom (no source: each block has its own): a project "
                        "dashboard, a status report, a plan with live to-dos.")},
    });
    // Each name here is what a block sends as its "type", and the entries under it are the block's
    // fields with their meaning. The exception is "use" under the diagram, which is advice on when
    // to choose one.
    const QJsonObject blocks{
        {QStringLiteral("markdown"),
         texts({{"text",
                 QStringLiteral("Markdown: headings, paragraphs, bullets, quotes, code, **bold**, _italics_, "
                                "`code`, links. Static: update_view to change it.")}})},
        {QStringLiteral("metrics"),
         texts({{"title", optional},
                {"items",
                 QStringLiteral(
                     "1 to 8: { label, value } (text you keep up to date, e.g. \"\u20AC4.2k\"), or "
                     "live { label, count: <to-do query> } (open to-dos) or { label, progress: "
                     "<to-do query> } (done of all); optional tone and icon (one of icons, e.g. \"checklist\", "
                     "\"flag\")")}})},
        {QStringLiteral("todos"),
         texts({{"title", optional},
                {"source", QStringLiteral("a to-do query (as below)")},
                {"display", QStringLiteral("list (tickable, the default) or summary (tiles)")},
                {"groupBy", QStringLiteral("as below")},
                {"limit", QStringLiteral("most to show (default 50)")}})},
        {QStringLiteral("note"),
         texts({{"title", optional},
                {"note", QStringLiteral("a note (title, Folder/Title or id)")},
                {"section",
                 QStringLiteral("a heading in it (optional): shows that section, live; tapping opens the "
                                "note there")}})},
        {QStringLiteral("add"),
         texts({{"title", optional},
                {"note", QStringLiteral("where new to-dos go")},
                {"under", QStringLiteral("a heading in that note (optional)")},
                {"placeholder", optional}})},
        {QStringLiteral("diagram"),
         texts({{"title", optional},
                {"nodes",
                 QStringLiteral("1 to %1: { id, label (40), detail? (a line under it, 80), tone?, shape? (box, "
                                "round, pill, diamond), note? (a note it opens) }")
                     .arg(maxNodes)},
                {"edges", QStringLiteral("up to %1: { from, to, label? (30), dashed? }").arg(maxEdges)},
                {"direction", QStringLiteral("right (default) or down")},
                {"use",
                 QStringLiteral("flows, plans, architectures, dependencies: Tobu lays it out and draws it "
                                "natively; send ids and connections, not positions")}})},
        {QStringLiteral("actions"),
         texts({{"title", optional},
                {"items",
                 QStringLiteral(
                     "1 to 8 buttons: { label, action, icon? (one of icons), tone? } with action note.open { note "
                     "}, view.open { view: a view's id }, or agent.ask { message }: tells you "
                     "(wait_for_events, type view_action, with mine) so you can act on it")}})},
    };
    // The names are the ones the board code compares with, where anything unknown is laid out by
    // state. Dragging is promised only for state and section because AgentViews::move returns
    // without a change for every other grouping.
    const QJsonObject groupBy = texts({
        {"state", QStringLiteral("Todo, Working, Needs You, Done (the user can drag cards between them)")},
        {"section",
         QStringLiteral("a column per heading the to-dos are under (dragging moves the to-do to that "
                        "heading in its note); best with one note")},
        {"session",
         QStringLiteral("a column per live agent session (each agent at work in the notes) with the to-dos "
                        "it's working on; good with includeDone false")},
        {"assignee", QStringLiteral("a column per @name, plus Unassigned")},
        {"note", QStringLiteral("a column per note")},
        {"folder", QStringLiteral("a column per folder")},
    });
    // These texts describe what the board code does with a query. The assignee filter also keeps
    // to-dos an agent of that name is at work on, and includeDone, when left out, is true for the
    // state grouping and false for the others.
    const QJsonObject query = texts({
        {"folder", QStringLiteral("a folder and its subfolders (its full path or how it ends)")},
        {"note", QStringLiteral("one note (its title, Folder/Title or id)")},
        {"tag", QStringLiteral("to-dos with #tag in their text")},
        {"assignee", QStringLiteral("to-dos assigned to @name, or that this agent's session is working on")},
        {"text", QStringLiteral("to-dos containing this text")},
        {"includeDone", QStringLiteral("show ticked ones (default: yes when grouped by state)")},
    });
    // Numbers stand for counts and texts carry their unit. Only "cards" comes from the constant
    // that cuts a board; the others are written out, and the 8 items are repeated in the metrics
    // and actions texts above, so they have to be changed together.
    const QJsonObject limits{
        {QStringLiteral("title"), QStringLiteral("at most 60 characters")},
        {QStringLiteral("cards"), maxCards},
        {QStringLiteral("blocks"), 50},
        {QStringLiteral("markdown"), QStringLiteral("4000 characters")},
        {QStringLiteral("items"), 8},
        {QStringLiteral("label"), QStringLiteral("40 characters")},
        {QStringLiteral("metric value"), QStringLiteral("24 characters")},
        {QStringLiteral("description"), QStringLiteral("300 characters")},
    };
    const QJsonObject launch{{QStringLiteral("folder"), QStringLiteral("Work/Launch")}};
    // A small complete board: one grouping and a query of two filters, both of which a to-do must
    // pass. The schema and version come from ViewSpec, so the sample follows them when they
    // change. It sets no includeDone, so being grouped by state it shows ticked to-dos too.
    const QJsonObject example{
        {QStringLiteral("schema"), ViewSpec::schemaName},
        {QStringLiteral("apiVersion"), ViewSpec::currentApiVersion},
        {QStringLiteral("title"), QStringLiteral("Launch")},
        {QStringLiteral("kind"), QStringLiteral("board")},
        {QStringLiteral("groupBy"), QStringLiteral("state")},
        {QStringLiteral("source"),
         QJsonObject{{QStringLiteral("todos"),
                      QJsonObject{{QStringLiteral("folder"), QStringLiteral("Work/Launch")},
                                  {QStringLiteral("tag"), QStringLiteral("launch")}}}}},
    };
    const QJsonArray pageBlocks{
        QJsonObject{
            {QStringLiteral("type"), QStringLiteral("markdown")},
            {QStringLiteral("text"), QStringLiteral("## This week\nVenue is **booked**; invites go out Friday.")}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("metrics")},
                    {QStringLiteral("items"),
                     QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Open")},
                                            {QStringLiteral("count"), launch},
                                            {QStringLiteral("icon"), QStringLiteral("checklist")}},
                                QJsonObject{{QStringLiteral("label"), QStringLiteral("Progress")},
                                            {QStringLiteral("progress"), launch},
                                            {QStringLiteral("icon"), QStringLiteral("checkmark.circle")},
                                            {QStringLiteral("tone"), QStringLiteral("success")}},
                                QJsonObject{{QStringLiteral("label"), QStringLiteral("Budget left")},
                                            {QStringLiteral("value"), QStringLiteral("\u20AC4.2k")},
                                            {QStringLiteral("tone"), QStringLiteral("warning")}}}}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("todos")},
                    {QStringLiteral("title"), QStringLiteral("Needs you")},
                    {QStringLiteral("source"), launch},
                    {QStringLiteral("groupBy"), QStringLiteral("state")},
                    {QStringLiteral("limit"), 8}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("note")},
                    {QStringLiteral("note"), QStringLiteral("Launch plan")},
                    {QStringLiteral("section"), QStringLiteral("Risks")}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("add")},
                    {QStringLiteral("note"), QStringLiteral("Launch plan")},
                    {QStringLiteral("under"), QStringLiteral("Next")}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("actions")},
                    {QStringLiteral("items"),
                     QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Draft the invite")},
                                            {QStringLiteral("action"), QStringLiteral("agent.ask")},
                                            {QStringLiteral("message"), QStringLiteral("Draft the launch invite")}},
                                QJsonObject{{QStringLiteral("label"), QStringLiteral("Open the plan")},
                                            {QStringLiteral("action"), QStringLiteral("note.open")},
                                            {QStringLiteral("icon"), QStringLiteral("doc.text")},
                                            {QStringLiteral("note"), QStringLiteral("Launch plan")}}}}},
    };
    // Unlike the board example it has neither a source nor a groupBy at the top: in a page both
    // belong to the single blocks.
    const QJsonObject pageExample{
        {QStringLiteral("schema"), ViewSpec::schemaName},
        {QStringLiteral("apiVersion"), ViewSpec::currentApiVersion},
        {QStringLiteral("title"), QStringLiteral("Launch status")},
        {QStringLiteral("kind"), QStringLiteral("page")},
        {QStringLiteral("blocks"), pageBlocks},
    };
    return {
        {QStringLiteral("schema"), ViewSpec::schemaName},
        {QStringLiteral("apiVersion"), ViewSpec::currentApiVersion},
        {QStringLiteral("apiVersions"),
         QStringLiteral("Send apiVersion with your view; each dated version keeps "
                        "working for at least 12 months after a newer one.")},
        {QStringLiteral("kinds"), kinds},
        {QStringLiteral("blocks"), blocks},
        {QStringLiteral("groupBy"), groupBy},
        {QStringLiteral("source"), QJsonObject{{QStringLiteral("todos"), query}}},
        {QStringLiteral("limits"), limits},
        // The names the window draws: any other icon would leave its place blank.
        {QStringLiteral("icons"), QJsonArray::fromStringList(SymbolSet::names())},
        {QStringLiteral("design"),
         QStringLiteral("Tobu draws views with its own design system (spacing, type, surfaces) and the user's theme. "
                        "Tones are semantic: accent, neutral, success, warning, danger, info; there are no colours, "
                        "fonts or sizes to set.")},
        {QStringLiteral("example"), example},
        {QStringLiteral("pageExample"), pageExample},
        {QStringLiteral("notes"),
         QStringLiteral("Views are data, not code: describe what to show, Tobu draws it in its own style. They're "
                        "saved in the user's library and listed in the sidebar's Views; the user can revert or delete "
                        "them.")},
    };
}

// What an agent gets to see of a stored view. The id, title and kind are always there; the other
// entries appear only when the view has them, so a reader must expect any of them to be missing.
QJsonObject AgentViews::describe(const ViewSpec &view)
{
    QJsonObject out{
        {QStringLiteral("id"), view.id}, {QStringLiteral("title"), view.title}, {QStringLiteral("kind"), view.kind}};
    // The grouping is reported only along with a source, since without one there are no to-dos of
    // the view's own to group.
    if (view.source) {
        out.insert(QStringLiteral("source"), view.source->toJson());
        out.insert(QStringLiteral("groupBy"), view.groupBy);
    }
    // Tested apart from the source and not as its opposite, so the answer follows what the view
    // holds rather than its kind. A view with an empty list of blocks still reports an empty
    // array.
    if (view.blocks) {
        QJsonArray blocks;
        for (const ViewSpec::Block &block : *view.blocks)
            blocks.append(block.toJson());
        out.insert(QStringLiteral("blocks"), blocks);
    }
    if (view.createdBy) {
        const ViewSpec::Maker &maker = *view.createdBy;
        // Agent and session are joined into one text for reading, such as "claude (abc)"; without
        // a session it is the agent's name alone.
        out.insert(QStringLiteral("createdBy"),
                   maker.session ? maker.agent + QStringLiteral(" (") + *maker.session + u')' : maker.agent);
    }
    return out;
}
