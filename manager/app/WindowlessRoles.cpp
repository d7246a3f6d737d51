/*
 * Plays the roles that need no window. start branches on the role's kind: the two install roles do
 * their work inside the call and pass its exit code to finished, while a command is parsed,
 * prepared and handed to a CommandRunner that the object holds until release. The signal handler
 * captures this object, so it has to outlive the running command.
 */
#include "WindowlessRoles.h"
#include "cli/CommandRunner.h"
#include "install/Folders.h"
#include "install/Helper.h"
#include "install/PlaceWork.h"
#include "platform/Platform.h"
#include "services/HttpTransfer.h"

#include <iostream>

void settleUserFolders()
{
    platform::settlePerUserFolders();
    recoverUserPlace (makeFolders());
}

static int runInstallSystem (const juce::String& jobPath)
{
    // The helper gets descriptors 0 and 1 directly, so std::endl has to flush the started line
    // first; left in the stream's buffer, it could come out after the helper's own output.
    if (jobPath == requestsOnInput)
    {
        std::cout << platform::helperStartedLine << std::endl;
        return runHelperRequests (makeFolders(), 0, 1);
    }

    if (int input = -1, output = -1; platform::openHelperChannel (jobPath, input, output))
    {
        auto started = juce::String (platform::helperStartedLine) + "\n";
        platform::writeAll (output, started.toRawUTF8(), started.getNumBytesAsUTF8());
        auto exitCode = runHelperRequests (makeFolders(), input, output);
        platform::closeFile (input);
        platform::closeFile (output);
        return exitCode;
    }

    // juce::File expects an absolute path. Text that is none of the three forms ends in exit code
    // 1 with no started line.
    if (platform::isAbsolutePathArgument (jobPath))
    {
        // The requesting job waits on this line: permission was given, the work begins.
        std::cout << platform::helperStartedLine << std::endl;
        return runHelperJob (makeFolders(), juce::File (jobPath));
    }

    return 1;
}

static int runInstallFile (const juce::String& archivePath, const juce::String& pluginId)
{
    settleUserFolders();

    // Stays as it is for a path that is not absolute, as installLocalZip is then skipped;
    // otherwise its result replaces this, empty meaning success.
    juce::String error ("install_failed");

    if (platform::isAbsolutePathArgument (archivePath))
        error = installLocalZip (makeFolders(), pluginId, juce::File (archivePath));

    std::cout << (error.isEmpty() ? juce::String ("ok") : error) << std::endl;
    return error.isEmpty() ? 0 : 1;
}

// Defined here, where CommandRunner is a complete type: the header just declares it, and
// unique_ptr needs the full type to delete it.
WindowlessRoles::WindowlessRoles() = default;
WindowlessRoles::~WindowlessRoles() = default;

bool WindowlessRoles::start (const CommandLineRole& role, const juce::StringArray& arguments, Finished finished)
{
    switch (role.kind)
    {
        case CommandLineRole::installSystem:
            finished (runInstallSystem (role.path));
            return true;

        case CommandLineRole::installFile:
            finished (runInstallFile (role.path, role.pluginId));
            return true;

        case CommandLineRole::command:
        {
            auto command = parseCommand (arguments);

            if (command.usageProblem.isEmpty())
            {
                // The network library loads while the folders are settled and the session is read.
                if (command.kind == Command::signIn || command.kind == Command::signOut || command.kind == Command::list
                     || command.kind == Command::install || command.kind == Command::update)
                    prepareTransfers();

                // The forms and the version touch no folder, nor does a mistyped word.
                if (command.kind != Command::help && command.kind != Command::version)
                    settleUserFolders();
            }

            // Ctrl-C stops the job and waits for it rather than ending the process mid-step.
            commandRunner = std::make_unique<CommandRunner> (std::move (command), std::move (finished));
            // Set after the runner exists and before it starts, so a signal during its first step
            // finds something to stop.
            platform::onQuitSignals ([this] { stop(); });
            commandRunner->start();
            return true;
        }

        case CommandLineRole::pluginManager:
            break;
    }

    return false;
}

void WindowlessRoles::stop()
{
    // Null before a command and after release; stopping then does nothing.
    if (commandRunner != nullptr)
        commandRunner->stop();
}

void WindowlessRoles::release()
{
    commandRunner.reset();
}
