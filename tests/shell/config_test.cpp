/*
 * Covers how the interface language is chosen, stored and read from the system. chooseLanguage
 * combines a stored text with a display language, setLanguage writes the stored text into the data
 * folder, and displayLanguage derives the other input from the environment. The last test
 * overwrites the locale variables of the process for every row.
 */
#include "services/Config.h"
#include "platform/Platform.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

TEST (Config, StoredChoiceWinsOverTheDisplayLanguage)
{
    struct Case { const char* stored; const char* display; const char* expected; };

    // The stored text is trimmed and then must be exactly "en" or "pt"; anything else is ignored.
    // So "EN" with a "pt-BR" display gives "pt", taken from the display language. That one only
    // needs to be Portuguese of some region, in either case, and all others give "en".
    for (auto [stored, display, expected] : { Case { "", "pt-BR", "pt" },
                                              Case { "", "pt-PT", "pt" },
                                              Case { "", "PT-br", "pt" },
                                              Case { "", "es-ES", "en" },
                                              Case { "", "en-US", "en" },
                                              Case { "", "", "en" },
                                              Case { "en", "pt-BR", "en" },
                                              Case { " en\n", "pt-BR", "en" },
                                              Case { "pt", "en-US", "pt" },
                                              Case { "EN", "pt-BR", "pt" },
                                              Case { "pt-BR", "en-US", "en" },
                                              Case { "fr", "pt", "pt" } })
        EXPECT_EQ (chooseLanguage (stored, display), juce::String (expected)) << stored << "/" << display;
}

TEST (Config, LanguageFileIsWrittenOnlyForTheTwoCodes)
{
    TemporaryFolder temporary;
    Folders folders;
    // Neither of these two folder levels exists yet, so the first valid write has to create both.
    folders.dataFolder = temporary.folder.getChildFile ("not yet").getChildFile ("Kestrune Audio");
    auto file = folders.dataFolder.getChildFile ("language");

    // Other codes, other case, a number, void and a trailing space are all refused before a file
    // is made.
    for (auto value : { juce::var ("fr"), juce::var ("PT"), juce::var (5), juce::var(), juce::var ("en ") })
    {
        setLanguage (folders, value);
        EXPECT_FALSE (file.exists()) << value.toString();
    }

    setLanguage (folders, "en");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), "en");
    // Two bytes: the code alone, without a line end or byte order mark.
    EXPECT_EQ (file.getSize(), 2);

    setLanguage (folders, "pt");
    EXPECT_EQ (file.loadFileAsString(), "pt");

    setLanguage (folders, "xx");
    // A refused value leaves the earlier choice in place.
    EXPECT_EQ (file.loadFileAsString(), "pt");
}

TEST (Config, DisplayLanguageFollowsGettextOrder)
{
    struct Case { const char* language; const char* lcAll; const char* lcMessages; const char* lang; const char* expected; };

    // The first variable with a value wins, in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG; an
    // empty one is passed over. From a list only the first entry counts, and the encoding and
    // modifier are cut off: "pt_BR.UTF-8@euro" becomes "pt-BR". "C", "POSIX" and no value at all
    // give "en".
    for (auto c : { Case { "pt_BR:en", "C", "en_US.UTF-8", "en_US.UTF-8", "pt-BR" },
                    Case { "", "pt_PT.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "pt-PT" },
                    Case { nullptr, nullptr, "pt_BR.UTF-8@euro", "en_US.UTF-8", "pt-BR" },
                    Case { nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt-BR" },
                    Case { nullptr, nullptr, nullptr, "C", "en" },
                    Case { nullptr, nullptr, nullptr, "POSIX", "en" },
                    Case { nullptr, nullptr, nullptr, nullptr, "en" },
                    Case { nullptr, "de_DE", nullptr, nullptr, "de-DE" } })
    {
        // Null removes the variable, which is a different case from setting it to an empty text.
        auto set = [] (const char* name, const char* value)
        {
            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        };

        // All four are set for every row, so nothing is left over from the row before.
        set ("LANGUAGE", c.language);
        set ("LC_ALL", c.lcAll);
        set ("LC_MESSAGES", c.lcMessages);
        set ("LANG", c.lang);

        EXPECT_EQ (platform::displayLanguage(), juce::String (c.expected)) << c.expected;
    }
}
