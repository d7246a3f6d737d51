#include "Platform.h"

namespace platform
{
    // WebKitGTK is a dependency of the package: the program does not start
    // without it, so there is nothing to ask at run time.
    juce::String webViewRuntimeVersion() { return "WebKitGTK"; }

    juce::File webViewHostProgram()
    {
        static constexpr const char* name = "kestrune-webview-host";
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

        // Installed: bin/kestrune-access and lib/kestrune-access/kestrune-webview-host.
        const auto installed = program.getParentDirectory().getSiblingFile ("lib")
                                      .getChildFile ("kestrune-access").getChildFile (name);

        return installed.existsAsFile() ? installed : program.getSiblingFile (name);
    }
}
