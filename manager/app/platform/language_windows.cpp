/*
 * Asks Windows for the user's preferred interface languages, first the list's length in
 * characters, then its text, and falls back to "en" when either call fails or the list is empty.
 */
#include "Platform.h"
#include "windows_text.h"

#include <vector>

namespace platform
{
    juce::String displayLanguage()
    {
        ULONG count = 0, size = 0;

        if (! GetUserPreferredUILanguages (MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
            return "en";

        std::vector<wchar_t> names (size);

        if (! GetUserPreferredUILanguages (MUI_LANGUAGE_NAME, &count, names.data(), &size) || names[0] == 0)
            return "en";

        // The first of a double-NUL-terminated list, such as "pt-BR".
        return fromWide (names.data());
    }
}
