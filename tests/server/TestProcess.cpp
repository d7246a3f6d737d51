/*
 * Starts a program with its standard streams on pipes and collects what it prints while a test
 * waits for it. Both public ways in end at the private Spawn constructor, which writes the whole
 * input and closes that pipe. From then on firstLine() and wait() read through pump(), which
 * appends to outText and errText. Once wait() has reaped the child it sets pid to -1, which stop()
 * and the destructor check.
 */
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <utility>

extern char** environ;

namespace kestrune::test
{

Process::Process (std::vector<std::string> args, const std::string& input, std::vector<std::string> wrapper)
    : Process (Spawn{}, [&]
      {
          // Both inserts go to the front, so the later one ends up first: the wrapper, then the
          // server program, then its arguments.
          args.insert (args.begin(), KESTRUNE_TEST_SERVER_EXE);
          args.insert (args.begin(), wrapper.begin(), wrapper.end());
          return args;
      }(), input)
{
}

Process Process::command (std::vector<std::string> argv, const std::string& input)
{
    return Process (Spawn{}, std::move (argv), input);
}

Process::Process (Spawn, std::vector<std::string> args, const std::string& input)
{
    int pin[2], pout[2], perr[2];
    // Close-on-exec keeps these ends out of spawned programs, while the dup2 copies on 0, 1 and 2
    // stay open. A child that held pin[1] itself would never see its input end.
    EXPECT_EQ (::pipe2 (pin, O_CLOEXEC) | ::pipe2 (pout, O_CLOEXEC) | ::pipe2 (perr, O_CLOEXEC), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pin[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, pout[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, perr[1], 2);

    std::vector<char*> argv;

    for (auto& a : args)
        argv.push_back (a.data());

    argv.push_back (nullptr);
    EXPECT_EQ (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0) << args[0];
    posix_spawn_file_actions_destroy (&actions);
    ::close (pin[0]);
    ::close (pout[1]);
    ::close (perr[1]);
    in = pin[1];
    out = pout[0];
    err = perr[0];

    if (! input.empty())
    {
        EXPECT_EQ (::write (in, input.data(), input.size()), (ssize_t) input.size());
    }

    ::close (in);
    in = -1;
}

Process::Process (Process&& other) noexcept
    : pid (std::exchange (other.pid, -1)), in (std::exchange (other.in, -1)),
      out (std::exchange (other.out, -1)), err (std::exchange (other.err, -1)),
      outText (std::move (other.outText)), errText (std::move (other.errText))
{
}

Process::~Process()
{
    // A moved-from or already reaped object has -1 here, and kill() with -1 would signal every
    // process it may.
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    if (out >= 0)
        ::close (out);

    if (err >= 0)
        ::close (err);
}

std::string Process::firstLine (int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (outText.find ('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (! pump (100))
            break;

    // Without a newline find() gives npos, and npos + 1 is 0, so a partial line comes back as an
    // empty string.
    return outText.substr (0, outText.find ('\n') + 1);
}

bool Process::pump (int timeoutMs)
{
    pollfd fds[] { { out, POLLIN, 0 }, { err, POLLIN, 0 } };

    if (::poll (fds, 2, timeoutMs) <= 0)
        return true;

    bool open = false;

    for (auto i : { 0, 1 })
    {
        // A silent stream still counts as open.
        if (fds[i].revents == 0)
        {
            open = true;
            continue;
        }

        char buffer[4096];
        auto n = ::read (fds[i].fd, buffer, sizeof (buffer));

        if (n > 0)
        {
            (i == 0 ? outText : errText).append (buffer, (size_t) n);
            open = true;
        }
    }

    return open;
}

int Process::wait (int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    int status = 0;

    while (std::chrono::steady_clock::now() < deadline)
    {
        pump (50);

        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;

            // Output can remain in the pipes after the exit. The limit of 100 rounds matters when
            // a grandchild keeps them open.
            for (int i = 0; i < 100 && pump (10); ++i)
                ;

            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }
    }

    return -1;
}

int Process::stop (int timeoutMs)
{
    if (pid <= 0)
        return -1;

    ::kill (pid, SIGTERM);
    return wait (timeoutMs);
}

// The whole line must match, with the newline that firstLine() keeps: one ending in ":8080" and a
// newline gives 8080.
int portOf (const std::string& line, const std::string& scheme)
{
    std::smatch m;
    std::regex pattern ("^listening on " + scheme + "://[0-9.]+:([0-9]+)\n$");
    return std::regex_match (line, m, pattern) ? std::stoi (m[1]) : -1;
}

} // namespace kestrune::test
