#pragma once

#include "../install/Folders.h"

/** Fetches the line's current manual into the manuals folder and answers the
    path of the line's manual file (whether or not a new copy arrived), or an
    empty path for a line that is not in the catalog. */
juce::File fetchManual (const Folders& folders, const juce::String& serverAddress,
                        const juce::String& token, const juce::String& lineId);

/** The background work of openManual: fetch, then have the message thread
    open the file. Answers the result object. */
juce::var openManualWork (const Folders& folders, const juce::String& lineId);
