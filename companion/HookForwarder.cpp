#include "HookForwarder.h"

#include <QFile>
#include <QJsonDocument>

#include <unistd.h>

#include "AgentSocket.h"

QJsonObject HookForwarder::params(const QString &event, const QByteArray &input, qint64 harnessPID)
{
    const QJsonObject payload = QJsonDocument::fromJson(input).object();
    const auto text = [&payload](const char *key) {
        return payload.value(QLatin1String(key)).toString();
    };
    QJsonObject out{{QStringLiteral("pid"), harnessPID},
                    {QStringLiteral("event"), !event.isEmpty() ? event : text("hook_event_name")}};
    if (const QString chat = text("session_id"); !chat.isEmpty())
        out.insert(QStringLiteral("chat"), chat);
    if (const QString project = text("cwd"); !project.isEmpty())
        out.insert(QStringLiteral("project"), project);
    if (const QString message = !text("message").isEmpty() ? text("message") : text("prompt"); !message.isEmpty())
        out.insert(QStringLiteral("message"), message);
    return out;
}

int HookForwarder::run(const QString &event)
{
    QFile in;
    QByteArray input;
    if (in.open(stdin, QIODevice::ReadOnly))
        input = in.readAll();
    AgentSocket socket;
    socket.call(QStringLiteral("hook"), params(event, input, qint64(getppid())),
                qEnvironmentVariable("TOBU_AGENT", QStringLiteral("Terminal")));
    return 0;
}
