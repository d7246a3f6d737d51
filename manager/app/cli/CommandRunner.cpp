#include "CommandRunner.h"
#include "CommandTexts.h"
#include "PageTexts.h"
#include "../BackgroundCalls.h"
#include "../platform/Platform.h"
#include "../services/Config.h"

CommandRunner::CommandRunner (Command c, Finished f)
    : command (std::move (c)), finished (std::move (f)), context (CommandContext::forThisProcess())
{
}

CommandRunner::~CommandRunner() = default;

void CommandRunner::start()
{
    if (command.usageProblem.isNotEmpty())
    {
        auto key = command.problemIsCommand ? (command.nearest.isNotEmpty() ? "notACommandNearest" : "notACommand")
                 : command.problemIsMissing ? "missingArgument" : "badArgument";
        printMessage (commandText (context.lang, key, { command.usageProblem, command.nearest }));
        return finish (ExitCode::badUsage);
    }

    if (command.kind == Command::help)
    {
        printAnswer (helpText (context.lang).trimEnd());
        return finish (ExitCode::done);
    }

    if (command.kind == Command::version)
    {
        printAnswer ("kestrune-access " + applicationVersion());
        return finish (ExitCode::done);
    }

    juce::String password;

    if (command.kind == Command::signIn)
    {
        auto read = platform::readSecretLine (pageText (context.lang, "password") + ": ", password);

        if (read == platform::LineRead::interrupted)
            return finish (ExitCode::stopped);
    }

    calls = std::make_unique<BackgroundCalls> ("Command");
    calls->later ([this] (juce::var exitCode) { finish ((int) exitCode); },
                  [context = context, command = command, password]
                  {
                      return juce::var (runCommand (context, command, password));
                  });
}

void CommandRunner::stop()
{
    if (done)
        return;

    // Stops the work and waits for it: what it wrote is whole, the rest left untouched.
    calls.reset();
    printMessage (commandText (context.lang, "stopped"));
    finish (ExitCode::stopped);
}

void CommandRunner::finish (int exitCode)
{
    if (done)
        return;

    done = true;
    finished (exitCode);
}
