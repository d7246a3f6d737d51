#pragma once

#include <juce_core/juce_core.h>

/** The few texts only the command line says, in "pt" or "en", with {1}, {2}...
    filled in. Everything the window also says comes from the page's own table
    (PageTexts.h). */
juce::String commandText (const juce::String& lang, const juce::String& key, const juce::StringArray& values = {});

/** The help of --help in the language. */
juce::String helpText (const juce::String& lang);
