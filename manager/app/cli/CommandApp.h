#pragma once

#include "../WindowlessRoles.h"

#include <juce_events/juce_events.h>

/** The application object of the command-line program (juce_events only, no
    GUI): the commands, the elevated install helper and the install from an
    archive. Asked for anything else, the program starts the window's program
    in its place before this object is made (cli/Main.cpp). */
class CommandApp final : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;
    void unhandledException (const std::exception*, const juce::String& sourceFilename, int lineNumber) override;

private:
    WindowlessRoles roles;
};

/** The command-line program's main: starts the window's program in this
    process's place when the arguments ask for no command, else runs CommandApp. */
int runCommandLineProgram (int argc, char* argv[]);
