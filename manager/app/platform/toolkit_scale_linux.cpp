/*
 * Turns GDK_SCALE into a number from 0 to 16: unset, "1.5" or "-2" gives 0, "40" gives 16.
 */
#include "Platform.h"

namespace platform
{
    int toolkitScale()
    {
        // GTK takes only whole numbers here.
        const auto text = juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}).trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return 0;

        return juce::jlimit (0, 16, text.getIntValue());
    }
}
