#include "Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform
{
    void prepareProcess()
    {
        // A write to a reader that has gone (the web view's host) answers an error instead.
        std::signal (SIGPIPE, SIG_IGN);
    }

    bool isTerminal (int fd)
    {
        return ::isatty (fd) == 1;
    }

    // Gives 80 when the size cannot be read or the terminal reports a width of 0.
    int terminalColumns (int fd)
    {
        winsize size {};
        return ::ioctl (fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? (int) size.ws_col : 80;
    }

    namespace
    {
        // Ctrl-C while echo is off: the read returns, the terminal is put back.
        volatile std::sig_atomic_t interrupted = 0;
        void noteInterrupt (int) { interrupted = 1; }

        LineRead readLine (std::string& text)
        {
            for (;;)
            {
                char c = 0;
                // One byte at a time, so nothing after the line end is taken from input meant for
                // a later read.
                auto got = ::read (0, &c, 1);

                if (got < 0 && errno == EINTR)
                {
                    if (interrupted)
                        return LineRead::interrupted;

                    continue;
                }

                // Input that stops without a line end still counts as a line if it holds text; a
                // read error is treated the same way.
                if (got <= 0)
                    return text.empty() ? LineRead::endOfInput : LineRead::line;

                if (c == '\n')
                    return LineRead::line;

                // A password is at most a few hundred bytes; no line end within 64 kB is no password.
                if (text.size() >= 65536)
                    return LineRead::endOfInput;

                text.push_back (c);
            }
        }
    }

    LineRead readSecretLine (const juce::String& prompt, juce::String& line)
    {
        std::string text;
        const auto onTerminal = isTerminal (0);
        termios saved {};
        const auto hasTerminal = onTerminal && ::tcgetattr (0, &saved) == 0;

        if (onTerminal)
        {
            std::fputs (prompt.toRawUTF8(), stderr);
            std::fflush (stderr);
        }

        if (hasTerminal)
        {
            auto quiet = saved;
            quiet.c_lflag &= (tcflag_t) ~ECHO;
            // ECHONL still shows the line end, so the cursor moves on after Enter.
            quiet.c_lflag |= ECHONL;
            ::tcsetattr (0, TCSAFLUSH, &quiet);
        }

        // Ctrl-C (or a request to end) while the read waits: it returns at once.
        struct sigaction action {}, previousInterrupt {}, previousTerminate {};
        // sa_flags stays 0, so SA_RESTART is off and a waiting read fails with EINTR instead of
        // resuming.
        action.sa_handler = noteInterrupt;
        sigemptyset (&action.sa_mask);
        interrupted = 0;
        ::sigaction (SIGINT, &action, &previousInterrupt);
        ::sigaction (SIGTERM, &action, &previousTerminate);

        auto outcome = readLine (text);

        ::sigaction (SIGINT, &previousInterrupt, nullptr);
        ::sigaction (SIGTERM, &previousTerminate, nullptr);

        if (hasTerminal)
        {
            ::tcsetattr (0, TCSAFLUSH, &saved);

            if (outcome == LineRead::interrupted)
                std::fputs ("\n", stderr);
        }

        // Input with CRLF line ends: "abc\r\n" arrives here as "abc\r".
        if (! text.empty() && text.back() == '\r')
            text.pop_back();

        line = juce::String::fromUTF8 (text.data(), (int) text.size());
        std::fill (text.begin(), text.end(), '\0');
        return outcome;
    }
}
