/*
 * Opens http and https addresses through the platform's default handler and reports failure by two
 * routes: a false answer from the call itself or a nonzero exit code.
 */
#include "Links.h"
#include "../platform/Platform.h"

bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("https://") || address.startsWithIgnoreCase ("http://");
}

void openExternally (const juce::String& address, std::function<void()> failed)
{
    if (! isWebAddress (address))
        return;

    auto whenEnded = [failed] (int exitCode)
    {
        if (exitCode != 0 && failed != nullptr)
            failed();
    };

    if (! platform::openWithDefaultHandler (address, whenEnded) && failed != nullptr)
        failed();
}
