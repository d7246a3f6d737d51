#include "Platform.h"
#include "windows_text.h"

#include <shellapi.h>

#include <thread>

namespace platform
{
    bool openWithDefaultHandler (const juce::String& addressOrPath, HandlerEnded whenEnded)
    {
        if (addressOrPath.isEmpty())
            return false;

        // The shell's own handler for the document or address, never a command
        // interpreter: the text is the file ShellExecute opens, nothing else.
        auto target = wide (addressOrPath);
        auto result = (INT_PTR) ShellExecuteW (nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);

        if (result <= 32)
            return false;

        // ShellExecute hands over and returns: the handler is not ours to wait for.
        if (whenEnded != nullptr)
            std::thread ([whenEnded = std::move (whenEnded)] { whenEnded (0); }).detach();

        return true;
    }
}
