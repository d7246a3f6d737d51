#pragma once

#include <juce_core/juce_core.h>

/** The plain cause, when one can be seen, that kept an operation from writing
    into the folder: "not_a_folder" (a file, or a link to one, stands in its
    place or above it), "no_permission" (it, or the nearest folder above it
    that exists, may not be written) or "no_space" (less free than the bytes
    needed, and at least a little). Empty when none is seen. */
juce::String folderProblem (const juce::File& folder, juce::int64 bytesNeeded);
