#include "Platform.h"

namespace platform
{
    // Placeholder until elevation through polkit lands.
    juce::String runElevated (const juce::File&, const juce::File&) { return "install_failed"; }
}
