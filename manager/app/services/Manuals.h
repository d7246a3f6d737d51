#pragma once

#include "../install/Folders.h"

#include <functional>

/** Fetches the line's current manual into the manuals folder and answers the
    path of the line's manual file (whether or not a new copy arrived), or an
    empty path for a line that is not in the catalog. */
juce::File fetchManual (const Folders& folders, const juce::String& serverAddress,
                        const juce::String& token, const juce::String& lineId);

/** Told the manual's file when no program could open it; called on any thread. */
using ManualOpenFailed = std::function<void (const juce::File& manual)>;

/** Opens the folder that holds the line's manual with the desktop's file
    manager, when the line is known and the folder exists. */
void showManualFolder (const Folders& folders, const juce::String& lineId);

/** The background work of openManual: fetch, then have the message thread
    open the file. Answers the result object; whether the file then opens is
    told later, and only when it did not. */
juce::var openManualWork (const Folders& folders, const juce::String& lineId,
                          ManualOpenFailed openFailed = {});
