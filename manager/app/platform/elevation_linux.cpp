#include "Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        constexpr const char* pkexecPath = "/usr/bin/pkexec";

        // pkexec gives its target a clean environment; the direct start does the
        // same, so the helper behaves alike either way. LC_ALL=C keeps pkexec's own
        // messages in the words we look for.
        std::vector<std::string> cleanEnvironment()
        {
            return { "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C" };
        }

        struct Outcome
        {
            bool started = false;
            bool waitStopped = false;   // the caller stopped waiting; the child runs on
            int exitCode = -1;
            juce::String errorText;
        };

        constexpr int stopCheckMs = 100;

        Outcome spawnAndWait (std::vector<std::string> arguments, const std::function<bool()>& shouldStop)
        {
            std::vector<char*> argv;
            for (auto& a : arguments)
                argv.push_back (a.data());
            argv.push_back (nullptr);

            auto environment = cleanEnvironment();
            std::vector<char*> envp;
            for (auto& e : environment)
                envp.push_back (e.data());
            envp.push_back (nullptr);

            int errorPipe[2];
            if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
                return {};

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], 2);

            pid_t child = 0;
            auto failed = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy (&actions);
            ::close (errorPipe[1]);

            Outcome outcome;

            if (failed == 0)
            {
                // Read what pkexec says until every writer has gone, keeping the start.
                char buffer[1024];
                juce::MemoryOutputStream said;

                // The child is neither stopped nor waited for once the caller asks
                // to stop: an elevated helper finishes its job as its own process.
                auto stopped = [&]
                {
                    if (shouldStop == nullptr || ! shouldStop())
                        return false;

                    outcome.started = true;
                    outcome.waitStopped = true;
                    ::close (errorPipe[0]);
                    return true;
                };

                for (;;)
                {
                    pollfd readable { errorPipe[0], POLLIN, 0 };

                    if (::poll (&readable, 1, stopCheckMs) == 0)
                    {
                        if (stopped())
                            return outcome;

                        continue;
                    }

                    auto got = ::read (errorPipe[0], buffer, sizeof (buffer));

                    if (got < 0 && errno == EINTR)
                        continue;

                    if (got <= 0)
                        break;

                    if (said.getDataSize() < 8192)
                        said.write (buffer, (size_t) got);
                }

                int status = 0;

                for (int round = 0;; ++round)
                {
                    auto ended = ::waitpid (child, &status, shouldStop != nullptr ? WNOHANG : 0);

                    if (ended == child || (ended < 0 && errno != EINTR))
                        break;

                    if (round % (stopCheckMs / 10) == 0 && stopped())
                        return outcome;

                    if (ended == 0)
                        ::usleep (10000);
                }

                outcome.started = true;
                outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                outcome.errorText = said.toString();
            }

            ::close (errorPipe[0]);
            return outcome;
        }
    }

    juce::String runElevated (const juce::File& executable, const juce::File& jobFile,
                              const std::function<bool()>& shouldStop)
    {
        auto program = executable.getFullPathName().toStdString();
        auto job = jobFile.getFullPathName().toStdString();

        auto outcome = ::geteuid() == 0 ? spawnAndWait ({ program, "--install-system", job }, shouldStop)
                                        : spawnAndWait ({ pkexecPath, program, "--install-system", job }, shouldStop);

        if (! outcome.started || outcome.waitStopped)
            return "install_failed";

        if (::geteuid() == 0)
            return {};

        // 126: the person dismissed the prompt. 127: refused, or no agent to ask.
        if (outcome.exitCode == 126)
            return "permission_refused";

        if (outcome.exitCode == 127)
            return outcome.errorText.contains ("Not authorized") ? "permission_refused" : "install_failed";

        return {};
    }
}
