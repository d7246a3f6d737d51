/*
 * Gathers the settings object handed to the page and keeps two choices, language and zoom, each in
 * its own small text file in the data folder. The setters drop unfit values silently, and the
 * readers check again, since a file may be missing or hold anything. config reads both files anew
 * on each call, so a choice just stored shows in the next answer.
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

static juce::File zoomFile (const Folders& folders)
{
    return folders.dataFolder.getChildFile ("zoom");
}

// The page's own zoom, on top of the desktop's text size.
static constexpr double smallestZoom = 0.5, largestZoom = 3.0;

static bool isZoom (double zoom)
{
    return zoom >= smallestZoom && zoom <= largestZoom;
}

double storedZoom (const Folders& folders)
{
    // A missing file loads as empty text and gives 1.0. The character check turns away signs,
    // exponents and words before parsing, and the range check then turns away numbers such as "7".
    auto text = zoomFile (folders).loadFileAsString().trim();
    auto zoom = text.containsOnly ("0123456789.") && text.isNotEmpty() ? text.getDoubleValue() : 1.0;
    return isZoom (zoom) ? zoom : 1.0;
}

static bool isLanguageCode (const juce::String& text)
{
    return text == "pt" || text == "en";
}

juce::String chooseLanguage (const juce::String& storedChoice, const juce::String& displayLanguage)
{
    auto stored = storedChoice.trim();

    if (isLanguageCode (stored))
        return stored;

    // Any regional form counts, so "pt-BR" gives "pt" while "de-DE" gives "en".
    return displayLanguage.startsWithIgnoreCase ("pt") ? "pt" : "en";
}

juce::var desktopLookPayload (const platform::DesktopLook& look)
{
    return makeObject ({ { "textScale", look.textScale },
                         { "highContrast", look.highContrast } });
}

juce::var config (const Folders& folders)
{
    auto stored = languageFile (folders).loadFileAsString();

    auto links = makeObject ({ { "manage_subscription", KESTRUNE_MANAGE_SUBSCRIPTION_PAGE },
                               { "subscription", KESTRUNE_SUBSCRIPTION_PAGE } });

    const auto look = platform::desktopLook();

    return makeObject ({ { "api", accountServerAddress() },
                         { "version", applicationVersion() },
                         { "lang", chooseLanguage (stored, platform::displayLanguage()) },
                         { "place", placeName (chosenPlace (folders)) },
                         { "textScale", look.textScale },
                         { "highContrast", look.highContrast },
                         { "zoom", storedZoom (folders) },
                         { "links", links } });
}

void setLanguage (const Folders& folders, const juce::var& language)
{
    if (! language.isString() || ! isLanguageCode (language.toString()))
        return;

    platform::createPrivateFolder (folders.dataFolder);
    languageFile (folders).replaceWithText (language.toString(), false, false, nullptr);
}

void setZoom (const Folders& folders, const juce::var& zoom)
{
    // NaN fails both comparisons in isZoom, so it is dropped here too.
    if (! (zoom.isDouble() || zoom.isInt() || zoom.isInt64()) || ! isZoom ((double) zoom))
        return;

    platform::createPrivateFolder (folders.dataFolder);
    // Two decimals, so 1.256 is kept as "1.26", in the digits-and-point form that storedZoom
    // accepts.
    zoomFile (folders).replaceWithText (juce::String ((double) zoom, 2), false, false, nullptr);
}
