/*
 * Turns one agent request into one reply envelope. First the request's connection, agent, chat and
 * session label are written into shared per-request state; only then is the context taken and the
 * method looked up and run. The reply comes back either as a JSON object or as compact text, and
 * on the text path to-do lists bypass the common switch and are written out directly. Failures
 * travel as results up to the envelope, where they become its "error". The next request overwrites
 * the shared state, so one request has to finish before another begins.
 */
#include "AgentAPI.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include "agentmethods/AgentMethods.h"
#include "agents/base/AgentEdits.h"
#include "agents/base/AgentIdentity.h"
#include "agents/base/AgentSessions.h"
#include "agents/boards/AgentViews.h"
#include "agents/log/AgentLog.h"
#include "store/NoteStore.h"

namespace {

// What goes wrong in the store during a request goes back to the agent in its reply: a dialog
// opened inside the request would keep the reply from its connection until someone closed it.
class HeldForRequest
{
public:
    // The member order matters: m_held has to exist before the address of its messages is handed
    // over. The destructor puts the outer target back while m_held is still alive, so nested holds
    // unwind in turn and no pointer to a dead list remains.
    explicit HeldForRequest(NoteStore &store) : m_held(store), m_outer(AgentAPI::holdMessages(&m_held.messages())) { }
    ~HeldForRequest() { AgentAPI::holdMessages(m_outer); }
    HeldForRequest(const HeldForRequest &) = delete;
    HeldForRequest &operator=(const HeldForRequest &) = delete;

private:
    NoteStore::HeldFailures m_held;
    const QStringList *m_outer;
};

AgentAPI::Context &provider()
{
    // Holds an empty function until setContext is called, so test it before calling it.
    static AgentAPI::Context p;
    return p;
}

std::optional<QString> stringAt(const QJsonObject &object, const QString &key)
{
    // A missing key and a value of another type both give nothing, while an empty string counts as
    // present; callers that mind test for it themselves.
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

template<class T>
Result<QJsonValue> asValue(Result<T> result)
{
    if (!result)
        return Result<QJsonValue>::failure(result.error());
    return QJsonValue(std::move(result).value());
}

} // namespace

const QStringList &AgentAPI::methods()
{
    return AgentMethods::listed();
}

void AgentAPI::setContext(Context p)
{
    provider() = std::move(p);
}

const AgentAPI::Context &AgentAPI::context()
{
    return provider();
}

std::optional<int> AgentAPI::requestConnection()
{
    return AgentContext::request().connection;
}

const QString &AgentAPI::requestAgent()
{
    return AgentContext::request().agent;
}

const std::optional<QString> &AgentAPI::requestSession()
{
    return AgentContext::request().session;
}

Result<QString> AgentAPI::requiredString(const QJsonObject &params, const QString &key)
{
    // A number or an empty string fails just like an absent key: {"note": 5} answers missing
    // "note".
    const QJsonValue v = params.value(key);
    if (!v.isString() || v.toString().isEmpty())
        return Result<QString>::failure(QStringLiteral("missing \"%1\"").arg(key));
    return v.toString();
}

QJsonObject AgentAPI::handle(const QJsonObject &object, std::optional<int> connection)
{
    const QString method = begin(object, connection);
    const AgentContext context = AgentContext::current();
    // The lambda limits the hold to the dispatch, so it has ended before the reply is put
    // together.
    const Result<QJsonValue> result = [&] {
        const HeldForRequest held(context.store);
        return dispatch(context, method, paramsOf(object));
    }();
    AgentSessions::requestChat().reset();
    if (!result)
        return {{QStringLiteral("error"), result.error()}};
    return {{QStringLiteral("result"), result.value()}};
}

QByteArray AgentAPI::handleText(const QJsonObject &object, std::optional<int> connection,
                                const std::optional<QByteArray> &id)
{
    const QByteArrayList pieces = handlePieces(object, connection, id);
    // A single piece is returned as it is, which spares the copy a join makes.
    return pieces.size() == 1 ? pieces.first() : pieces.join();
}

QByteArrayList AgentAPI::handlePieces(const QJsonObject &object, std::optional<int> connection,
                                      const std::optional<QByteArray> &id)
{
    // Puts the id right behind the opening brace: with id 7, {"result":1} becomes
    // {"id":7,"result":1}. An empty object is two bytes long and gets no comma, as nothing follows
    // the id. The id is inserted raw, so it must already be valid JSON text.
    const auto withID = [&](QByteArray reply) {
        if (!id)
            return reply;
        if (reply.size() > 2)
            return reply.insert(1, "\"id\":" + *id + ',');
        return "{\"id\":" + *id + '}';
    };
    const QString method = begin(object, connection);
    const AgentContext context = AgentContext::current();
    const HeldForRequest held(context.store);
    const AgentMethods::Method *found = AgentMethods::find(method);
    // An unknown name goes this way too, so that dispatch words the failure.
    if (!found || found->id != AgentMethods::Id::todos) {
        const Result<QJsonValue> result = dispatch(context, method, paramsOf(object));
        AgentSessions::requestChat().reset();
        const QJsonObject reply = result ? QJsonObject{{QStringLiteral("result"), result.value()}}
                                         : QJsonObject{{QStringLiteral("error"), result.error()}};
        return {withID(QJsonDocument(reply).toJson(QJsonDocument::Compact))};
    }
    // Written straight as text: the list of a large library is megabytes, and the id leads it.
    const Result<QByteArrayList> result = todosText(context, paramsOf(object));
    AgentSessions::requestChat().reset();
    if (!result)
        return {withID(
            QJsonDocument(QJsonObject{{QStringLiteral("error"), result.error()}}).toJson(QJsonDocument::Compact))};
    // The envelope is made of pieces around the list, such as {"id":7,"result": in front and a
    // closing brace behind. Appending the list's byte arrays shares their data instead of copying
    // it.
    QByteArrayList pieces{id ? "{\"id\":" + *id + ",\"result\":" : QByteArray("{\"result\":")};
    pieces += result.value();
    pieces += QByteArrayLiteral("}");
    return pieces;
}

QJsonObject AgentAPI::paramsOf(const QJsonObject &object)
{
    const QJsonValue value = object.value(QStringLiteral("params"));
    // Params of any other type count as empty, so a method then reports the key it misses.
    return value.isObject() ? value.toObject() : QJsonObject();
}

// The order counts here: the agent is set before the chat is registered under it, and the label is
// looked up last, when a newly registered chat can already be found.
QString AgentAPI::begin(const QJsonObject &object, std::optional<int> connection)
{
    const QString method = stringAt(object, QStringLiteral("method")).value_or(QString());
    AgentContext::Request &r = AgentContext::request();
    r.connection = connection;
    const auto agent = stringAt(object, QStringLiteral("agent"));
    r.agent = agent && !agent->isEmpty() ? AgentIdentity::canonical(*agent) : QStringLiteral("Terminal");

    const QJsonObject params = AgentAPI::paramsOf(object);

    // Cleared at the start as well as after the reply, so a request without a chat can't inherit
    // an earlier one.
    AgentSessions::requestChat().reset();
    if (connection) {
        const QJsonObject chat = object.value(QStringLiteral("chat")).toObject();
        const auto chatID = stringAt(chat, QStringLiteral("id"));
        if (chatID && !chatID->isEmpty()) {
            const QJsonValue pid = params.value(QStringLiteral("pid"));
            // JSON numbers are doubles, so only a whole one is taken as a pid: 4321 survives the
            // round trip through qint64, 4321.5 comes back as 4321 and is dropped.
            const std::optional<qint64> pidValue = pid.isDouble() && pid.toDouble() == double(qint64(pid.toDouble()))
                ? std::optional<qint64>(qint64(pid.toDouble()))
                : std::nullopt;
            if (const auto session = AgentSessions::registerChat(*connection, *chatID, r.agent,
                                                                 stringAt(chat, QStringLiteral("project")), pidValue))
                AgentSessions::requestChat() = AgentSessions::RequestChat{*connection, *session};
        }
    }
    // What a session says of itself doesn't count as its activity.
    using AgentMethods::Id;
    const AgentMethods::Method *found = AgentMethods::find(method);
    // A name the table doesn't hold still counts as activity.
    if (!found || (found->id != Id::presence && found->id != Id::hook && found->id != Id::hello))
        AgentSessions::touch(connection);

    // The connection's own session name wins, then "session" on the request, then "session" in its
    // params. An empty string on the request is present and keeps the params from being looked at.
    std::optional<QString> label;
    if (connection) {
        const auto session = AgentSessions::sessions().constFind(AgentSessions::sessionID(*connection));
        if (session != AgentSessions::sessions().cend())
            label = session->name;
    }
    if (!label) {
        auto session = stringAt(object, QStringLiteral("session"));
        if (!session)
            session = stringAt(params, QStringLiteral("session"));
        label = AgentSessions::sessionKey(session);
    }
    r.session = label;
    return method;
}

Result<QJsonValue> AgentAPI::dispatch(const AgentContext &context, const QString &method, const QJsonObject &params)
{
    const AgentMethods::Method *found = AgentMethods::find(method);
    if (!found)
        return Result<QJsonValue>::failure(
            QStringLiteral("unknown method \"%1\"; one of: %2").arg(method, methods().join(QStringLiteral(", "))));
    const auto &c = context;
    const auto &p = params;
    using AgentMethods::Id;
    // With no default label, a compiler that checks enum switches can point out a new id left
    // without a case.
    switch (found->id) {
    case Id::ping: return QJsonValue(ping(c));
    case Id::notes: return QJsonValue(listNotes(c, p));
    case Id::read: return asValue(readNote(c, p));
    case Id::todos: return asValue(listTodos(c, p));
    case Id::addTodo: return asValue(addTodo(c, p));
    case Id::completeTodo: return asValue(setTodoDone(c, p, true));
    case Id::reopenTodo: return asValue(setTodoDone(c, p, false));
    case Id::append: return asValue(appendText(c, p));
    case Id::replace: return asValue(replaceText(c, p));
    case Id::createNote: return asValue(createNote(c, p));
    case Id::current: return QJsonValue(currentNote(c));
    case Id::myTodos: return QJsonValue(myTodos(c, p));
    case Id::setTodoState: return asValue(setTodoState(c, p));
    case Id::hello: return asValue(hello(c, p));
    case Id::sessions: return QJsonValue(listSessions(c));
    case Id::todo: return asValue(todoDetail(c, p));
    case Id::events: return asValue(events(c, p));
    case Id::uiCatalog: return QJsonValue(AgentViews::catalog());
    case Id::listViews: return QJsonValue(listViews(c));
    case Id::createView: return asValue(saveView(c, p, false));
    case Id::updateView: return asValue(saveView(c, p, true));
    case Id::deleteView: return asValue(deleteView(c, p));
    case Id::pinView: return asValue(pinView(c, p, true));
    case Id::unpinView: return asValue(pinView(c, p, false));
    // Nothing is left to do here: begin has already registered the chat, if the request named one.
    case Id::presence: return QJsonValue(QJsonObject{{QStringLiteral("ok"), true}});
    case Id::hook: return QJsonValue(hook(c, p));
    case Id::showPostIt: return asValue(showPostIt(c, p));
    case Id::hidePostIt: return asValue(hidePostIt(c, p));
    }
    return Result<QJsonValue>::failure(QString()); // every method is answered above
}

QJsonObject AgentAPI::ping(const AgentContext &context)
{
    const QString version = QCoreApplication::applicationVersion();
    // An application that sets no version answers "?", so the key always holds some text.
    return {{QStringLiteral("app"), QStringLiteral("Tobu")},
            {QStringLiteral("version"), version.isEmpty() ? QStringLiteral("?") : version},
            {QStringLiteral("library"), context.store.library().name()},
            {QStringLiteral("notes"), visibleNoteRefs(context.store).size()}};
}

Result<QJsonObject> AgentAPI::readNote(const AgentContext &context, const QJsonObject &params)
{
    const Result<QString> reference = requiredString(params, QStringLiteral("note"));
    if (!reference)
        return Result<QJsonObject>::failure(reference.error());
    const Result<Note> note = resolveNote(reference.value());
    if (!note)
        return Result<QJsonObject>::failure(note.error());
    // Recorded once the note is found but before its text is read, so a failed read still counts
    // as a visit.
    AgentSessions::noteVisited(note->id(), context.connection, std::nullopt);
    const Result<QString> text = noteText(note.value());
    if (!text)
        return Result<QJsonObject>::failure(text.error());
    QJsonObject record = noteRecord(note.value());
    record.insert(QStringLiteral("text"), text.value());
    // Made from the very text in this reply, so the two belong together even if the note changes
    // afterwards.
    record.insert(QStringLiteral("version"), AgentEdits::version(text.value()));
    // The key is present only when something waits; its absence means there are no suggestions.
    if (const int waiting = AgentLog::pendingCount(note.value()); waiting > 0)
        record.insert(QStringLiteral("suggestions_waiting"), waiting);
    return record;
}
