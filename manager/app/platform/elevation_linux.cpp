/*
 * Starts the helper executable as root, through pkexec unless the program already is root, and
 * talks to it in lines over its standard input and output. The constructor spawns the process and
 * hands its output to a detached reader thread, which passes lines to the listeners and finally
 * records the exit code. Callers send requests, may withdraw while permission is still being
 * asked, and call finish to close the input and get an outcome, where an empty string means the
 * helper ran. The shared Impl lets the reader outlive the owner.
 */
#include "Platform.h"
#include "spawn_attributes_linux.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform
{
    namespace
    {
        constexpr const char* pkexecPath = "/usr/bin/pkexec";
        constexpr int stopCheckMs = 100;
        constexpr size_t keptErrorText = 8192;

        // pkexec gives its target a clean environment; the direct start does the
        // same, so the helper behaves alike either way. The person's locale goes
        // along, so that the administrator prompt comes in their language
        // (pkexec's own failure texts are never translated).
        std::vector<std::string> cleanEnvironment()
        {
            std::vector<std::string> environment { "PATH=/usr/sbin:/usr/bin:/sbin:/bin" };

            for (auto* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
            {
                auto value = juce::SystemStats::getEnvironmentVariable (name, {});

                // A value such as "de_DE.UTF-8" passes; one of 100 characters or more, or with a
                // character such as "/" in it, is left out whole.
                if (value.isNotEmpty() && value.length() < 100 && value.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-@:"))
                    environment.push_back (std::string (name) + "=" + value.toStdString());
            }

            return environment;
        }

        // The pointers lead into the given strings, which must stay alive and unchanged while the
        // result is used. The closing nullptr is the end mark that argv and envp need.
        std::vector<char*> pointersTo (std::vector<std::string>& texts)
        {
            std::vector<char*> pointers;

            for (auto& t : texts)
                pointers.push_back (t.data());

            pointers.push_back (nullptr);
            return pointers;
        }
    }

    //==============================================================================
    struct ElevatedHelper::Impl
    {
        // lock guards the process state and callbackLock the two listeners. Listeners run under
        // callbackLock alone, so one may call hasEnded or send, but must not destroy the
        // ElevatedHelper, whose destructor takes the same lock.
        std::mutex lock, callbackLock;
        std::condition_variable changed;
        bool ended = false, started = false, throughPkexec = false, spawned = false, withdrawn = false;
        int exitCode = -1;
        pid_t child = 0;
        std::string errorText;
        int input = -1;

        ElevationListener stages;
        LineListener lines;

        // Reads the helper side's output until every writer has gone, then reaps it.
        void readUntilEnd (pid_t child, int errorFd, int outputFd)
        {
            std::string output;
            // Both pipes are watched together, so that a helper filling one of them never blocks
            // while this thread waits on the other.
            pollfd fds[] = { { errorFd, POLLIN, 0 }, { outputFd, POLLIN, 0 } };

            while (fds[0].fd >= 0 || fds[1].fd >= 0)
            {
                if (::poll (fds, 2, -1) < 0)
                {
                    if (errno == EINTR)
                        continue;

                    break;
                }

                for (auto& fd : fds)
                {
                    if (fd.fd < 0 || fd.revents == 0)
                        continue;

                    char buffer[4096];
                    auto got = ::read (fd.fd, buffer, sizeof (buffer));

                    if (got < 0 && (errno == EINTR || errno == EAGAIN))
                        continue;

                    if (got <= 0)
                    {
                        // poll skips negative descriptors, and the outer loop ends once both are
                        // negative. The real descriptors are closed after it, from the parameters.
                        fd.fd = -1;
                        continue;
                    }

                    if (&fd == &fds[0])
                    {
                        std::lock_guard<std::mutex> guard (lock);

                        // The size is checked before appending, so the text can pass the limit by
                        // up to one buffer. Later text is still read, only dropped, which keeps
                        // the pipe from filling up.
                        if (errorText.size() < keptErrorText)
                            errorText.append (buffer, (size_t) got);

                        continue;
                    }

                    output.append (buffer, (size_t) got);

                    // A read can end in mid-line: from "ab\ncd" the line "ab" is delivered and
                    // "cd" waits for the next read.
                    for (auto end = output.find ('\n'); end != std::string::npos; end = output.find ('\n'))
                    {
                        auto line = juce::String::fromUTF8 (output.data(), (int) end);
                        output.erase (0, end + 1);
                        takeLine (line);
                    }

                    // A helper that talks without line ends is not one.
                    if (output.size() > 65536)
                        output.clear();
                }
            }

            int status = 0;

            while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

            ::close (errorFd);
            ::close (outputFd);

            std::lock_guard<std::mutex> guard (lock);
            // A process ended by a signal has no exit status and counts as -1.
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            ended = true;
            changed.notify_all();
        }

        // Lines before helperStartedLine are dropped. That line itself is reported as the
        // helperRunning stage, and only those after it reach the line listener.
        void takeLine (const juce::String& line)
        {
            bool first = false;

            {
                std::lock_guard<std::mutex> guard (lock);

                if (! started && line == helperStartedLine)
                    first = started = true;
            }

            // The owner clears the listeners when it goes; this thread may outlive it.
            std::lock_guard<std::mutex> guard (callbackLock);

            if (first)
            {
                if (stages != nullptr)
                    stages (ElevationStage::helperRunning);
            }
            else if (started && lines != nullptr)
            {
                lines (line);
            }
        }

        // Reads the shared state without locking, so the caller must hold lock. Once the helper
        // has started the result is empty whatever its exit code; the codes below are looked at
        // only when pkexec ended without starting it.
        juce::String outcome()
        {
            if (! spawned)
                return "install_failed";

            if (! throughPkexec || started)
                return started ? juce::String() : juce::String ("install_failed");

            // Comes before the exit codes because a pkexec ended by SIGTERM leaves -1, which would
            // otherwise be reported as install_failed.
            if (withdrawn)
                return "cancelled";

            // 126: the person dismissed the prompt. 127: refused, or nobody to ask.
            if (exitCode == 126)
                return "permission_refused";

            // Asked and not authorised: most often a wrong administrator password
            // (a graphical agent asks again; the text agent gives up), else a rule.
            if (exitCode == 127 && juce::String (errorText).contains ("Not authorized"))
                return "not_authorized";

            if (exitCode == 127 && (juce::String (errorText).contains ("authentication agent")))
                return "no_agent";

            return "install_failed";
        }
    };

    ElevatedHelper::ElevatedHelper (const juce::File& executable, ElevationListener stages, LineListener lines)
        : impl (std::make_shared<Impl>())
    {
        impl->stages = std::move (stages);
        impl->lines = std::move (lines);
        // A program already running as root starts the helper directly, with no prompt and no
        // askingPermission stage.
        impl->throughPkexec = ::geteuid() != 0;

        std::vector<std::string> arguments;

        if (impl->throughPkexec)
            arguments.push_back (pkexecPath);

        arguments.push_back (executable.getFullPathName().toStdString());
        arguments.push_back ("--install-system");
        arguments.push_back ("-");

        auto argv = pointersTo (arguments);
        auto environment = cleanEnvironment();
        auto envp = pointersTo (environment);

        int inputPipe[2], outputPipe[2], errorPipe[2];

        // O_CLOEXEC keeps the original pipe ends out of the child, while the copies made by dup2
        // below stay open as 0, 1 and 2. If the child inherited the write end of its own input, it
        // would never see that input end.
        if (::pipe2 (inputPipe, O_CLOEXEC) != 0)
            return;

        if (::pipe2 (outputPipe, O_CLOEXEC) != 0 || ::pipe2 (errorPipe, O_CLOEXEC) != 0)
        {
            ::close (inputPipe[0]);
            ::close (inputPipe[1]);
            return;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, inputPipe[0], 0);
        posix_spawn_file_actions_adddup2 (&actions, outputPipe[1], 1);
        posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], 2);

        // This stage is reported on the constructor's own thread, before the spawn; helperRunning
        // comes later from the reader thread.
        if (impl->throughPkexec && impl->stages != nullptr)
            impl->stages (ElevationStage::askingPermission);

        const SpawnAttributes attributes;
        pid_t child = 0;
        auto failed = posix_spawn (&child, argv[0], &actions, attributes.get(), argv.data(), envp.data());
        // The child's pipe ends are closed on this side whether or not the spawn worked. A write
        // end kept open here would stop the reader from ever seeing end of file.
        posix_spawn_file_actions_destroy (&actions);
        ::close (inputPipe[0]);
        ::close (outputPipe[1]);
        ::close (errorPipe[1]);

        if (failed != 0)
        {
            ::close (inputPipe[1]);
            ::close (outputPipe[0]);
            ::close (errorPipe[0]);
            impl->ended = true;
            return;
        }

        impl->spawned = true;
        impl->input = inputPipe[1];
        impl->child = child;

        // The reader owns its share of the state: a caller that stops waiting
        // leaves it to see the helper to its end.
        std::thread ([state = impl, child, e = errorPipe[0], o = outputPipe[0]] { state->readUntilEnd (child, e, o); }).detach();
    }

    ElevatedHelper::~ElevatedHelper()
    {
        {
            // Taking this lock waits for a listener call in progress, so no listener runs once the
            // destructor has returned.
            std::lock_guard<std::mutex> guard (impl->callbackLock);
            impl->stages = nullptr;
            impl->lines = nullptr;
        }

        std::lock_guard<std::mutex> guard (impl->lock);

        if (impl->input >= 0)
            ::close (std::exchange (impl->input, -1));
    }

    // Returns false once the helper has ended or the input was closed by withdraw or finish. True
    // means the pipe took the whole line, not that the helper has read it.
    bool ElevatedHelper::send (const juce::String& line)
    {
        auto text = (line + "\n").toStdString();
        int fd;

        {
            std::lock_guard<std::mutex> guard (impl->lock);
            fd = impl->ended ? -1 : impl->input;
        }

        for (size_t done = 0; fd >= 0 && done < text.size();)
        {
            auto written = ::write (fd, text.data() + done, text.size() - done);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            // A write may take only part of the text, so the next one goes on from where it
            // stopped.
            done += (size_t) written;
        }

        return fd >= 0;
    }

    void ElevatedHelper::withdraw()
    {
        std::lock_guard<std::mutex> guard (impl->lock);

        // pkexec still runs as the person while it asks (they may signal it);
        // once it has started the helper as root, a signal no longer reaches it.
        if (impl->throughPkexec && impl->spawned && ! impl->started && ! impl->ended && ! impl->withdrawn)
        {
            // Set under the same lock that outcome is read under, so the end of pkexec is reported
            // as cancelled. The conditions above make a second call, or one after the helper has
            // started, do nothing.
            impl->withdrawn = true;
            ::kill (impl->child, SIGTERM);

            if (impl->input >= 0)
                ::close (std::exchange (impl->input, -1));
        }
    }

    bool ElevatedHelper::hasEnded() const
    {
        std::lock_guard<std::mutex> guard (impl->lock);
        return impl->ended;
    }

    // Closes the input first, which the helper sees as the end of its requests; nothing can be
    // sent afterwards. Then it waits for the reader to record the end, asking shouldStop about
    // every 100 ms.
    juce::String ElevatedHelper::finish (const std::function<bool()>& shouldStop)
    {
        std::unique_lock<std::mutex> guard (impl->lock);

        if (impl->input >= 0)
            ::close (std::exchange (impl->input, -1));

        while (! impl->ended)
        {
            // The wait releases lock, which the reader needs in order to set ended.
            impl->changed.wait_for (guard, std::chrono::milliseconds (stopCheckMs));

            // An elevated helper finishes what it was given as its own process.
            if (! impl->ended && shouldStop != nullptr)
            {
                // shouldStop is foreign code and runs unlocked, so it may use this object and does
                // not hold up the reader.
                guard.unlock();
                auto stop = shouldStop();
                guard.lock();

                // Stopping gives up only the wait: no signal is sent, and the detached reader
                // still reaps the process.
                if (stop)
                    return "install_failed";
            }
        }

        return impl->outcome();
    }
}

namespace platform
{
    // The helper's channel is its standard input and output ("-").
    bool openHelperChannel (const juce::String&, int&, int&) { return false; }
}
