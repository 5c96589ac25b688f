/*
 * Answers agent requests: a JSON object with a method and its params goes in, an object with a
 * result or an error comes out. handle() and handlePieces() first call begin(), which records the
 * connection, agent and session in one shared RequestContext, and then run the method while a
 * HeldForRequest collects store failures. Methods read that context through the request accessors,
 * so begin() has to come first. The context is a plain static without a lock, so requests must not
 * run on two threads at once.
 */
#include "AgentAPI.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include "agents/AgentEdits.h"
#include "agents/AgentIdentity.h"
#include "agents/AgentLog.h"
#include "agents/AgentSessions.h"
#include "agents/AgentStore.h"
#include "agents/AgentViews.h"
#include "store/NoteStore.h"

namespace {

// Describes the request being answered. Connection, agent and session stay until the next begin()
// overwrites them; failures is borrowed from a HeldForRequest and set only during its lifetime.
struct RequestContext
{
    std::optional<int> connection;
    QString agent = QStringLiteral("Terminal");
    std::optional<QString> session;
    const NoteStore::HeldFailures *failures = nullptr;
};

RequestContext &request()
{
    static RequestContext r;
    return r;
}

// What goes wrong in the store during a request goes back to the agent in its reply: a dialog
// opened inside the request would keep the reply from its connection until someone closed it.
class HeldForRequest
{
public:
    // Keeps the previous collector in m_outer, so a request answered inside another one hands back
    // the outer collector when it ends instead of clearing it.
    HeldForRequest() : m_outer(std::exchange(request().failures, &m_held)) { }
    ~HeldForRequest() { request().failures = m_outer; }
    HeldForRequest(const HeldForRequest &) = delete;
    HeldForRequest &operator=(const HeldForRequest &) = delete;

private:
    // Must stay declared before m_outer: members are initialized in this order, and m_outer's
    // initializer publishes this one's address.
    NoteStore::HeldFailures m_held{AgentStore::get()};
    const NoteStore::HeldFailures *m_outer;
};

AgentAPI::Context &provider()
{
    static AgentAPI::Context p;
    return p;
}

// A missing key, a null or a number gives nullopt. An empty string is passed on, so callers that
// mind test for it.
std::optional<QString> stringAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Gives the methods' different result types the one type dispatch() returns, with the error passed
// on unchanged.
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
    // dispatch() doesn't check names against this list; it fills the unknown-method message.
    // show_postit, hide_postit, presence and hook are answered without being named here.
    static const QStringList names = {
        QStringLiteral("ping"),           QStringLiteral("notes"),       QStringLiteral("read"),
        QStringLiteral("todos"),          QStringLiteral("add_todo"),    QStringLiteral("complete_todo"),
        QStringLiteral("reopen_todo"),    QStringLiteral("append"),      QStringLiteral("replace"),
        QStringLiteral("create_note"),    QStringLiteral("current"),     QStringLiteral("my_todos"),
        QStringLiteral("set_todo_state"), QStringLiteral("hello"),       QStringLiteral("sessions"),
        QStringLiteral("todo"),           QStringLiteral("events"),      QStringLiteral("ui_catalog"),
        QStringLiteral("list_views"),     QStringLiteral("create_view"), QStringLiteral("update_view"),
        QStringLiteral("delete_view"),    QStringLiteral("pin_view"),    QStringLiteral("unpin_view"),
    };
    return names;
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
    return request().connection;
}

const QString &AgentAPI::requestAgent()
{
    return request().agent;
}

const std::optional<QString> &AgentAPI::requestSession()
{
    return request().session;
}

// A wrong type and an empty text count as missing: {"note": 5} fails with missing "note". A text
// of spaces passes.
Result<QString> AgentAPI::requiredString(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    if (!v.isString() || v.toString().isEmpty())
        return Result<QString>::failure(QStringLiteral("missing \"%1\"").arg(key));
    return v.toString();
}

// Text to append to an error, with its leading space and parentheses. It is empty outside a
// request or when nothing failed; of several failures the last is given.
QString AgentAPI::heldReason()
{
    const NoteStore::HeldFailures *held = request().failures;
    if (!held || held->messages().isEmpty())
        return QString();
    return QStringLiteral(" (") + held->messages().last() + u')';
}

