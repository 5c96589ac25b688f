// tobu-plugin-runner: runs one plug-in's script for the application, which starts it with a socket
// as its standard input and output. A process of its own, so that a script can neither hold the
// window nor take more memory than its bound, and all it held is given back when it ends.
#include <QCoreApplication>
#include <csignal>
#include <exception>
#include <new>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/Workers.h"
#include "pluginrunner/PluginWire.h"
#include "pluginrunner/ScriptRunner.h"

int main(int argc, char *argv[])
{
    // Ends with the thread of the application that started it, which ends its helpers anyway.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ScriptRunner::limitMemory();
    // Memory that runs out under the bound ends the helper with a status that says so, whether the
    // allocation asked for more (new) or the engine's strings and lists gave up (std::bad_alloc).
    std::set_new_handler([] { ::_exit(PluginWire::outOfMemoryExit); });
    std::set_terminate([] {
        try {
            if (const std::exception_ptr thrown = std::current_exception())
                std::rethrow_exception(thrown);
        } catch (const std::bad_alloc &) {
            ::_exit(PluginWire::outOfMemoryExit);
        } catch (...) { }
        std::abort();
    });
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        ScriptRunner runner(STDIN_FILENO, STDOUT_FILENO);
        status = runner.exec();
    }
    (void)Workers::shared().shutdown(Workers::quitBound);
    return status;
}
