#include "Helper.h"

// Placeholders until the elevated helper lands: never success.
int runHelperJob (const Folders&, const juce::File&)     { return 1; }
bool writeResult (const juce::File&, const juce::String& errorCode) { return errorCode.isNotEmpty(); }
juce::String installLocalZip (const Folders&, const juce::String&, const juce::File&) { return "install_failed"; }
