#pragma once

#include <juce_core/juce_core.h>

/** Copies a folder of folders and regular files to a new path, checking every
    write and the close of every file (JUCE's own copy misses a full disk and
    answers success for cut files). Anything else in the tree fails the copy.
    The destination must not exist; on failure the caller removes what was made. */
bool copyTree (const juce::File& source, const juce::File& destination);
