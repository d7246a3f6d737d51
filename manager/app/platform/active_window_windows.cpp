/*
 * Answers two focus questions from the system's present state: whether there is no foreground
 * window, and whether keyboard focus lies in a given window or beneath it.
 */
#include "Platform.h"

#include <windows.h>

namespace platform
{
    bool isNoWindowActive()
    {
        return GetForegroundWindow() == nullptr;
    }

    bool hasFocusWithin (unsigned long window)
    {
        auto hwnd = (HWND) (uintptr_t) window;
        GUITHREADINFO info { sizeof (info) };

        // Thread id 0 means the foreground thread, whichever process owns it.
        if (! GetGUIThreadInfo (0, &info) || info.hwndFocus == nullptr)
            return false;

        return info.hwndFocus == hwnd || IsChild (hwnd, info.hwndFocus);
    }
}
