#include "Platform.h"

#include <juce_graphics/juce_graphics.h>

namespace platform
{
    // The window class takes the icon resource of kestrune-access.exe, in every size.
    void setWindowIcons (void*, const juce::Array<juce::Image>&) {}
}
