// The command-line companion. Coding agents start it as their MCP server; it reaches the running
// application only through the agent socket.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "HookForwarder.h"
#include "McpServer.h"
#include "TodosCommand.h"

// Printed for --help as well as after a wrong command. The fields listed for tobu hook mirror
// HookForwarder::params, including which key is tried first, so a change there needs one here.
static const char *kUsage
    = "usage: tobu <command>\n"
      "\n"
      "The command-line companion of Tobu: coding agents work in your notes through it, while\n"
      "the Tobu app runs.\n"
      "\n"
      "  tobu mcp           serve the Model Context Protocol on standard input and output\n"
      "                     (add this command as an MCP server of your coding agent)\n"
      "  tobu todos [list]  print a to-do list: today (the default), evening, upcoming,\n"
      "                     someday, anytime, all or logbook\n"
      "  tobu hook <event>  forward an agent harness event to the app\n"
      "  tobu share URL|FILE...\n"
      "                     hand web pages and files to Tobu, which offers to save them as\n"
      "                     notes\n"
      "  tobu sync-server init [--listen NAME...] | listen NAME... | add-user NAME |\n"
      "                  password NAME | wipe NAME [--yes] | start | stop | status | vacuum\n"
      "                     make and start your own sync server on this computer, let your\n"
      "                     other computers reach it by these names, make an account on it for\n"
      "                     another person, give an account (yours too) a new password for\n"
      "                     another computer, delete what an account keeps on it (asked\n"
      "                     first unless --yes), start or stop it, or show how it is\n"
      "  tobu --help        show this text\n"
      "\n"
      "tobu hook reads the harness's hook input (one JSON object) on standard input and sends:\n"
      "  event          <event>, else the input's \"hook_event_name\". Known: UserPromptSubmit,\n"
      "                 PreToolUse, PostToolUse (busy), Stop (your turn), PermissionRequest\n"
      "                 (asking), Notification (asking when its message mentions permission,\n"
      "                 else your turn), SubagentStart, SubagentStop, SessionEnd\n"
      "  chat           \"session_id\": the conversation\n"
      "  pid            the process that ran the hook (the harness; tobu mcp says hello with\n"
      "                 its own parent, so both meet in one session)\n"
      "  project        the last folder name of \"cwd\"\n"
      "  message        \"message\"\n"
      "  title          \"session_title\", else \"title\"; custom_title from \"custom_title\"\n"
      "  activity       tool events: \"tool_input.description\", else \"tool_name\" and the file\n"
      "                 or command it works on\n"
      "  subagent_id    \"agent_id\", else \"subagent_id\"\n"
      "  subagent_type  \"agent_type\", else \"subagent_type\"\n"
      "  subagent_task  \"agent_description\", else \"subagent_task\", else \"prompt\"\n"
      "The agent's name comes from TOBU_AGENT (default Terminal). A hook never fails the harness.\n";

// The sync server's and the share command's programs are their own beside this one (see their
// mains): this process becomes the one named, so its output and exit code are the command's.
static int runBeside(const char *name, int argc, char **argv)
{
    // The path is built from this executable's own folder, so PATH plays no part in which program
    // runs. encodeName gives the bytes the file system expects.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath() + "/" + name);
    // The program's path takes the place of argv[0]. execv wants pointers to non-const characters,
    // hence the cast, and they point into program's own buffer, so program must stay alive and
    // unchanged until the call.
    std::vector<char *> arguments{const_cast<char *>(program.constData())};
    // Skips "tobu" and the command word: "tobu share a.md b.md" passes on "a.md" and "b.md".
    for (int i = 2; i < argc; ++i)
        arguments.push_back(argv[i]);
    // execv finds the end of the list by this null pointer.
    arguments.push_back(nullptr);
    ::execv(program.constData(), arguments.data());
    // Reached only when execv failed, since on success it doesn't return.
    QTextStream(stderr) << "tobu: couldn't run " << QFile::decodeName(program) << ": " << std::strerror(errno) << '\n';
    return 1;
}

int main(int argc, char **argv)
{
    // Has to exist before the rest: arguments() and the applicationDirPath() used by runBeside
    // depend on it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tobu"));
    // The MCP server reports this version to its client in the reply to initialize.
    QCoreApplication::setApplicationVersion(QStringLiteral(TOBU_VERSION));
    const QStringList args = QCoreApplication::arguments();
    // value() gives an empty string when there is no such argument, so a bare "tobu" needs no
    // check of the count; the list and event names below rely on the same.
    const QString command = args.value(1);
    if (command == QLatin1String("mcp"))
        return McpServer().run();
    if (command == QLatin1String("todos"))
        return TodosCommand::run(args.value(2));
    if (command == QLatin1String("hook"))
        return HookForwarder::run(args.value(2));
    // The original argv is handed on rather than args, because execv takes C strings.
    if (command == QLatin1String("sync-server"))
        return runBeside("tobu-sync-server", argc, argv);
    if (command == QLatin1String("share"))
        return runBeside("tobu-share", argc, argv);
    // A bare "tobu" and --help are answered on standard output with exit code 0. An unknown
    // command gets the same text on standard error and exit code 2, so a script can tell it from a
    // command that ran and failed with 1.
    QTextStream(command.isEmpty() || command == QLatin1String("--help") ? stdout : stderr) << kUsage;
    return command.isEmpty() || command == QLatin1String("--help") ? 0 : 2;
}
