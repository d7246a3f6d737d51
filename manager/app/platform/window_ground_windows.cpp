#include "Platform.h"

namespace platform
{
    // JUCE fills the window with its background colour from the first WM_PAINT.
    void setWindowGround (void*, juce::uint32) {}
}
