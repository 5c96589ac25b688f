#pragma once

#include <QString>
#include <QStringList>

// Agent names. The application's own names ("vell", "tobu", "quorl", in any case and with blanks
// around them) all stand for one agent, "Vell"; any other name is taken exactly as sent.
namespace AgentIdentity {

const QStringList &agentAppNames();
inline const QString appAgent = QStringLiteral("Vell");

bool isAppName(const QString &name);
QString canonical(const QString &name);
// The four spellings of the application agent for one of its names, else the name alone.
QStringList spellings(const QString &name);
bool isSameAgent(const QString &a, const QString &b);
// Names only the application's own callers may act under: its agent names, "Views" (agent views
// filling their boards) and "Terminal" (a request that names no agent). Plug-ins and agents
// calling themselves so would pass for the application; their hosts refuse such names.
bool isReservedName(const QString &name);

} // namespace AgentIdentity
