#include "Replacement.h"

// Placeholders until bundle replacement lands.
juce::String extractBundles (const Folders&, const JobItem&, const juce::File&)                           { return "install_failed"; }
juce::String installBundles (const Folders&, const juce::String&, const juce::File&)                      { return "install_failed"; }
juce::String replaceBundle (const Folders&, const juce::File&, const juce::File&, const juce::File&)      { return "install_failed"; }
