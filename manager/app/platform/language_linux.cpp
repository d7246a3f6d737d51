/*
 * Turns the locale variables of the environment into a language tag for the display, with en when
 * none is set.
 */
#include "Platform.h"

namespace platform
{
    // gettext's order: the first entry of LANGUAGE, else LC_ALL, LC_MESSAGES, LANG.
    static juce::String preferredLocale()
    {
        auto languageList = juce::SystemStats::getEnvironmentVariable ("LANGUAGE", {});
        // de:en gives de. An empty first entry, as in ":en", leaves the choice to the other
        // variables.
        auto first = languageList.upToFirstOccurrenceOf (":", false, false).trim();

        if (first.isNotEmpty())
            return first;

        for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        {
            auto value = juce::SystemStats::getEnvironmentVariable (name, {}).trim();

            if (value.isNotEmpty())
                return value;
        }

        return {};
    }

    juce::String displayLanguage()
    {
        // pt_BR.UTF-8@euro -> pt-BR
        auto locale = preferredLocale().upToFirstOccurrenceOf (".", false, false)
                                       .upToFirstOccurrenceOf ("@", false, false)
                                       .replaceCharacter ('_', '-');

        // C.UTF-8 ends up here too, since its encoding was cut off above.
        if (locale.isEmpty() || locale == "C" || locale == "POSIX")
            return "en";

        return locale;
    }
}
