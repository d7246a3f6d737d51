#include "InstalledVersions.h"

// Placeholder until installed-version detection lands: nothing is reported.
juce::var readInstalledVersions (const Folders&)              { return juce::var (new juce::DynamicObject()); }
juce::String readModuleInfoVersion (const juce::File&)        { return {}; }
juce::String readPlistVersion (const juce::File&)             { return {}; }
int compareVersions (const juce::String&, const juce::String&) { return 0; }
