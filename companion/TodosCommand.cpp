#include "TodosCommand.h"

#include <QJsonObject>
#include <QTextStream>

#include "AgentSocket.h"

QString TodosCommand::format(const QJsonArray &records)
{
    if (records.isEmpty())
        return QStringLiteral("No to-dos.\n");
    QString out;
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        // Two spaces for each level: a to-do of depth 2 starts after four.
        out += QString(record.value(QStringLiteral("depth")).toInt() * 2, u' ');
        out += record.value(QStringLiteral("done")).toBool() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
        out += record.value(QStringLiteral("text")).toString();
        QStringList details;
        // The order of the keys is the order printed, and empty ones are skipped: "today" and a
        // due value of "Friday" give "(today, due Friday)", while a to-do with none of the three
        // gets no parentheses.
        for (const char *key : {"when", "due", "state"}) {
            const QString v = record.value(QLatin1String(key)).toString();
            if (!v.isEmpty())
                details << (qstrcmp(key, "due") == 0 ? QStringLiteral("due ") + v : v);
        }
        if (!details.isEmpty())
            out += QStringLiteral("  (") + details.join(QStringLiteral(", ")) + u')';
        out += QStringLiteral("  \u2014 ") + record.value(QStringLiteral("note")).toString() + u'\n';
    }
    return out;
}

int TodosCommand::run(const QString &list)
{
    QJsonObject params;
    // Without a name the key is left out rather than sent empty, which leaves the choice of list
    // to the application.
    if (!list.isEmpty())
        params.insert(QStringLiteral("list"), list);
    AgentSocket socket;
    const AgentSocket::Reply reply
        = socket.call(QStringLiteral("todos"), params, qEnvironmentVariable("TOBU_AGENT", QStringLiteral("Terminal")));
    QTextStream err(stderr);
    if (!reply.envelope) {
        err << "tobu: " << reply.failure << '\n';
        return 1;
    }
    if (reply.envelope->contains(QStringLiteral("error"))) {
        err << "tobu: " << reply.envelope->value(QStringLiteral("error")).toString() << '\n';
        return 1;
    }
    QTextStream(stdout) << format(reply.envelope->value(QStringLiteral("result")).toArray());
    return 0;
}