QJsonObject AgentAPI::handle(const QJsonObject &object, std::optional<int> connection)
{
    const QString method = begin(object, connection);
    // The lambda ends the collector's life as soon as the method returns, before the reply is
    // built.
    const Result<QJsonValue> result = [&] {
        const HeldForRequest held;
        return dispatch(method, paramsOf(object));
    }();
    // Reset ahead of the error return, so that a failed request doesn't leave its chat behind
    // either.
    AgentSessions::requestChat().reset();
    if (!result)
        return {{QStringLiteral("error"), result.error()}};
    return {{QStringLiteral("result"), result.value()}};
}

QByteArray AgentAPI::handleText(const QJsonObject &object, std::optional<int> connection,
                                const std::optional<QByteArray> &id)
{
    const QByteArrayList pieces = handlePieces(object, connection, id);
    return pieces.size() == 1 ? pieces.first() : pieces.join();
}

// Returns the reply in pieces whose concatenation is one JSON object. The id is inserted as raw
// JSON, so a text id must arrive with its quotes.
QByteArrayList AgentAPI::handlePieces(const QJsonObject &object, std::optional<int> connection,
                                      const std::optional<QByteArray> &id)
{
    const auto withID = [&](QByteArray reply) {
        if (!id)
            return reply;
        // Id 7 turns {"result":1} into {"id":7,"result":1}. An empty object is two characters long
        // and takes the branch below, where no comma may follow the id.
        if (reply.size() > 2)
            return reply.insert(1, "\"id\":" + *id + ',');
        return "{\"id\":" + *id + '}';
    };
    const QString method = begin(object, connection);
    const HeldForRequest held;
    if (method != QLatin1String("todos")) {
        const Result<QJsonValue> result = dispatch(method, paramsOf(object));
        AgentSessions::requestChat().reset();
        const QJsonObject reply = result ? QJsonObject{{QStringLiteral("result"), result.value()}}
                                         : QJsonObject{{QStringLiteral("error"), result.error()}};
        return {withID(QJsonDocument(reply).toJson(QJsonDocument::Compact))};
    }
    // Written straight as text: the list of a large library is megabytes, and the id leads it.
    const Result<QByteArrayList> result = todosText(paramsOf(object));
    AgentSessions::requestChat().reset();
    if (!result)
        return {withID(
            QJsonDocument(QJsonObject{{QStringLiteral("error"), result.error()}}).toJson(QJsonDocument::Compact))};
    // The opening piece ends after "result": and the last one adds the closing brace, so the
    // pieces between must together form exactly one JSON value.
    QByteArrayList pieces{id ? "{\"id\":" + *id + ",\"result\":" : QByteArray("{\"result\":")};
    pieces += result.value();
    pieces += QByteArrayLiteral("}");
    return pieces;
}

QJsonObject AgentAPI::paramsOf(const QJsonObject &object)
{
    // Missing params or an array become an empty object, and the method then reports the keys it
    // lacks.
    const QJsonValue value = object.value(QStringLiteral("params"));
    return value.isObject() ? value.toObject() : QJsonObject();
}

