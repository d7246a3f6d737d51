#include "NativeFunctions.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    struct TestHost final : NativeHost
    {
        const Folders& getFolders() const override { return folders; }

        void later (BackgroundCalls::Completion completion, BackgroundCalls::Work work) override
        {
            calls.later (std::move (completion), std::move (work));
        }

        void laterForToken (BackgroundCalls::Completion completion, BackgroundCalls::Work work) override
        {
            tokenCalls.later (std::move (completion), std::move (work));
        }

        Folders folders;
        BackgroundCalls calls;
        BackgroundCalls tokenCalls { "Token" };
    };

    struct Harness
    {
        Harness()
        {
            host.folders.dataFolder = temporary.folder.getChildFile ("data");
            host.folders.commonVst3Folder = temporary.folder.getChildFile ("vst3");
            host.folders.stagingFolder = temporary.folder.getChildFile ("staging");
            options = withNativeFunctions ({}, host);
        }

        /** Calls a registered function and waits for its single answer. */
        juce::var call (const juce::String& name, juce::Array<juce::var> arguments = {})
        {
            auto& functions = options.getNativeFunctions();
            auto found = functions.find (juce::Identifier (name));
            EXPECT_NE (found, functions.end()) << name;

            int answers = 0;
            juce::var answer;
            found->second (arguments, [&] (juce::var value) { ++answers; answer = value; });
            EXPECT_TRUE (runMessagesUntil ([&] { return answers > 0; })) << name;
            runMessagesUntil ([] { return false; }, 20);
            EXPECT_EQ (answers, 1) << name;
            return answer;
        }

        TemporaryFolder temporary;
        TestHost host;
        juce::WebBrowserComponent::Options options;
    };
}

TEST (NativeFunctions, RegistersExactlyTheEightNames)
{
    Harness harness;
    juce::StringArray names;

    for (auto& [name, function] : harness.options.getNativeFunctions())
        names.add (name.toString());

    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ("config", "getToken", "install", "installed",
                                         "openManual", "openUrl", "setLanguage", "setToken"));
}

TEST (NativeFunctions, FixedAnswersWhateverTheArguments)
{
    Harness harness;

    for (auto* name : { "setLanguage", "setToken", "openUrl" })
        for (auto arguments : { juce::Array<juce::var> {}, juce::Array<juce::var> { juce::var() },
                                juce::Array<juce::var> { 5 }, juce::Array<juce::var> { "mailto:x@y", "extra" } })
            EXPECT_EQ (harness.call (name, arguments), juce::var (true)) << name;
}

TEST (NativeFunctions, ConfigAnswersTheBuildSettings)
{
    Harness harness;
    auto answer = harness.call ("config", { "ignored" });

    EXPECT_EQ (answer["version"].toString(), "1.0.2");
    EXPECT_FALSE (answer["api"].toString().endsWithChar ('/'));
    EXPECT_TRUE (answer["api"].toString().startsWith ("http"));
    EXPECT_TRUE (answer["lang"] == juce::var ("pt") || answer["lang"] == juce::var ("en"));

    auto* object = answer.getDynamicObject();
    ASSERT_NE (object, nullptr);
    ASSERT_EQ (object->getProperties().size(), 3);
    EXPECT_EQ (object->getProperties().getName (0).toString(), "api");
    EXPECT_EQ (object->getProperties().getName (1).toString(), "version");
    EXPECT_EQ (object->getProperties().getName (2).toString(), "lang");
}

TEST (NativeFunctions, LanguageChoiceIsKept)
{
    Harness harness;
    harness.call ("setLanguage", { "en" });
    EXPECT_EQ (harness.call ("config")["lang"], juce::var ("en"));
    harness.call ("setLanguage", { "pt" });
    EXPECT_EQ (harness.call ("config")["lang"], juce::var ("pt"));
}

TEST (NativeFunctions, BackgroundCallsAnswerInOrder)
{
    Harness harness;
    auto& functions = harness.options.getNativeFunctions();
    juce::StringArray order;

    functions.at ("install") ({ juce::var() }, [&] (juce::var answer) { order.add ("install:" + juce::JSON::toString (answer, true)); });
    functions.at ("openManual") ({}, [&] (juce::var answer) { order.add ("openManual:" + juce::JSON::toString (answer, true)); });
    functions.at ("installed") ({}, [&] (juce::var answer) { order.add ("installed:" + juce::JSON::toString (answer, true)); });

    ASSERT_TRUE (runMessagesUntil ([&] { return order.size() == 3; }));
    EXPECT_EQ (order[0], "install:{\"ok\": true}");
    EXPECT_EQ (order[1], "openManual:{\"ok\": false, \"error\": \"not_available\"}");
    EXPECT_EQ (order[2], "installed:{}");
}

TEST (NativeFunctions, GetTokenWithoutAStoredToken)
{
    Harness harness;
    EXPECT_TRUE (harness.call ("getToken").isVoid());
}
