#include "Download.h"

// Placeholder until the download lands.
juce::String downloadToFile (const juce::String&, const juce::String&, const juce::File&, juce::String&) { return "network"; }
juce::String fileSha256 (const juce::File&) { return juce::String::repeatedString ("0", 64); }

bool isValidDigest (const juce::String& digest)
{
    return digest.length() == 64 && digest.containsOnly ("0123456789abcdefABCDEF");
}
