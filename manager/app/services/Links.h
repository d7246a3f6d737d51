#pragma once

#include <juce_core/juce_core.h>

/** True for text beginning with "https://" or "http://", in any letter case. */
bool isWebAddress (const juce::String& address);

#include <functional>

/** Opens a web address in the default browser; any other text is ignored.
    When no browser could open it, failed is called, on any thread. */
void openExternally (const juce::String& address, std::function<void()> failed = {});
