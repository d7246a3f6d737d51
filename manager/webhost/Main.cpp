// The web view's host: started by the program with the two ends of its pipes
// (the program's JUCE WebBrowserComponent speaks to it over them), it links
// only GTK and WebKit, so it reaches WebKit's own processes sooner and holds
// less than a copy of the whole program would.
#include "HostChannel.h"
#include "WebViewHost.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>

namespace
{
    int descriptorFrom (const char* text)
    {
        char* end = nullptr;
        errno = 0;
        const auto value = std::strtol (text, &end, 10);

        if (errno != 0 || end == text || *end != 0 || value < 0 || value > 65535 || fcntl ((int) value, F_GETFD) == -1)
            return -1;

        return (int) value;
    }
}

// kestrune-webview-host --juce-gtkwebkitfork-child INPUT OUTPUT [USER-AGENT]
int main (int argc, char** argv)
{
    const auto input  = argc >= 4 ? descriptorFrom (argv[2]) : -1;
    const auto output = argc >= 4 ? descriptorFrom (argv[3]) : -1;

    if (input < 0 || output < 0)
    {
        std::cerr << "This program hosts Kestrune Access's web view and is started by it." << std::endl;
        return 2;
    }

    HostChannel channel (input, output);
    nlohmann::json initialisation;

    // The program's first message is the web view's settings.
    if (! channel.readOne ([&initialisation] (const auto& command, const auto& params)
                           {
                               if (command == "init")
                                   initialisation = params;
                           })
        || ! initialisation.is_object())
    {
        std::cerr << "kestrune-webview-host: the program's first message was not the web view's settings" << std::endl;
        return 1;
    }

    WebViewHost host (channel, initialisation);
    return host.run();
}
