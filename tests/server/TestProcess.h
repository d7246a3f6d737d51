#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace kestrune::test
{

/** A real process started with argv only (no shell), its three standard
    streams connected to pipes. By default the account server program; a
    wrapper (prlimit, setpriv, ...) may come before it. Killed and reaped
    when it goes. */
struct Process
{
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    std::string outText, errText;

    /** The account server with these arguments, after the wrapper's words. */
    explicit Process (std::vector<std::string> args, const std::string& input = {},
                      std::vector<std::string> wrapper = {});

    /** Any program: argv[0] is looked up in PATH. */
    static Process command (std::vector<std::string> argv, const std::string& input = {});

    Process (Process&& other) noexcept;
    Process (const Process&) = delete;
    ~Process();

    /** Reads both streams until stdout holds a whole line or the time is up. */
    std::string firstLine (int timeoutMs = 20000);

    /** Reads what has arrived within the time; false once both streams are closed. */
    bool pump (int timeoutMs);

    /** Waits for the exit (reading the streams meanwhile) and returns the exit
        code, 128 + the signal for a killed one, -1 when still running. */
    int wait (int timeoutMs = 20000);

    /** Asks the process to end (SIGTERM) and waits for it as wait() does. A
        program with children of its own (nginx's workers) ends them itself
        this way, where the destructor's SIGKILL would leave them behind. */
    int stop (int timeoutMs = 10000);

private:
    struct Spawn {};
    Process (Spawn, std::vector<std::string> argv, const std::string& input);
};

/** The port of the server's "listening on" line, or -1. */
int portOf (const std::string& line, const std::string& scheme = "http");

} // namespace kestrune::test
