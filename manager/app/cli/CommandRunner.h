#pragma once

#include "CommandArguments.h"
#include "CommandContext.h"

class BackgroundCalls;

/** Runs one command of the command line beside (never instead of) a window
    that may be open: no single-instance claim, no web view, no display. The
    work runs on a background worker while the message loop waits; Ctrl-C asks
    it to stop and waits for it, so that no job is left half done. */
class CommandRunner
{
public:
    using Finished = std::function<void (int exitCode)>;

    CommandRunner (Command command, Finished finished);
    ~CommandRunner();

    /** Starts the command; the work that needs no worker (help, usage, the
        password prompt) happens here. Call on the message thread. */
    void start();

    /** Ctrl-C, or a request to end: stops the work and finishes with "stopped". */
    void stop();

private:
    void finish (int exitCode);

    const Command command;
    const Finished finished;
    CommandContext context;
    std::unique_ptr<BackgroundCalls> calls;
    bool done = false;
};
