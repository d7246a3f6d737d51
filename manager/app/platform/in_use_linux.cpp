#include "Platform.h"

namespace platform
{
    // Placeholder until in-use detection lands.
    bool isFolderInUse (const juce::File&) { return false; }
}
