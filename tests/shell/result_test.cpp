/*
 * Pins the exact JSON text of makeResult and makeObject, where an empty error gives ok alone.
 */
#include "Result.h"

#include <gtest/gtest.h>

TEST (Result, OkComesFirst)
{
    EXPECT_EQ (juce::JSON::toString (makeResult (""), true), "{\"ok\": true}");
    EXPECT_EQ (juce::JSON::toString (makeResult ("plugin_in_use"), true), "{\"ok\": false, \"error\": \"plugin_in_use\"}");
}

TEST (Result, ObjectsKeepTheirOrder)
{
    // These keys are not in alphabetical order, so sorting would show.
    auto object = makeObject ({ { "zeta", 1 }, { "alpha", "two" }, { "mid", true } });
    EXPECT_EQ (juce::JSON::toString (object, true), "{\"zeta\": 1, \"alpha\": \"two\", \"mid\": true}");
}
