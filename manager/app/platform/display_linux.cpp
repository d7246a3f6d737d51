/*
 * Tells whether the X server named by DISPLAY accepts a connection, by opening one and closing it
 * again; displayName receives the variable's text either way.
 */
#include "Platform.h"

#include <X11/Xlib.h>

namespace platform
{
    bool canOpenDisplay (juce::String& displayName)
    {
        displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

        if (displayName.isEmpty())
            return false;

        auto* display = XOpenDisplay (displayName.toRawUTF8());

        if (display == nullptr)
            return false;

        XCloseDisplay (display);
        return true;
    }
}
