// What the core's shared unit tests need of their runner, on Windows: one
// message manager on the main thread, a message pump and temporary folders.
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("kestrune-core-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
