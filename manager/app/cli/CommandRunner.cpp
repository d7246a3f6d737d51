#include "CommandRunner.h"
#include "CommandTexts.h"
#include "PageTexts.h"
#include "../BackgroundCalls.h"
#include "../platform/Platform.h"
#include "../services/Config.h"

CommandRunner::CommandRunner (Command c, Finished f)
    : command (std::move (c)), finished (std::move (f)), context (CommandContext::forThisProcess())
{
    context.interrupt = std::make_shared<StopRequest>();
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

    // The first Ctrl-C stops a job as Cancel does: nothing more is begun, what
    // the helper (or the person's own place) was handed is finished and told,
    // and the job's downloads go. A second one stops it at once.
    auto isJob = command.kind == Command::install || command.kind == Command::update
              || command.kind == Command::remove || command.kind == Command::back;

    if (isJob && calls != nullptr && ! context.interrupt->isRequested())
    {
        context.interrupt->request();
        return;
    }

    // Stops the work and waits for it: what it wrote is whole, the rest left untouched.
    calls.reset();
    printMessage (commandText (context.lang, "stopped"));
    finish (ExitCode::stopped);
}

void CommandRunner::finish (int exitCode)
{
    if (done)
        return;

    // Set before the callback runs, so a stop called from inside it returns at once.
    done = true;
    finished (exitCode);
}
