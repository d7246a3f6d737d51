#include "Platform.h"
#include "windows_text.h"

#include <juce_events/juce_events.h>

// One plugin manager per person and logon session: the first process owns a
// named mutex in the session's own namespace ("Local\", named with the
// person's security identifier) and a message-only window of the same name. A
// later start finds the mutex taken, hands its command line to that window
// (WM_COPYDATA, which carries the sender's data into the first process) and
// leaves.
namespace platform
{
    namespace
    {
        constexpr const wchar_t* windowClassName = L"KestruneAccessInstance";
        constexpr ULONG_PTR commandLineTag = 0x4b41434c; // "KACL"
        constexpr UINT handOverMilliseconds = 900;

        std::wstring instanceName()
        {
            return L"KestruneAccess-" + wide (currentUserSid());
        }
    }

    struct SingleInstance::Impl
    {
        HANDLE mutex = nullptr;
        HWND window = nullptr;
        Listener listener;

        static LRESULT CALLBACK windowProc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
        {
            if (message == WM_COPYDATA)
            {
                auto* data = reinterpret_cast<const COPYDATASTRUCT*> (lParam);
                auto* self = reinterpret_cast<Impl*> (GetWindowLongPtrW (hwnd, GWLP_USERDATA));

                if (data != nullptr && data->dwData == commandLineTag && self != nullptr && data->cbData < (1 << 16))
                {
                    auto commandLine = juce::String::fromUTF8 (static_cast<const char*> (data->lpData), (int) data->cbData);

                    // The sender waits for this answer: the listener runs after it.
                    juce::MessageManager::callAsync ([self, commandLine]
                    {
                        if (self->listener != nullptr)
                            self->listener (commandLine);
                    });
                    return TRUE;
                }

                return FALSE;
            }

            return DefWindowProcW (hwnd, message, wParam, lParam);
        }

        bool listen()
        {
            WNDCLASSEXW windowClass { sizeof (windowClass) };
            windowClass.lpfnWndProc = windowProc;
            windowClass.hInstance = GetModuleHandleW (nullptr);
            windowClass.lpszClassName = windowClassName;
            RegisterClassExW (&windowClass);

            window = CreateWindowExW (0, windowClassName, instanceName().c_str(), 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);

            if (window != nullptr)
                SetWindowLongPtrW (window, GWLP_USERDATA, (LONG_PTR) this);

            return window != nullptr;
        }

        static void handOver (const juce::String& commandLine)
        {
            auto first = FindWindowExW (HWND_MESSAGE, nullptr, windowClassName, instanceName().c_str());

            if (first == nullptr)
                return;

            // The first process may bring its window to the front.
            DWORD firstProcess = 0;
            GetWindowThreadProcessId (first, &firstProcess);
            AllowSetForegroundWindow (firstProcess);

            COPYDATASTRUCT data { commandLineTag, (DWORD) commandLine.getNumBytesAsUTF8(), (void*) commandLine.toRawUTF8() };
            DWORD_PTR answer = 0;
            SendMessageTimeoutW (first, WM_COPYDATA, 0, (LPARAM) &data, SMTO_ABORTIFHUNG, handOverMilliseconds, &answer);
        }
    };

    SingleInstance::SingleInstance() : impl (std::make_unique<Impl>()) {}

    SingleInstance::~SingleInstance()
    {
        if (impl->window != nullptr)
            DestroyWindow (impl->window);

        if (impl->mutex != nullptr)
            CloseHandle (impl->mutex);
    }

    bool SingleInstance::claim (const juce::String& commandLine)
    {
        auto name = L"Local\\" + instanceName();
        impl->mutex = CreateMutexW (nullptr, TRUE, name.c_str());
        auto alreadyRunning = impl->mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS;

        if (alreadyRunning)
        {
            if (impl->mutex != nullptr)
                CloseHandle (std::exchange (impl->mutex, nullptr));

            Impl::handOver (commandLine);
            return false;
        }

        impl->listen();
        return true;
    }

    void SingleInstance::setListener (Listener newListener)
    {
        impl->listener = std::move (newListener);
    }
}
