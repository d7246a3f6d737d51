#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One entry of the page's text table, as the build reads it from app.js:
    "messages.network", "installed" ("Installed, {1}"), "updates#one"... */
struct PageTextRow
{
    const char* lang;
    const char* key;
    const char* text;   // UTF-8
};

/** Every entry, generated at build time from the page's own table. */
const std::vector<PageTextRow>& pageTextRows();

/** The page's text for the key in "pt" or "en", with {1}, {2}... filled in;
    empty when the table has no such key. */
juce::String pageText (const juce::String& lang, const juce::String& key, const juce::StringArray& values = {});

/** The number form: key + "#one" for 1 when the table has it, else key. */
juce::String pageCount (const juce::String& lang, const juce::String& key, int count);

/** The text the window shows for an error code: its message, or the fallback. */
juce::String errorMessage (const juce::String& lang, const juce::String& code);

/** Puts the values in the places {1}, {2}... of a text. */
juce::String fillIn (juce::String text, const juce::StringArray& values);
