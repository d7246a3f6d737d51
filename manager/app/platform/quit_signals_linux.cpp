/*
 * Calls quit from the message loop when SIGTERM, SIGHUP or SIGINT arrives, with a pipe carrying
 * the news out of the signal handler.
 */
#include "Platform.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        // The handler may do almost nothing: it writes one byte into a pipe that the
        // message loop watches.
        int wakeWriter = -1;

        void noteSignal (int)
        {
            // The interrupted code may be about to read errno, which write can change.
            const auto savedErrno = errno;
            const char byte = 1;
            [[maybe_unused]] auto written = ::write (wakeWriter, &byte, 1);
            errno = savedErrno;
        }
    }

    void onQuitSignals (std::function<void()> quit)
    {
        int wake[2];

        // Non-blocking on both ends: the handler can't hang on a full pipe, and the draining loop
        // below stops once the pipe is empty.
        if (::pipe2 (wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        wakeWriter = wake[1];

        juce::LinuxEventLoop::registerFdCallback (wake[0], [reader = wake[0], quit = std::move (quit)] (int)
        {
            char bytes[64];
            while (::read (reader, bytes, sizeof (bytes)) > 0) {}

            quit();
        });

        // The handlers come last, when wakeWriter and the reader are in place.
        struct sigaction action {};
        action.sa_handler = noteSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);

        for (auto signal : { SIGTERM, SIGHUP, SIGINT })
            ::sigaction (signal, &action, nullptr);
    }
}
