/*
 * Connects the process to the console of the shell that started it, answers questions about the
 * standard streams, and reads one line with echo off. prepareProcess comes first, because the
 * other functions look up the standard handles it may replace. readSecretLine then takes one of
 * two paths: UTF-16 from a console through readConsoleLine, or raw bytes from a file or pipe
 * through readStreamLine. Both paths watch the interrupted flag, which a control handler sets
 * while the read waits.
 */
#include "Platform.h"
#include "windows_text.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace platform
{
    namespace
    {
        HANDLE handleFor (int fd)
        {
            // Asked anew on each call, so a handle replaced by reopenOnConsole is seen. A number
            // other than 0 or 1 means standard error.
            return fd == 0 ? GetStdHandle (STD_INPUT_HANDLE) : fd == 1 ? GetStdHandle (STD_OUTPUT_HANDLE) : GetStdHandle (STD_ERROR_HANDLE);
        }

        bool isUsable (HANDLE handle)
        {
            return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType (handle) != FILE_TYPE_UNKNOWN;
        }

        // A standard stream the parent gave us (a file, a pipe) stays; one it did
        // not give goes to the console we attached to.
        void reopenOnConsole (FILE* stream, DWORD which, const char* device, const char* mode)
        {
            if (isUsable (GetStdHandle (which)))
                return;

            // freopen changes only the C stream; SetStdHandle makes later GetStdHandle calls find
            // the console too.
            if (std::freopen (device, mode, stream) != nullptr)
                SetStdHandle (which, (HANDLE) _get_osfhandle (_fileno (stream)));
        }
    }

    void prepareProcess()
    {
        // A GUI-subsystem program gets no console of its own: started from cmd
        // or PowerShell, it writes to theirs.
        if (AttachConsole (ATTACH_PARENT_PROCESS))
        {
            // These come before the switch to binary below, since freopen opens the streams in
            // text mode by default.
            reopenOnConsole (stdin, STD_INPUT_HANDLE, "CONIN$", "r");
            reopenOnConsole (stdout, STD_OUTPUT_HANDLE, "CONOUT$", "w");
            reopenOnConsole (stderr, STD_ERROR_HANDLE, "CONOUT$", "w");
        }

        // Bytes pass as they are: UTF-8 text and line feeds, no translation.
        for (auto fd : { 0, 1, 2 })
            _setmode (fd, _O_BINARY);

        SetConsoleOutputCP (CP_UTF8);
    }

    bool isTerminal (int fd)
    {
        DWORD mode = 0;
        auto handle = handleFor (fd);
        // FILE_TYPE_CHAR also covers devices such as NUL; only a real console answers
        // GetConsoleMode.
        return isUsable (handle) && GetFileType (handle) == FILE_TYPE_CHAR && GetConsoleMode (handle, &mode);
    }

    int terminalColumns (int fd)
    {
        CONSOLE_SCREEN_BUFFER_INFO info {};

        // A file or a pipe has no screen buffer, so the call fails and the width falls back to 80.
        if (! GetConsoleScreenBufferInfo (handleFor (fd), &info))
            return 80;

        // Both edges are inclusive: Left 0 and Right 119 make 120 columns. This is the visible
        // window, not the buffer, which can be wider.
        auto columns = info.srWindow.Right - info.srWindow.Left + 1;
        return columns > 0 ? columns : 80;
    }

    namespace
    {
        // Windows runs the control handler on a thread of its own, hence the atomic.
        std::atomic<bool> interrupted { false };

        BOOL WINAPI noteInterrupt (DWORD event)
        {
            // Closing the console, logging off and shutting down are left to the next handler.
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
                return FALSE;

            // Set before the cancel, so that a read woken by it already finds the flag.
            interrupted = true;
            CancelIoEx (GetStdHandle (STD_INPUT_HANDLE), nullptr);
            // TRUE keeps the default handler from ending the process, which would leave the
            // console without echo.
            return TRUE;
        }

        // A password is at most a few hundred characters; no line end within 64 kB is no password.
        constexpr size_t longestLine = 65536;

        LineRead readConsoleLine (std::wstring& text)
        {
            auto input = GetStdHandle (STD_INPUT_HANDLE);

            for (;;)
            {
                wchar_t c = 0;
                DWORD got = 0;

                // The flag counts even when the call succeeds: an interrupted read can return with
                // no characters, which would otherwise pass for the end of input.
                if (! ReadConsoleW (input, &c, 1, &got, nullptr) || interrupted)
                    return interrupted ? LineRead::interrupted : LineRead::endOfInput;

                if (got == 0)
                    return text.empty() ? LineRead::endOfInput : LineRead::line;

                if (c == L'\n')
                    return LineRead::line;

                // Enter arrives as a carriage return and a line feed; the first is dropped here,
                // the second ends the line.
                if (c != L'\r')
                {
                    if (text.size() >= longestLine)
                        return LineRead::endOfInput;

                    text.push_back (c);
                }
            }
        }

        LineRead readStreamLine (std::string& text)
        {
            for (;;)
            {
                char c = 0;
                auto got = _read (0, &c, 1);

                if (interrupted)
                    return LineRead::interrupted;

                // Input that ends without a line feed still counts: "abc" and then the end gives a
                // line, while nothing at all gives endOfInput.
                if (got <= 0)
                    return text.empty() ? LineRead::endOfInput : LineRead::line;

                if (c == '\n')
                    return LineRead::line;

                if (text.size() >= longestLine)
                    return LineRead::endOfInput;

                text.push_back (c);
            }
        }
    }

    LineRead readSecretLine (const juce::String& prompt, juce::String& line)
    {
        // Cleared before the handler goes in: a flag left from an earlier call would end this
        // read, and clearing it later could lose a fresh Ctrl-C.
        interrupted = false;
        SetConsoleCtrlHandler (noteInterrupt, TRUE);
        LineRead outcome;

        if (isTerminal (0))
        {
            auto input = GetStdHandle (STD_INPUT_HANDLE);
            DWORD saved = 0;
            GetConsoleMode (input, &saved);

            // The prompt goes to standard error, so redirected standard output holds none of it.
            std::fputs (prompt.toRawUTF8(), stderr);
            std::fflush (stderr);

            // Line input without echo; put back as it was whatever happens.
            SetConsoleMode (input, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~(DWORD) ENABLE_ECHO_INPUT);
            std::wstring text;
            outcome = readConsoleLine (text);
            SetConsoleMode (input, saved);
            // With echo off the Enter key did not move the cursor, so the next output would follow
            // the prompt on the same line.
            std::fputs ("\n", stderr);
            line = juce::String (text.c_str());
        }
        else
        {
            std::string text;
            outcome = readStreamLine (text);

            // Binary mode keeps the carriage return of a CR LF file: "abc\r\n" reaches this point
            // as "abc\r".
            if (! text.empty() && text.back() == '\r')
                text.pop_back();

            line = juce::String::fromUTF8 (text.data(), (int) text.size());
        }

        SetConsoleCtrlHandler (noteInterrupt, FALSE);
        // The line is filled whatever the outcome, perhaps with a partial text, so the caller has
        // to look at the outcome first.
        return outcome;
    }
}