QString AgentAPI::begin(const QJsonObject &object, std::optional<int> connection)
{
    // Without a method the name is empty and dispatch() answers with its unknown-method error.
    const QString method = stringAt(object, QStringLiteral("method")).value_or(QString());
    RequestContext &r = request();
    r.connection = connection;
    const auto agent = stringAt(object, QStringLiteral("agent"));
    r.agent = agent && !agent->isEmpty() ? AgentIdentity::canonical(*agent) : QStringLiteral("Terminal");

    const QJsonObject params = AgentAPI::paramsOf(object);

    // Cleared first because the lines below set it only when the connection sent a chat id and
    // registerChat() returned a session.
    AgentSessions::requestChat().reset();
    if (connection) {
        const QJsonObject chat = object.value(QStringLiteral("chat")).toObject();
        const auto chatID = stringAt(chat, QStringLiteral("id"));
        if (chatID && !chatID->isEmpty()) {
            const QJsonValue pid = params.value(QStringLiteral("pid"));
            // JSON numbers arrive as doubles, and only whole ones are accepted: 4321.0 gives 4321,
            // while 4321.5 or "4321" gives none.
            const std::optional<qint64> pidValue = pid.isDouble() && pid.toDouble() == double(qint64(pid.toDouble()))
                ? std::optional<qint64>(qint64(pid.toDouble()))
                : std::nullopt;
            if (const auto session = AgentSessions::registerChat(*connection, *chatID, r.agent,
                                                                 stringAt(chat, QStringLiteral("project")), pidValue))
                AgentSessions::requestChat() = AgentSessions::RequestChat{*connection, *session};
        }
    }
    if (method != QLatin1String("presence") && method != QLatin1String("hook") && method != QLatin1String("hello"))
        AgentSessions::touch(connection);

    // The name of the connection's session comes first. Failing that, the request's own "session"
    // is used, then the one in params, and sessionKey() makes the label from what was found.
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

// Compares names exactly, one after another. Methods that return a Result go through asValue();
// those that can't fail are wrapped directly.
Result<QJsonValue> AgentAPI::dispatch(const QString &method, const QJsonObject &params)
{
    if (method == QLatin1String("ping"))
        return QJsonValue(ping());
    if (method == QLatin1String("notes"))
        return QJsonValue(listNotes(params));
    if (method == QLatin1String("read"))
        return asValue(readNote(params));
    if (method == QLatin1String("todos"))
        return asValue(listTodos(params));
    if (method == QLatin1String("add_todo"))
        return asValue(addTodo(params));
    if (method == QLatin1String("complete_todo"))
        return asValue(setTodoDone(params, true));
    if (method == QLatin1String("reopen_todo"))
        return asValue(setTodoDone(params, false));
    if (method == QLatin1String("append"))
        return asValue(appendText(params));
    if (method == QLatin1String("replace"))
        return asValue(replaceText(params));
    if (method == QLatin1String("create_note"))
        return asValue(createNote(params));
    if (method == QLatin1String("current"))
        return QJsonValue(currentNote());
    if (method == QLatin1String("my_todos"))
        return QJsonValue(myTodos(params));
    if (method == QLatin1String("hello"))
        return asValue(hello(params));
    if (method == QLatin1String("sessions"))
        return QJsonValue(listSessions());
    if (method == QLatin1String("presence"))
        return QJsonValue(QJsonObject{{QStringLiteral("ok"), true}});
    if (method == QLatin1String("events"))
        return asValue(events(params));
    if (method == QLatin1String("hook"))
        return QJsonValue(hook(params));
    if (method == QLatin1String("todo"))
        return asValue(todoDetail(params));
    if (method == QLatin1String("set_todo_state"))
        return asValue(setTodoState(params));
    if (method == QLatin1String("ui_catalog"))
        return QJsonValue(AgentViews::catalog());
    if (method == QLatin1String("list_views"))
        return QJsonValue(listViews());
    if (method == QLatin1String("create_view") || method == QLatin1String("update_view"))
        return asValue(saveView(params, method == QLatin1String("update_view")));
    if (method == QLatin1String("pin_view") || method == QLatin1String("unpin_view"))
        return asValue(pinView(params, method == QLatin1String("pin_view")));
    if (method == QLatin1String("delete_view"))
        return asValue(deleteView(params));
    if (method == QLatin1String("show_postit"))
        return asValue(showPostIt(params));
    if (method == QLatin1String("hide_postit"))
        return asValue(hidePostIt(params));
    // The two-argument arg() fills both places in one pass, so a "%2" inside the unknown name
    // isn't replaced by the list.
    return Result<QJsonValue>::failure(
        QStringLiteral("unknown method \"%1\"; one of: %2").arg(method, methods().join(QStringLiteral(", "))));
}

QJsonObject AgentAPI::ping()
{
    const QString version = QCoreApplication::applicationVersion();
    return {{QStringLiteral("app"), QStringLiteral("Tobu")},
            {QStringLiteral("version"), version.isEmpty() ? QStringLiteral("?") : version},
            {QStringLiteral("library"), AgentStore::get().library().name()},
            {QStringLiteral("notes"), visibleNoteRefs().size()}};
}

Result<QJsonObject> AgentAPI::readNote(const QJsonObject &params)
{
    const Result<QString> reference = requiredString(params, QStringLiteral("note"));
    if (!reference)
        return Result<QJsonObject>::failure(reference.error());
    const Result<Note> note = resolveNote(reference.value());
    if (!note)
        return Result<QJsonObject>::failure(note.error());
    // The visit is recorded before the text is read, so it stays even when reading fails.
    AgentSessions::noteVisited(note->id(), requestConnection(), std::nullopt);
    const Result<QString> text = noteText(note.value());
    if (!text)
        return Result<QJsonObject>::failure(text.error());
    QJsonObject record = noteRecord(note.value());
    record.insert(QStringLiteral("text"), text.value());
    // Computed from the very text returned above, so the version an agent passes back belongs to
    // what it has read.
    record.insert(QStringLiteral("version"), AgentEdits::version(text.value()));
    // The key is present only when something waits; its absence means zero.
    if (const int waiting = AgentLog::pendingCount(note.value()); waiting > 0)
        record.insert(QStringLiteral("suggestions_waiting"), waiting);
    return record;
}
