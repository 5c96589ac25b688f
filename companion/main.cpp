// The command-line companion. Coding agents start it as their MCP server; it reaches the running
// application only through the agent socket.
#include <QCoreApplication>
#include <QTextStream>

static const char *kUsage = "usage: tobu [command]\n"
                            "\n"
                            "The command-line companion of Tobu. Coding agents start it as their MCP server over\n"
                            "standard input and output; it talks to the running application over its agent socket.\n"
                            "\n"
                            "  tobu --help     show this text\n";

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << kUsage;
    return 0;
}
