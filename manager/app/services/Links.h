#pragma once

#include <juce_core/juce_core.h>

/** True for text beginning with "https://" or "http://", in any letter case. */
bool isWebAddress (const juce::String& address);

/** Opens a web address in the default browser; any other text is ignored. */
void openExternally (const juce::String& address);
