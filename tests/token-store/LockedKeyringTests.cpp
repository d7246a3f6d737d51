// The token functions of the page with a locked keyring: its unlock prompt is
// open on the display until the person types the password, and the window's
// message thread must keep running all that time.
#include "NativeFunctions.h"
#include "Support.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
    struct Host final : NativeHost
    {
        const Folders& getFolders() const override { return folders; }

        void later (BackgroundCalls::Completion completion, BackgroundCalls::Work work) override
        {
            calls.later (std::move (completion), std::move (work));
        }

        void laterForToken (BackgroundCalls::Completion completion, BackgroundCalls::Work work) override
        {
            tokenCalls->later (std::move (completion), std::move (work));
        }

        PageEvents::Sender pageEvents() override { return events.sender(); }

        Folders folders;
        BackgroundCalls calls;
        std::unique_ptr<BackgroundCalls> tokenCalls = std::make_unique<BackgroundCalls> ("Token");
        PageEvents events { [] (const juce::Identifier&, const juce::var&) {} };
    };

    /** Waits up to 30 s for the keyring's prompt to show. */
    bool waitForThePrompt()
    {
        for (int tries = 0; tries < 300; ++tries)
        {
            if (tokentest::run ({ "xdotool", "search", "--name", "Unlock Login Keyring" }).exitCode == 0)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        return false;
    }

    /** Waits for the keyring's prompt, lets it stand for a while, then types the
        password into it. True when the prompt was seen. */
    bool answerThePrompt (int standingMs)
    {
        if (! waitForThePrompt())
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (standingMs));
        tokentest::run ({ "xdotool", "type", "--delay", "40", "pw" });
        tokentest::run ({ "xdotool", "key", "Return" });
        return true;
    }
}

// Each test needs a keyring of its own: ctest runs them one by one in isolated.sh.
TEST (LockedKeyring, ClosingTheWindowWhileThePromptStandsEndsTheWaitAtOnce)
{
    if (tokentest::desktop() != "locked")
        GTEST_SKIP() << "needs the locked keyring of isolated.sh locked";

    juce::ScopedJuceInitialiser_GUI gui;
    tokentest::TempFolder temporary;
    auto folders = tokentest::foldersWithData (temporary.folder.getChildFile ("data"));
    auto answers = std::make_shared<std::atomic<int>> (0);
    double closingTook = 0;

    {
        Host host;
        host.folders = folders;
        auto options = withNativeFunctions ({}, host);
        options.getNativeFunctions().at ("setToken") ({ "tok-1" }, [answers] (juce::var) { ++*answers; });
        ASSERT_TRUE (waitForThePrompt());

        auto started = juce::Time::getMillisecondCounterHiRes();
        host.tokenCalls.reset();   // what closing the window does to the view's token calls
        closingTook = juce::Time::getMillisecondCounterHiRes() - started;
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    std::cout << "[ locked   ] the token calls stopped " << juce::roundToInt (closingTook) << " ms after the window closed" << std::endl;

    EXPECT_LT (closingTook, 2000.0);
    EXPECT_EQ (answers->load(), 0);

    // Nothing was kept: neither a token nor a key beside the keyring's.
    EXPECT_FALSE (folders.dataFolder.getChildFile ("session").exists());
    EXPECT_FALSE (tokentest::keyFileBelow (tokentest::home().getChildFile (".local/share")).exists());
}

TEST (LockedKeyring, TokenCallsLeaveTheMessageThreadFreeWhileThePromptIsOpen)
{
    if (tokentest::desktop() != "locked")
        GTEST_SKIP() << "needs the locked keyring of isolated.sh locked";

    juce::ScopedJuceInitialiser_GUI gui;
    tokentest::TempFolder temporary;
    Host host;
    host.folders = tokentest::foldersWithData (temporary.folder.getChildFile ("data"));
    auto options = withNativeFunctions ({}, host);
    auto& functions = options.getNativeFunctions();

    constexpr int standingMs = 3000;
    std::atomic<bool> promptSeen { false };
    std::thread person ([&] { promptSeen = answerThePrompt (standingMs); });

    juce::StringArray answers;
    auto started = juce::Time::getMillisecondCounterHiRes();
    functions.at ("setToken") ({ "tok-1" }, [&] (juce::var answer) { answers.add ("set:" + juce::JSON::toString (answer)); });
    functions.at ("getToken") ({}, [&] (juce::var answer) { answers.add ("get:" + answer.toString()); });
    functions.at ("setToken") ({ "tok-2" }, [&] (juce::var answer) { answers.add ("set:" + juce::JSON::toString (answer)); });
    functions.at ("getToken") ({}, [&] (juce::var answer) { answers.add ("get:" + answer.toString()); });
    auto handlersTook = juce::Time::getMillisecondCounterHiRes() - started;

    // The longest time the message thread was held, by the handlers or between
    // two turns of its loop, until every answer is in.
    double longestGap = handlersTook, last = juce::Time::getMillisecondCounterHiRes();

    while (answers.size() < 4 && juce::Time::getMillisecondCounterHiRes() - started < 60000)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        auto now = juce::Time::getMillisecondCounterHiRes();
        longestGap = std::max (longestGap, now - last);
        last = now;
    }

    auto answeredAfter = juce::Time::getMillisecondCounterHiRes() - started;
    person.join();

    std::cout << "[ locked   ] handlers returned after " << juce::roundToInt (handlersTook) << " ms, longest turn of the message loop "
              << juce::roundToInt (longestGap) << " ms, answers after " << juce::roundToInt (answeredAfter)
              << " ms (the prompt stood " << standingMs << " ms)" << std::endl;

    EXPECT_TRUE (promptSeen.load());
    EXPECT_LT (handlersTook, 1000.0);
    EXPECT_LT (longestGap, 1000.0);
    EXPECT_GE (answeredAfter, (double) standingMs);
    EXPECT_EQ (answers, juce::StringArray ({ "set:true", "get:tok-1", "set:true", "get:tok-2" }));
}
