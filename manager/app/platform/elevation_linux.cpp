#include "Platform.h"
#include "spawn_attributes_linux.h"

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

        // Asked while waiting; never when the caller gave nothing to ask.
        bool asksToStop (const std::function<bool()>& shouldStop)
        {
            return shouldStop != nullptr && shouldStop();
        }

        // Reads what the helper side says on both pipes until every writer has
        // gone: its standard error is kept (its start only), its standard output
        // is watched for the helper's first line.
        juce::String readUntilClosed (int errorFd, int outputFd, const std::function<void()>& onHelperStarted,
                                      const std::function<bool()>& shouldStop, bool& stopped)
        {
            juce::MemoryOutputStream said;
            std::string output;
            bool started = false;
            pollfd fds[] = { { errorFd, POLLIN, 0 }, { outputFd, POLLIN, 0 } };

            while (fds[0].fd >= 0 || fds[1].fd >= 0)
            {
                auto ready = ::poll (fds, 2, shouldStop != nullptr ? stopCheckMs : -1);

                if (ready < 0)
                {
                    if (errno == EINTR)
                        continue;

                    break;
                }

                if (ready == 0 && asksToStop (shouldStop))
                {
                    stopped = true;
                    break;
                }

                for (auto& fd : fds)
                {
                    if (fd.fd < 0 || fd.revents == 0)
                        continue;

                    char buffer[1024];
                    auto got = ::read (fd.fd, buffer, sizeof (buffer));

                    if (got < 0 && (errno == EINTR || errno == EAGAIN))
                        continue;

                    if (got <= 0)
                    {
                        fd.fd = -1;
                        continue;
                    }

                    if (&fd == &fds[0])
                    {
                        if (said.getDataSize() < 8192)
                            said.write (buffer, (size_t) got);
                    }
                    else if (! started && output.size() < 8192)
                    {
                        output.append (buffer, (size_t) got);

                        if (output.find (std::string (helperStartedLine) + "\n") != std::string::npos)
                        {
                            started = true;

                            if (onHelperStarted != nullptr)
                                onHelperStarted();
                        }
                    }
                }
            }

            return said.toString();
        }

        Outcome spawnAndWait (std::vector<std::string> arguments, const std::function<void()>& onHelperStarted,
                              const std::function<bool()>& shouldStop)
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

            int errorPipe[2], outputPipe[2];
            if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
                return {};

            if (::pipe2 (outputPipe, O_CLOEXEC) != 0)
            {
                ::close (errorPipe[0]);
                ::close (errorPipe[1]);
                return {};
            }

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2 (&actions, outputPipe[1], 1);
            posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], 2);

            const SpawnAttributes attributes;
            pid_t child = 0;
            auto failed = posix_spawn (&child, argv[0], &actions, attributes.get(), argv.data(), envp.data());
            posix_spawn_file_actions_destroy (&actions);
            ::close (errorPipe[1]);
            ::close (outputPipe[1]);

            Outcome outcome;

            if (failed == 0)
            {
                outcome.started = true;

                // Once the caller asks to stop, the child is neither stopped nor
                // waited for: an elevated helper finishes its job as its own process.
                auto said = readUntilClosed (errorPipe[0], outputPipe[0], onHelperStarted, shouldStop, outcome.waitStopped);
                int status = 0;

                for (int round = 0; ! outcome.waitStopped; ++round)
                {
                    auto ended = ::waitpid (child, &status, shouldStop != nullptr ? WNOHANG : 0);

                    if (ended == child || (ended < 0 && errno != EINTR))
                        break;

                    if (round % (stopCheckMs / 10) == 0 && asksToStop (shouldStop))
                        outcome.waitStopped = true;
                    else if (ended == 0)
                        ::usleep (10000);
                }

                outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                outcome.errorText = said;
            }

            ::close (errorPipe[0]);
            ::close (outputPipe[0]);
            return outcome;
        }
    }

    juce::String runElevated (const juce::File& executable, const juce::File& jobFile, const ElevationListener& listener,
                              const std::function<bool()>& shouldStop)
    {
        auto program = executable.getFullPathName().toStdString();
        auto job = jobFile.getFullPathName().toStdString();

        auto tell = [&listener] (ElevationStage stage)
        {
            if (listener != nullptr)
                listener (stage);
        };

        auto helperStarted = [&tell] { tell (ElevationStage::helperRunning); };

        if (::geteuid() == 0)
        {
            auto outcome = spawnAndWait ({ program, "--install-system", job }, helperStarted, shouldStop);
            return outcome.started && ! outcome.waitStopped ? juce::String() : juce::String ("install_failed");
        }

        tell (ElevationStage::askingPermission);
        auto outcome = spawnAndWait ({ pkexecPath, program, "--install-system", job }, helperStarted, shouldStop);

        if (! outcome.started || outcome.waitStopped)
            return "install_failed";

        // 126: the person dismissed the prompt. 127: refused, or no agent to ask.
        if (outcome.exitCode == 126)
            return "permission_refused";

        if (outcome.exitCode == 127)
            return outcome.errorText.contains ("Not authorized") ? "permission_refused" : "install_failed";

        return {};
    }
}
