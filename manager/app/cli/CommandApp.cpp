#include "CommandApp.h"
#include "CommandTexts.h"
#include "../install/Folders.h"
#include "../platform/Platform.h"
#include "../services/Config.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

const juce::String CommandApp::getApplicationName()    { return "Kestrune Access"; }
const juce::String CommandApp::getApplicationVersion() { return applicationVersion(); }

// Commands run beside an open window, and the helpers beside everything.
bool CommandApp::moreThanOneInstanceAllowed() { return true; }

void CommandApp::initialise (const juce::String&)
{
    platform::prepareProcess();

    auto arguments = getCommandLineParameterArray();

    if (! roles.start (parseCommandLine (arguments), arguments, [this] (int exitCode) { setApplicationReturnValue (exitCode); quit(); }))
    {
        // Not reached: the window's program was started for that (runCommandLineProgram).
        setApplicationReturnValue (1);
        quit();
    }
}

void CommandApp::shutdown()
{
    // The role has ended: a command's work has returned (or was stopped and
    // waited for, or abandoned after its 4 s), and everything it wrote is
    // closed. Nothing is left for the destructors but memory, and the idle
    // worker, which JUCE would poll every 2 ms until it has gone: the process
    // ends here, with the answer flushed.
    std::fflush (nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::_Exit (getApplicationReturnValue());
}

void CommandApp::anotherInstanceStarted (const juce::String&) {}
void CommandApp::systemRequestedQuit() { quit(); }
void CommandApp::suspended() {}
void CommandApp::resumed() {}
void CommandApp::unhandledException (const std::exception*, const juce::String&, int) {}

//==============================================================================
static juce::JUCEApplicationBase* createCommandApp() { return new CommandApp(); }

int runCommandLineProgram (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    // The window, or a running one brought to the front (with its single-instance
    // hand-over): the window's program in this process's place, with the same
    // arguments and environment, so that nothing of this program stays loaded.
    if (parseCommandLine (arguments).kind == CommandLineRole::pluginManager)
    {
        const auto window = platform::windowProgram();
        platform::runInstead (window, argv);

        std::cerr << commandText (languageChoice (makeFolders()), "windowMissing", { window.getFullPathName() }) << std::endl;
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &createCommandApp;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
