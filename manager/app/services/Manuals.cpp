#include "Manuals.h"
#include "../Result.h"

// Placeholder until manuals land: no manual can be had.
juce::File fetchManual (const Folders&, const juce::String&, const juce::String&, const juce::String&) { return {}; }
juce::var openManualWork (const Folders&, const juce::String&) { return makeResult ("not_available"); }
