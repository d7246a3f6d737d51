#include "Platform.h"
#include "spawn_attributes_linux.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform
{
    static juce::String findOnPath (const juce::String& program)
    {
        auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

        for (auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        {
            auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (program) : juce::File();

            if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate.getFullPathName();
        }

        return {};
    }

    bool openWithDefaultHandler (const juce::String& addressOrPath, HandlerEnded whenEnded)
    {
        // Looked up each time: an opener installed while the program runs counts.
        const auto opener = findOnPath ("xdg-open");

        if (opener.isEmpty() || addressOrPath.isEmpty())
            return false;

        // The text is one argument of xdg-open: no shell ever sees it.
        std::string program = opener.toStdString();
        std::string argument = addressOrPath.toStdString();
        char* argv[] = { program.data(), argument.data(), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        const SpawnAttributes attributes (POSIX_SPAWN_SETSID);

        pid_t child = 0;
        auto failed = posix_spawn (&child, program.c_str(), &actions, attributes.get(), argv, environ);

        posix_spawn_file_actions_destroy (&actions);

        if (failed != 0)
            return false;

        // xdg-open may run a viewer in the foreground until it closes: reap it
        // on a thread of its own, never on the caller's, and tell how it ended.
        std::thread ([child, whenEnded = std::move (whenEnded)]
        {
            int status = 0;
            pid_t ended;

            while ((ended = waitpid (child, &status, 0)) < 0 && errno == EINTR) {}

            if (whenEnded != nullptr)
                whenEnded (ended == child && WIFEXITED (status) ? WEXITSTATUS (status) : -1);
        }).detach();

        return true;
    }
}
