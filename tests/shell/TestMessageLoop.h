#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Pumps the message loop until the condition holds or the time runs out. */
bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

/** A temporary folder removed with its contents at the end of the scope. */
struct TemporaryFolder
{
    TemporaryFolder();
    ~TemporaryFolder();

    juce::File folder;
};
