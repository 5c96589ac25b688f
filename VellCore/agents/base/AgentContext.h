#pragma once

#include <QString>
#include <optional>

class NoteStore;

// What an agent method works in and for: the store of the library agents see, and who is asking
// (the connection, the agent's name, the session's label). The method table hands it to every
// handler; code outside a request asks for the current one. Main thread only.
struct AgentContext
{
    NoteStore &store;
    std::optional<int> connection;
    QString agent;
    std::optional<QString> session;

    // The store agents work in (the shared store of the open library, or one a test or a
    // benchmark installed) with the facts of the running request, or of the last one.
    static AgentContext current();

    // Who asks in the running request, or asked in the last one: set by the agent API's entry as
    // each request begins.
    struct Request
    {
        std::optional<int> connection;
        QString agent = QStringLiteral("Terminal");
        std::optional<QString> session;
    };
    static Request &request();
};
