/*
 * Builds the objects that tell the page its starting settings and the desktop's look, gathered
 * afresh at each call with nothing kept in between.
 */
#include "Result.h"
#include "install/Job.h"
#include "platform/Platform.h"
#include "services/Config.h"

juce::var desktopLookPayload (const platform::DesktopLook& look)
{
    return makeObject ({ { "textScale", look.textScale },
                         { "highContrast", look.highContrast } });
}

juce::var config (const Folders& folders)
{
    auto links = makeObject ({ { "manage_subscription", KESTRUNE_MANAGE_SUBSCRIPTION_PAGE },
                               { "subscription", KESTRUNE_SUBSCRIPTION_PAGE } });

    // Read once for both fields below, so scale and contrast belong to the same moment. Their keys
    // match those in desktopLookPayload; change them together.
    const auto look = platform::desktopLook();

    return makeObject ({ { "api", accountServerAddress() },
                         { "version", applicationVersion() },
                         { "lang", languageChoice (folders) },
                         { "place", placeName (chosenPlace (folders)) },
                         { "textScale", look.textScale },
                         { "highContrast", look.highContrast },
                         { "zoom", storedZoom (folders) },
                         { "links", links } });
}
