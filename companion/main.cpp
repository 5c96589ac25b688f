// The command-line companion. Coding agents start it as their MCP server; it reaches the running
// application only through the agent socket.
#include <QCoreApplication>
#include <QTextStream>

#include "HookForwarder.h"
#include "McpServer.h"

static const char *kUsage = "usage: tobu <command>\n"
                            "\n"
                            "The command-line companion of Tobu: coding agents work in your notes through it, while\n"
                            "the Tobu app runs.\n"
                            "\n"
                            "  tobu mcp           serve the Model Context Protocol on standard input and output\n"
                            "                     (add this command as an MCP server of your coding agent)\n"
                            "  tobu hook <event>  forward an agent harness event to the app\n"
                            "  tobu --help        show this text\n";

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tobu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOBU_VERSION));
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("mcp"))
        return McpServer().run();
    if (command == QLatin1String("hook"))
        return HookForwarder::run(args.value(2));
    QTextStream(command.isEmpty() || command == QLatin1String("--help") ? stdout : stderr) << kUsage;
    return command.isEmpty() || command == QLatin1String("--help") ? 0 : 2;
}
