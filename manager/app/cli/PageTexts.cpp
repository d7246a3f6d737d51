/*
 * Looks up the window's own texts by language and key, so that the command line uses the same
 * words, and fills their numbered places. A missing row gives an empty text, which errorMessage
 * relies on to choose the fallback.
 */
#include "PageTexts.h"

namespace
{
    const PageTextRow* findRow (const juce::String& lang, const juce::String& key)
    {
        for (auto& row : pageTextRows())
            if (lang == row.lang && key == row.key)
                return &row;

        return nullptr;
    }
}

juce::String fillIn (juce::String text, const juce::StringArray& values)
{
    // Places count from 1 and values from 0, so values[0] goes wherever {1} stands.
    for (int i = 0; i < values.size(); ++i)
        text = text.replace ("{" + juce::String (i + 1) + "}", values[i]);

    return text;
}

juce::String pageText (const juce::String& lang, const juce::String& key, const juce::StringArray& values)
{
    auto* row = findRow (lang, key);
    return row != nullptr ? fillIn (juce::String::fromUTF8 (row->text), values) : juce::String();
}

juce::String pageCount (const juce::String& lang, const juce::String& key, int count)
{
    // The "#one" text is used without filling; when there is none, the plain key gets "1".
    if (count == 1)
        if (auto* row = findRow (lang, key + "#one"))
            return juce::String::fromUTF8 (row->text);

    return pageText (lang, key, { juce::String (count) });
}

juce::String errorMessage (const juce::String& lang, const juce::String& code)
{
    auto text = code.isNotEmpty() ? pageText (lang, "messages." + code) : juce::String();
    return text.isNotEmpty() ? text : pageText (lang, "fallback");
}
