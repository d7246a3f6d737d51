#pragma once

#include <juce_core/juce_core.h>

/** Makes the folder and any missing folders above it. A folder that another
    thread or process has just made counts as made: operations running side by
    side all make the plugin folder at once on a first install. */
bool makeFolder (const juce::File& folder);
