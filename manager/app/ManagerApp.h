#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "WindowlessRoles.h"
#include "platform/Platform.h"

class ManagerWindow;

/** The application object of the window's program. Four roles chosen by the
    command line: the plugin manager with its window, and those of
    WindowlessRoles (the commands, the elevated install helper and the
    install-from-archive helper), which the command-line program plays too and
    normally plays alone. */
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
    void followToolkitScale();
    bool displayCanBeOpened();

    WindowlessRoles windowlessRoles;
    std::unique_ptr<platform::SingleInstance> singleInstance;
    std::unique_ptr<ManagerWindow> mainWindow;
};
