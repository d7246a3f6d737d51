#include "ManagerApp.h"

#if JUCE_WINDOWS
START_JUCE_APPLICATION (ManagerApp)
#else
JUCE_CREATE_APPLICATION_DEFINE (ManagerApp)

// The window's program. JUCE starts it again as its web view's host, which the
// role below runs before anything of the application is made.
int main (int argc, char* argv[])
{
    if (int exitCode = 0; platform::runWebViewHostRole (argc, argv, exitCode))
        return exitCode;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
#endif
