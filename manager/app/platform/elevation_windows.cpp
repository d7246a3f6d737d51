#include "Platform.h"
#include "windows_text.h"

#include <bcrypt.h>
#include <io.h>
#include <fcntl.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// The elevated copy of the program is started by the shell ("runas"), so it
// inherits no pipe of ours. It talks to the job through two one-way named
// pipes that the job makes first (FILE_FLAG_FIRST_PIPE_INSTANCE: a name taken
// by anyone else makes the job fail, never talk to them), under a random name,
// local only, that only the person's own account may open; the job also checks
// that what connected is the very process the shell started.
namespace platform
{
    namespace
    {
        constexpr const wchar_t* pipePrefix = L"\\\\.\\pipe\\kestrune-access-";
        constexpr int stopCheckMs = 100;
        constexpr DWORD pipeBuffer = 64 * 1024;

        // 128 bits from the system's random generator.
        juce::String randomHex()
        {
            unsigned char bytes[16] = {};

            if (! BCRYPT_SUCCESS (BCryptGenRandom (nullptr, bytes, sizeof (bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
                return {};

            return juce::String::toHexString (bytes, sizeof (bytes), 0);
        }

        struct Handle
        {
            HANDLE h = INVALID_HANDLE_VALUE;
            ~Handle() { reset(); }
            void reset() { if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle (h); h = INVALID_HANDLE_VALUE; }
            bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
        };

        // Owner and the person's own account only: "D:P(A;;GA;;;<sid>)".
        bool makeSecurity (SECURITY_ATTRIBUTES& attributes, PSECURITY_DESCRIPTOR& descriptor)
        {
            auto sid = currentUserSid();

            if (sid.isEmpty())
                return false;

            auto text = wide ("D:P(A;;GA;;;" + sid + ")");

            if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
                return false;

            attributes = { sizeof (attributes), descriptor, FALSE };
            return true;
        }

        HANDLE makePipe (const std::wstring& name, DWORD direction, SECURITY_ATTRIBUTES& attributes)
        {
            return CreateNamedPipeW (name.c_str(), direction | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                     1, pipeBuffer, pipeBuffer, 0, &attributes);
        }

        // Waits for the helper on the pipe, or for its process to end first.
        bool connect (HANDLE pipe, HANDLE process)
        {
            OVERLAPPED overlapped {};
            overlapped.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);

            if (overlapped.hEvent == nullptr)
                return false;

            auto connected = ConnectNamedPipe (pipe, &overlapped) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;

            if (! connected && GetLastError() == ERROR_IO_PENDING)
            {
                HANDLE waits[] = { overlapped.hEvent, process };
                auto which = WaitForMultipleObjects (2, waits, FALSE, INFINITE);
                DWORD ignored = 0;

                if (which == WAIT_OBJECT_0)
                    connected = GetOverlappedResult (pipe, &overlapped, &ignored, FALSE) != 0;
                else
                {
                    CancelIoEx (pipe, &overlapped);
                    GetOverlappedResult (pipe, &overlapped, &ignored, TRUE);
                }
            }

            CloseHandle (overlapped.hEvent);

            // Only the process the shell started for us may be at the other end.
            ULONG client = 0;
            return connected && GetNamedPipeClientProcessId (pipe, &client) && client == GetProcessId (process);
        }

        bool writeAllTo (HANDLE pipe, const std::string& text)
        {
            OVERLAPPED overlapped {};
            overlapped.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
            size_t done = 0;

            while (overlapped.hEvent != nullptr && done < text.size())
            {
                DWORD written = 0;
                ResetEvent (overlapped.hEvent);

                if (! WriteFile (pipe, text.data() + done, (DWORD) (text.size() - done), nullptr, &overlapped)
                     && GetLastError() != ERROR_IO_PENDING)
                    break;

                if (! GetOverlappedResult (pipe, &overlapped, &written, TRUE) || written == 0)
                    break;

                done += written;
            }

            if (overlapped.hEvent != nullptr)
                CloseHandle (overlapped.hEvent);

            return done == text.size();
        }
    }

    //==============================================================================
    struct ElevatedHelper::Impl
    {
        std::mutex lock, callbackLock;
        std::condition_variable changed;
        bool ended = false, started = false, inputEnded = false, connected = false, withdrawn = false;
        DWORD shellError = 0;
        std::string pendingInput;
        ElevationListener stages;
        LineListener lines;

        void run (std::wstring executable, std::wstring name, bool mayPrompt)
        {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            SECURITY_ATTRIBUTES attributes {};
            Handle toHelper, fromHelper, process;

            if (makeSecurity (attributes, descriptor))
            {
                toHelper.h = makePipe (name + L"-in", PIPE_ACCESS_OUTBOUND, attributes);
                fromHelper.h = makePipe (name + L"-out", PIPE_ACCESS_INBOUND, attributes);
            }

            if (descriptor != nullptr)
                LocalFree (descriptor);

            if (toHelper.valid() && fromHelper.valid())
            {
                if (mayPrompt)
                    tellStage (ElevationStage::askingPermission);

                auto comInitialised = SUCCEEDED (CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
                auto parameters = L"--install-system " + name;

                SHELLEXECUTEINFOW info {};
                info.cbSize = sizeof (info);
                info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
                info.lpVerb = L"runas";
                info.lpFile = executable.c_str();
                info.lpParameters = parameters.c_str();
                info.nShow = SW_HIDE;

                if (! ShellExecuteExW (&info))
                    shellError = GetLastError();
                else
                    process.h = info.hProcess;

                if (comInitialised)
                    CoUninitialize();
            }
            else
            {
                shellError = ERROR_INVALID_HANDLE;
            }

            if (process.valid() && connect (fromHelper.h, process.h) && connect (toHelper.h, process.h))
            {
                {
                    std::lock_guard<std::mutex> guard (lock);
                    connected = true;
                }

                std::thread writer ([this, pipe = toHelper.h] { writeUntilEnd (pipe); });
                readUntilEnd (fromHelper.h);
                writer.join();
            }

            if (process.valid())
                WaitForSingleObject (process.h, INFINITE);

            std::lock_guard<std::mutex> guard (lock);
            ended = true;
            changed.notify_all();
        }

        void writeUntilEnd (HANDLE pipe)
        {
            std::unique_lock<std::mutex> guard (lock);

            for (;;)
            {
                changed.wait (guard, [this] { return ! pendingInput.empty() || inputEnded || ended; });

                if (! pendingInput.empty())
                {
                    auto text = std::exchange (pendingInput, {});
                    guard.unlock();
                    auto ok = writeAllTo (pipe, text);
                    guard.lock();

                    if (! ok)
                        break;

                    continue;
                }

                break;
            }

            // The end of the input is the end of the pipe: the helper reads it as the end of its requests.
            guard.unlock();
            FlushFileBuffers (pipe);
            DisconnectNamedPipe (pipe);
        }

        void readUntilEnd (HANDLE pipe)
        {
            std::string output;
            OVERLAPPED overlapped {};
            overlapped.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
            char buffer[4096];

            while (overlapped.hEvent != nullptr)
            {
                DWORD got = 0;
                ResetEvent (overlapped.hEvent);

                if (! ReadFile (pipe, buffer, sizeof (buffer), nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
                    break;

                if (! GetOverlappedResult (pipe, &overlapped, &got, TRUE) || got == 0)
                    break;

                output.append (buffer, got);

                for (auto end = output.find ('\n'); end != std::string::npos; end = output.find ('\n'))
                {
                    auto line = juce::String::fromUTF8 (output.data(), (int) end).trimCharactersAtEnd ("\r");
                    output.erase (0, end + 1);
                    takeLine (line);
                }

                // A helper that talks without line ends is not one.
                if (output.size() > 65536)
                    output.clear();
            }

            if (overlapped.hEvent != nullptr)
                CloseHandle (overlapped.hEvent);

            // Nothing more can reach the helper once it stopped answering.
            std::lock_guard<std::mutex> guard (lock);
            inputEnded = true;
            changed.notify_all();
        }

        void tellStage (ElevationStage stage)
        {
            std::lock_guard<std::mutex> guard (callbackLock);

            if (stages != nullptr)
                stages (stage);
        }

        void takeLine (const juce::String& line)
        {
            bool first = false;

            {
                std::lock_guard<std::mutex> guard (lock);

                if (! started && line == helperStartedLine)
                    first = started = true;
            }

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

        juce::String outcome() const
        {
            // Withdrawn while the shell still asked: the helper, if the person then
            // agreed, found its input already ended and did nothing.
            if (withdrawn)
                return "cancelled";

            if (started)
                return {};

            // The person declined the administrator prompt.
            return shellError == ERROR_CANCELLED ? juce::String ("permission_refused") : juce::String ("install_failed");
        }
    };

    ElevatedHelper::ElevatedHelper (const juce::File& executable, ElevationListener stages, LineListener lines)
        : impl (std::make_shared<Impl>())
    {
        impl->stages = std::move (stages);
        impl->lines = std::move (lines);

        // The shell's prompt blocks its caller: it runs on a thread of its own,
        // which owns its share of the state and sees the helper to its end.
        std::thread ([state = impl, exe = wide (executable), name = std::wstring (pipePrefix) + wide (randomHex()),
                      mayPrompt = ! isAdministrator()]
                     { state->run (exe, name, mayPrompt); }).detach();
    }

    ElevatedHelper::~ElevatedHelper()
    {
        {
            std::lock_guard<std::mutex> guard (impl->callbackLock);
            impl->stages = nullptr;
            impl->lines = nullptr;
        }

        std::lock_guard<std::mutex> guard (impl->lock);
        impl->inputEnded = true;
        impl->changed.notify_all();
    }

    bool ElevatedHelper::send (const juce::String& line)
    {
        std::lock_guard<std::mutex> guard (impl->lock);

        if (impl->ended || impl->inputEnded)
            return false;

        // Lines sent before the helper connects wait here, as they wait in the pipe on Linux.
        impl->pendingInput += (line + "\n").toStdString();
        impl->changed.notify_all();
        return true;
    }

    void ElevatedHelper::withdraw()
    {
        std::lock_guard<std::mutex> guard (impl->lock);

        // The shell's consent prompt cannot be taken back from here; what can be is
        // everything it would lead to: no line reaches a helper started after this.
        if (! impl->connected && ! impl->started && ! impl->ended && ! impl->withdrawn)
        {
            impl->withdrawn = true;
            impl->pendingInput.clear();
            impl->inputEnded = true;
            impl->changed.notify_all();
        }
    }

    bool ElevatedHelper::hasEnded() const
    {
        std::lock_guard<std::mutex> guard (impl->lock);
        return impl->ended;
    }

    juce::String ElevatedHelper::finish (const std::function<bool()>& shouldStop)
    {
        std::unique_lock<std::mutex> guard (impl->lock);
        impl->inputEnded = true;
        impl->changed.notify_all();

        while (! impl->ended)
        {
            impl->changed.wait_for (guard, std::chrono::milliseconds (stopCheckMs));

            // An elevated helper finishes what it was given as its own process.
            if (! impl->ended && shouldStop != nullptr)
            {
                guard.unlock();
                auto stop = shouldStop();
                guard.lock();

                if (stop)
                    return "install_failed";
            }
        }

        return impl->outcome();
    }

    //==============================================================================
    bool openHelperChannel (const juce::String& argument, int& input, int& output)
    {
        auto name = wide (argument);

        if (! argument.startsWith (juce::String (pipePrefix)) || ! argument.substring ((int) wcslen (pipePrefix)).containsOnly ("0123456789abcdef")
             || argument.length() != (int) wcslen (pipePrefix) + 32)
            return false;

        auto in = CreateFileW ((name + L"-in").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        auto out = CreateFileW ((name + L"-out").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);

        if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE)
        {
            if (in != INVALID_HANDLE_VALUE) CloseHandle (in);
            if (out != INVALID_HANDLE_VALUE) CloseHandle (out);
            return false;
        }

        input = _open_osfhandle ((intptr_t) in, _O_RDONLY | _O_BINARY);
        output = _open_osfhandle ((intptr_t) out, _O_WRONLY | _O_BINARY);
        return input >= 0 && output >= 0;
    }
}
