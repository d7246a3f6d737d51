#include "Platform.h"

namespace platform
{
    // A Windows program always has its desktop.
    bool canOpenDisplay (juce::String& displayName)
    {
        displayName = {};
        return true;
    }
}
