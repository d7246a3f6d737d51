#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "platform/Platform.h"

class CommandRunner;
class ManagerWindow;

/** The application object. One executable, four roles chosen by the command
    line: the plugin manager with its window, the commands of the command line,
    the elevated install helper, and the install-from-archive helper. */
class ManagerApp final : public juce::JUCEApplication
{
public:
    ManagerApp();
    ~ManagerApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    void runInstallSystem (const juce::String& jobPath);
    void runInstallFile (const juce::String& archivePath, const juce::String& pluginId);
    void followToolkitScale();
    void runCommand (const juce::StringArray& arguments);
    bool displayCanBeOpened();

    std::unique_ptr<platform::SingleInstance> singleInstance;
    std::unique_ptr<ManagerWindow> mainWindow;
    std::unique_ptr<CommandRunner> commandRunner;
};
