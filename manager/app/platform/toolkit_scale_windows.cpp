#include "Platform.h"

namespace platform
{
    // The program is per-monitor DPI aware (its manifest): JUCE follows each display's scale.
    int toolkitScale() { return 0; }
}
