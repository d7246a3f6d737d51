#include "ManagerApp.h"
#include "BackgroundCalls.h"
#include "CommandLine.h"
#include "ManagerWindow.h"
#include "WindowContent.h"
#include "cli/CommandTexts.h"
#include "install/Folders.h"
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

    // A command runs beside an open window: no claim, no web view, no display.
    if (windowlessRoles.start (role, arguments, [this] (int exitCode) { setApplicationReturnValue (exitCode); quit(); }))
        return;

    settleUserFolders();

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

bool ManagerApp::displayCanBeOpened()
{
    juce::String display;

    if (platform::canOpenDisplay (display))
        return true;

    auto lang = languageChoice (makeFolders());
    std::cerr << (display.isEmpty() ? commandText (lang, "noDisplay")
                                    : commandText (lang, "displayUnreachable", { display })) << std::endl;
    return false;
}

void ManagerApp::shutdown()
{
    windowlessRoles.release();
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
