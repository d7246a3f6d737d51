#include "Platform.h"

#include <cstring>

// JUCE's WebKitGTK host, in juce_gui_extra; its juce_events, built without the
// GUI modules, leaves the role to the program's entry.
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace platform
{
    // WebKitGTK is a dependency of the package: the program does not start
    // without it, so there is nothing to ask at run time.
    juce::String webViewRuntimeVersion() { return "WebKitGTK"; }

    bool runWebViewHostRole (int argc, const char* const* argv, int& exitCode)
    {
        if (argc < 2 || std::strcmp (argv[1], "--juce-gtkwebkitfork-child") != 0)
            return false;

        exitCode = juce_gtkWebkitMain (argc, argv);
        return true;
    }

    juce::File webViewHostProgram()
    {
        // Beside the window's program: lib/kestrune-access/ installed and in the build tree.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getSiblingFile ("kestrune-webview-host");
    }
}
