#pragma once

#include "CommandLine.h"

#include <functional>
#include <memory>

class CommandRunner;

/** The roles that open no window: the commands of the command line, the
    elevated install helper and the install from an archive. The command-line
    program plays them, and so does the window's program when it is started
    with them. */
class WindowlessRoles
{
public:
    using Finished = std::function<void (int exitCode)>;

    WindowlessRoles();
    ~WindowlessRoles();

    /** Starts the role the command line asks for; finished gets the exit code
        (at once for the helpers, later for a command, on the message thread).
        False for the plugin manager: nothing was started. Call on the message
        thread. */
    bool start (const CommandLineRole& role, const juce::StringArray& arguments, Finished finished);

    /** Ctrl-C or a request to end, while a command runs. */
    void stop();

    /** Lets go of the command once it has finished: its worker ends (waited
        for up to 4000 ms, see BackgroundCalls). */
    void release();

private:
    std::unique_ptr<CommandRunner> commandRunner;
};

/** What an interrupted "only for me" run left is put right, and the per-user
    folders have their one name and are private; before anything of the person's
    is read or written, never as the elevated helper. */
void settleUserFolders();
