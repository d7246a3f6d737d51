#include "Platform.h"

#include <juce_events/juce_events.h>

#include <windows.h>

// Ctrl-C and Ctrl-Break in the console, the console closing, and the session
// ending (log off, shut down) all ask the program to end the way its close
// button does. A window's WM_QUERYENDSESSION reaches JUCE's own quit request.
namespace platform
{
    namespace
    {
        std::function<void()>* quitRequest = nullptr;

        BOOL WINAPI noteRequest (DWORD)
        {
            if (quitRequest != nullptr)
                juce::MessageManager::callAsync ([] { if (quitRequest != nullptr) (*quitRequest)(); });

            return TRUE;
        }
    }

    void onQuitSignals (std::function<void()> quit)
    {
        static std::function<void()> kept;
        kept = std::move (quit);
        quitRequest = &kept;
        SetConsoleCtrlHandler (noteRequest, TRUE);
    }
}
