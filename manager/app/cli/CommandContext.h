#pragma once

#include "CommandArguments.h"
#include "../install/Folders.h"

#include <memory>

class StopRequest;

/** The exit codes scripts rely on. */
namespace ExitCode
{
    enum
    {
        done = 0,
        failed = 1,
        badUsage = 2,
        notSignedIn = 3,
        serverUnreachable = 4,
        stopped = 130   // Ctrl-C, as shells report SIGINT
    };
}

/** What every command works from: a copy, so that the work owns what it reads. */
struct CommandContext
{
    Folders folders;
    juce::String lang;            // "pt" or "en", as the window would choose
    juce::String serverAddress;
    juce::File executable;
    bool errorIsTerminal = false; // standard error is a terminal: bars instead of lines
    int columns = 80;

    /** Made by the first Ctrl-C: a job then stops as Cancel stops it. */
    std::shared_ptr<StopRequest> interrupt;

    static CommandContext forThisProcess();
};

/** The answer on standard output, one line. */
void printAnswer (const juce::String& line);

/** A message on standard error, one line. */
void printMessage (const juce::String& line);

/** Says what an account call's error means and answers the exit code for it:
    a refused session is forgotten, as the window forgets it. */
int reportAccountError (const CommandContext& context, const juce::String& error);

/** The session token stored by either the window or the command line; says
    that nobody is signed in when there is none. */
juce::String storedTokenOrSay (const CommandContext& context);

/** Runs one command, on the thread it is called on. The password of sign-in
    was read before. Answers the exit code. */
int runCommand (const CommandContext& context, const Command& command, const juce::String& password);

int signInCommand (const CommandContext& context, const juce::String& email, const juce::String& password);
int signOutCommand (const CommandContext& context);
int listCommand (const CommandContext& context, bool json);
int jobCommand (const CommandContext& context, const Command& command);
