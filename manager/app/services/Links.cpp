#include "Links.h"
#include "../platform/Platform.h"

bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("https://") || address.startsWithIgnoreCase ("http://");
}

void openExternally (const juce::String& address)
{
    if (isWebAddress (address))
        platform::openWithDefaultHandler (address);
}
