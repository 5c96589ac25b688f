#include "AgentAPI.h"

#include <QCoreApplication>

#include "agents/AgentEdits.h"
#include "agents/AgentIdentity.h"
#include "agents/AgentLog.h"
#include "agents/AgentSessions.h"
#include "agents/AgentStore.h"
#include "store/NoteStore.h"

namespace {

struct RequestContext
{
    std::optional<int> connection;
    QString agent = QStringLiteral("Terminal");
    std::optional<QString> session;
};

RequestContext &request()
{
    static RequestContext r;
    return r;
}

AgentAPI::Context &provider()
{
    static AgentAPI::Context p;
    return p;
}

std::optional<QString> stringAt(const QJsonObject &object, const QString &key)
{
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

Result<QString> AgentAPI::requiredString(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    if (!v.isString() || v.toString().isEmpty())
        return Result<QString>::failure(QStringLiteral("missing \"%1\"").arg(key));
    return v.toString();
}

QJsonObject AgentAPI::handle(const QJsonObject &object, std::optional<int> connection)
{
    const QString method = stringAt(object, QStringLiteral("method")).value_or(QString());
    RequestContext &r = request();
    r.connection = connection;
    const auto agent = stringAt(object, QStringLiteral("agent"));
    r.agent = agent && !agent->isEmpty() ? AgentIdentity::canonical(*agent) : QStringLiteral("Terminal");

    const QJsonValue paramsValue = object.value(QStringLiteral("params"));
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();
    auto session = stringAt(object, QStringLiteral("session"));
    if (!session)
        session = stringAt(params, QStringLiteral("session"));
    r.session = AgentSessions::sessionKey(session);

    const Result<QJsonValue> result = dispatch(method, params);
    if (!result)
        return {{QStringLiteral("error"), result.error()}};
    return {{QStringLiteral("result"), result.value()}};
}

Result<QJsonValue> AgentAPI::dispatch(const QString &method, const QJsonObject &params)
{
    // The methods of the to-do, session, view, post-it and event parts are not in this table yet:
    // until they are, they get the same answer as any other name the table doesn't know.
    if (method == QLatin1String("ping"))
        return QJsonValue(ping());
    if (method == QLatin1String("notes"))
        return QJsonValue(listNotes(params));
    if (method == QLatin1String("read"))
        return asValue(readNote(params));
    if (method == QLatin1String("append"))
        return asValue(appendText(params));
    if (method == QLatin1String("replace"))
        return asValue(replaceText(params));
    if (method == QLatin1String("create_note"))
        return asValue(createNote(params));
    if (method == QLatin1String("current"))
        return QJsonValue(currentNote());
    if (method == QLatin1String("presence"))
        return QJsonValue(QJsonObject{{QStringLiteral("ok"), true}});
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
    const Result<QString> text = noteText(note.value());
    if (!text)
        return Result<QJsonObject>::failure(text.error());
    QJsonObject record = noteRecord(note.value());
    record.insert(QStringLiteral("text"), text.value());
    record.insert(QStringLiteral("version"), AgentEdits::version(text.value()));
    if (const int waiting = AgentLog::pendingCount(note.value()); waiting > 0)
        record.insert(QStringLiteral("suggestions_waiting"), waiting);
    return record;
}
