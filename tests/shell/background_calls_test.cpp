/*
 * Checks that background work runs one job at a time and that its answers come back on the message
 * thread, in call order, only while the BackgroundCalls object lives. Jobs record what they did in
 * locals of the test, and the test pumps the message loop to let answers through.
 */
#include "BackgroundCalls.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

TEST (BackgroundCalls, AnswersOnTheMessageThreadInCallOrder)
{
    BackgroundCalls calls;
    std::vector<int> answers;
    juce::StringArray workThreads;
    std::atomic<bool> anyAnswerOffMessageThread { false };

    for (int i = 0; i < 5; ++i)
    {
        calls.later ([&, i] (juce::var answer)
                     {
                         if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                             anyAnswerOffMessageThread = true;

                         answers.push_back ((int) answer);
                     },
                     [&workThreads, i]
                     {
                         // Earlier jobs take longer: a second worker would reorder the answers.
                         juce::Thread::sleep (5 * (5 - i));
                         // Needs no lock: one worker runs the jobs in turn, and the test reads the
                         // list only after the fifth answer.
                         workThreads.add (juce::Thread::getCurrentThread() != nullptr
                                              ? juce::Thread::getCurrentThread()->getThreadName() : juce::String());
                         return juce::var (i);
                     });
    }

    ASSERT_TRUE (runMessagesUntil ([&] { return answers.size() == 5; }));
    EXPECT_EQ (answers, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_FALSE (anyAnswerOffMessageThread);

    workThreads.removeDuplicates (false);
    // Five equal names shrink to one, the default worker name.
    EXPECT_EQ (workThreads, juce::StringArray ("Pool"));
}

TEST (BackgroundCalls, DropsAnswersOnceDestroyed)
{
    std::atomic<int> answered { 0 };
    std::atomic<int> started { 0 };
    std::atomic<int> finished { 0 };

    {
        BackgroundCalls calls;

        // A running job that ends inside the shutdown wait, and a queued one that never runs.
        calls.later ([&] (juce::var) { ++answered; }, [&] { ++started; juce::Thread::sleep (300); ++finished; return juce::var (1); });
        calls.later ([&] (juce::var) { ++answered; }, [&] { ++started; return juce::var (2); });

        // Without this wait the scope could end before the first job starts, and finished would
        // stay 0.
        while (started == 0)
            juce::Thread::sleep (1);
    }

    EXPECT_EQ (finished.load(), 1);

    // The condition never holds, so this pumps for the full 300 ms and gives a stray answer time
    // to arrive.
    runMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (answered.load(), 0);
    EXPECT_EQ (started.load(), 1);
}
