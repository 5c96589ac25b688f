#include "AgentContext.h"

#include "agents/base/AgentStore.h"

// Agents reach the library through one store and one request at a time: the socket's requests,
// the plug-ins' and the views' in-process calls, and every agent service outside a request.
AgentContext AgentContext::current()
{
    const Request &r = request();
    return {AgentStore::get(), r.connection, r.agent, r.session};
}

AgentContext::Request &AgentContext::request()
{
    static Request r;
    return r;
}
