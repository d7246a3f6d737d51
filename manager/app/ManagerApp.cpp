#include "ManagerApp.h"
#include "BackgroundCalls.h"
#include "CommandLine.h"
#include "ManagerWindow.h"
#include "WindowContent.h"
#include "cli/CommandRunner.h"
#include "cli/CommandTexts.h"
#include "install/Folders.h"
#include "install/Helper.h"
#include "install/PlaceWork.h"
#include "platform/Platform.h"
#include "services/Config.h"

#include <cstdlib>
#include <iostream>

ManagerApp::ManagerApp() = default;
ManagerApp::~ManagerApp() = default;

const juce::String ManagerApp::getApplicationName()    { return "Kestrune Access"; }
const juce::String ManagerApp::getApplicationVersion() { return applicationVersion(); }

bool ManagerApp::moreThanOneInstanceAllowed()
{
    // The single-instance rule is kept by platform::SingleInstance in initialise:
    // JUCE's own lock never tells the first process on Linux.
    return true;
}

void ManagerApp::initialise (const juce::String&)
{
    // A write to the web view's host process after it died must not end the
    // program; on Windows, a command's output goes to the console it came from.
    platform::prepareProcess();

    auto arguments = getCommandLineParameterArray();
    auto role = parseCommandLine (arguments);

    // The per-user folders, under the one name they now have and private, and
    // whatever an interrupted "only for me" run left put right; never as the helper.
    if (role.kind != CommandLineRole::installSystem)
    {
        platform::settlePerUserFolders();
        recoverUserPlace (makeFolders());
    }

    if (role.kind == CommandLineRole::installSystem)
        return runInstallSystem (role.path);

    if (role.kind == CommandLineRole::installFile)
        return runInstallFile (role.path, role.pluginId);

    // A command runs beside an open window: no claim, no web view, no display.
    if (role.kind == CommandLineRole::command)
        return runCommand (arguments);

    if (! displayCanBeOpened())
    {
        setApplicationReturnValue (1);
        quit();
        return;
    }

    singleInstance = std::make_unique<platform::SingleInstance>();

    if (! singleInstance->claim (arguments.joinIntoString (" ")))
    {
        singleInstance.reset();
        setApplicationReturnValue (0);
        quit();
        return;
    }

    // The web view's host loads its engine while the window is being built.
    startWindowContentEarly();

    singleInstance->setListener ([this] (const juce::String& commandLine) { anotherInstanceStarted (commandLine); });

    // A session that logs out, or kill, ends the program the way its close button does.
    platform::onQuitSignals ([this] { systemRequestedQuit(); });

    followToolkitScale();
    mainWindow = std::make_unique<ManagerWindow>();
}

void ManagerApp::followToolkitScale()
{
    // The web view's engine draws at the scale set for GTK (GDK_SCALE), which
    // JUCE does not read: the window follows it, so the page gets the room it
    // is laid out for and the window the same share of the screen at any scale.
    const auto scale = platform::toolkitScale();
    auto& desktop = juce::Desktop::getInstance();

    if (scale <= 0)
        return;

    if (auto* display = desktop.getDisplays().getPrimaryDisplay(); display != nullptr && display->scale > 0)
        desktop.setGlobalScaleFactor ((float) (scale * desktop.getGlobalScaleFactor() / display->scale));
}

void ManagerApp::runInstallSystem (const juce::String& jobPath)
{
    auto exitCode = 1;

    if (jobPath == requestsOnInput)
    {
        std::cout << platform::helperStartedLine << std::endl;
        exitCode = runHelperRequests (makeFolders(), 0, 1);
    }
    else if (int input = -1, output = -1; platform::openHelperChannel (jobPath, input, output))
    {
        auto started = juce::String (platform::helperStartedLine) + "\n";
        platform::writeAll (output, started.toRawUTF8(), started.getNumBytesAsUTF8());
        exitCode = runHelperRequests (makeFolders(), input, output);
        platform::closeFile (input);
        platform::closeFile (output);
    }
    else if (platform::isAbsolutePathArgument (jobPath))
    {
        // The requesting job waits on this line: permission was given, the work begins.
        std::cout << platform::helperStartedLine << std::endl;
        exitCode = runHelperJob (makeFolders(), juce::File (jobPath));
    }

    setApplicationReturnValue (exitCode);
    quit();
}

void ManagerApp::runInstallFile (const juce::String& archivePath, const juce::String& pluginId)
{
    juce::String error ("install_failed");

    if (platform::isAbsolutePathArgument (archivePath))
        error = installLocalZip (makeFolders(), pluginId, juce::File (archivePath));

    std::cout << (error.isEmpty() ? juce::String ("ok") : error) << std::endl;

    setApplicationReturnValue (error.isEmpty() ? 0 : 1);
    quit();
}

void ManagerApp::runCommand (const juce::StringArray& arguments)
{
    commandRunner = std::make_unique<CommandRunner> (parseCommand (arguments), [this] (int exitCode)
    {
        setApplicationReturnValue (exitCode);
        quit();
    });

    // Ctrl-C stops the job and waits for it rather than ending the process mid-step.
    platform::onQuitSignals ([this] { if (commandRunner != nullptr) commandRunner->stop(); });

    commandRunner->start();
}

bool ManagerApp::displayCanBeOpened()
{
    juce::String display;

    if (platform::canOpenDisplay (display))
        return true;

    auto lang = config (makeFolders()).getProperty ("lang", "en").toString();
    std::cerr << (display.isEmpty() ? commandText (lang, "noDisplay")
                                    : commandText (lang, "displayUnreachable", { display })) << std::endl;
    return false;
}

void ManagerApp::shutdown()
{
    commandRunner.reset();
    mainWindow.reset();
    singleInstance.reset();

    // Background work that did not stop in time runs on; the process ends here,
    // before static destructors could pull anything from under it.
    if (BackgroundCalls::hasAbandonedWork())
        std::_Exit (getApplicationReturnValue());
}

void ManagerApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->comeToFront();
}

void ManagerApp::systemRequestedQuit()
{
    quit();
}
