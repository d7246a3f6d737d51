#include "Platform.h"

namespace platform
{
    // WebKitGTK is a dependency of the package: the program does not start
    // without it, so there is nothing to ask at run time.
    juce::String webViewRuntimeVersion() { return "WebKitGTK"; }
}
