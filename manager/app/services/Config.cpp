/*
 * Builds the settings object from build-time values, the stored language and the chosen place, and
 * stores a new language choice. The language file is read on each config() call, so a choice
 * written by setLanguage() shows in the next one.
 */
#include "Config.h"
#include "../Result.h"
#include "../install/Job.h"
#include "../platform/Platform.h"

juce::String accountServerAddress()  { return KESTRUNE_ACCOUNT_SERVER; }
juce::String applicationVersion()    { return KESTRUNE_VERSION; }

static juce::File languageFile (const Folders& folders)
{
    return folders.dataFolder.getChildFile ("language");
}

static bool isLanguageCode (const juce::String& text)
{
    return text == "pt" || text == "en";
}

juce::String chooseLanguage (const juce::String& storedChoice, const juce::String& displayLanguage)
{
    // A stored "pt" followed by a line end still counts after the trim. With nothing valid stored,
    // "pt_BR" gives "pt" and "de_DE" gives "en".
    auto stored = storedChoice.trim();

    if (isLanguageCode (stored))
        return stored;

    return displayLanguage.startsWithIgnoreCase ("pt") ? "pt" : "en";
}

juce::var config (const Folders& folders)
{
    // A missing file reads as empty text, which leaves the choice to the display language.
    auto stored = languageFile (folders).loadFileAsString();

    auto links = makeObject ({ { "manage_subscription", KESTRUNE_MANAGE_SUBSCRIPTION_PAGE },
                               { "subscription", KESTRUNE_SUBSCRIPTION_PAGE } });

    return makeObject ({ { "api", accountServerAddress() },
                         { "version", applicationVersion() },
                         { "lang", chooseLanguage (stored, platform::displayLanguage()) },
                         { "place", placeName (chosenPlace (folders)) },
                         { "links", links } });
}

void setLanguage (const Folders& folders, const juce::var& language)
{
    // Other values are ignored without a report, and the stored choice stays.
    if (! language.isString() || ! isLanguageCode (language.toString()))
        return;

    platform::createPrivateFolder (folders.dataFolder);
    languageFile (folders).replaceWithText (language.toString(), false, false, nullptr);
}
