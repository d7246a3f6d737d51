#include "PageEvents.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// A worker sends events while the message thread runs; the owner is destroyed
// half-way, with some of the first half perhaps still on its way. What was
// delivered came on the message thread, in order, and nothing arrives once the
// owner is gone, however late it was sent.
TEST (PageEvents, ReachTheEmitterInOrderOnlyWhileTheOwnerLives)
{
    std::vector<int> delivered;
    std::atomic<bool> anyOffMessageThread { false };
    auto events = std::make_unique<PageEvents> ([&] (const juce::Identifier& eventId, const juce::var& payload)
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            anyOffMessageThread = true;

        EXPECT_EQ (eventId.toString(), "installProgress");
        delivered.push_back ((int) payload["n"]);
    });

    auto send = events->sender();
    std::atomic<bool> halfWay { false }, destroyed { false };

    std::thread worker ([&]
    {
        for (int n = 0; n < 200; ++n)
        {
            if (n == 100)
            {
                halfWay = true;

                while (! destroyed)
                    juce::Thread::sleep (1);
            }

            auto* payload = new juce::DynamicObject();
            payload->setProperty ("n", n);
            send ("installProgress", juce::var (payload));
        }
    });

    ASSERT_TRUE (runMessagesUntil ([&] { return halfWay.load() && ! delivered.empty(); }));
    events.reset();
    destroyed = true;
    auto deliveredBeforeTheEnd = delivered.size();

    worker.join();
    runMessagesUntil ([] { return false; }, 200);

    EXPECT_GT (deliveredBeforeTheEnd, 0u);
    EXPECT_EQ (delivered.size(), deliveredBeforeTheEnd) << "delivered after the owner was destroyed";
    EXPECT_FALSE (anyOffMessageThread);

    for (size_t i = 0; i < delivered.size(); ++i)
        EXPECT_EQ (delivered[i], (int) i);
}

// Events sent while the message thread is busy wait in its queue; an owner
// destroyed before they run must not be reached through them.
TEST (PageEvents, EventsStillQueuedWhenTheOwnerGoesReachNobody)
{
    std::atomic<int> delivered { 0 };
    auto events = std::make_unique<PageEvents> ([&delivered] (const juce::Identifier&, const juce::var&) { ++delivered; });
    auto send = events->sender();

    std::thread worker ([&send]
    {
        for (int n = 0; n < 50; ++n)
            send ("installProgress", n);
    });

    worker.join();
    events.reset();

    // Whatever took the freed memory meanwhile.
    std::vector<std::unique_ptr<char[]>> reuse;
    for (int i = 0; i < 64; ++i)
        reuse.push_back (std::make_unique<char[]> (sizeof (PageEvents)));

    runMessagesUntil ([] { return false; }, 200);
    EXPECT_EQ (delivered.load(), 0);
}
