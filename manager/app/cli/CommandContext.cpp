/*
 * Holds what the commands share: the context they work from, the two output channels, the handling
 * of account errors and the stored session, and the switch that sends a parsed command to its
 * function. Exit codes travel back through the return values up to runCommand's caller.
 */
#include "CommandContext.h"
#include "CommandTexts.h"
#include "PageTexts.h"
#include "../platform/Platform.h"
#include "../services/Config.h"
#include "../services/TokenStore.h"

#include <cstdio>

CommandContext CommandContext::forThisProcess()
{
    CommandContext context;
    context.folders = makeFolders();
    // Needs the folders set just above.
    context.lang = languageChoice (context.folders);
    context.serverAddress = accountServerAddress();
    context.executable = platform::commandLineProgram();
    // Descriptor 2 is standard error, so sending the answers on standard output to a file changes
    // neither value.
    context.errorIsTerminal = platform::isTerminal (2);
    context.columns = platform::terminalColumns (2);
    return context;
}

void printAnswer (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    // Flushed line by line, so answers and messages keep their order when both streams end in one
    // place.
    std::fflush (stdout);
}

void printMessage (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

int reportAccountError (const CommandContext& context, const juce::String& error)
{
    if (error == "unauthorized")
    {
        // Cleared so that the next command finds no token and says nobody is signed in.
        setToken (context.folders, {});
        printMessage (commandText (context.lang, "sessionRefused"));
        return ExitCode::notSignedIn;
    }

    printMessage (errorMessage (context.lang, error));
    return error == "network" ? ExitCode::serverUnreachable : ExitCode::failed;
}

juce::String storedTokenOrSay (const CommandContext& context)
{
    auto token = readSessionToken (context.folders);

    if (token.isEmpty())
        printMessage (commandText (context.lang, "notSignedIn"));

    return token;
}

int runCommand (const CommandContext& context, const Command& command, const juce::String& password)
{
    switch (command.kind)
    {
        case Command::signIn:   return signInCommand (context, command.email, password);
        case Command::signOut:  return signOutCommand (context);
        case Command::list:     return listCommand (context, command.json);
        case Command::install:
        case Command::update:
        case Command::remove:
        case Command::back:     return jobCommand (context, command);
        case Command::none:
        case Command::help:
        case Command::version:  break;
    }

    // Reached by none, help and version, which have no work here.
    return ExitCode::badUsage;
}
