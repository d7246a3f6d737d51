#include "TestMessageLoop.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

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

// Test processes run side by side: a folder chosen by looking for a free name
// could be chosen by two of them at once, so every folder is made exclusively.
static juce::File makeExclusiveFolder (const char* prefix)
{
    auto pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()
                    + "/" + prefix + "-XXXXXX").toStdString();
    auto* made = ::mkdtemp (pattern.data());
    jassert (made != nullptr);
    return made != nullptr ? juce::File (juce::String (made)) : juce::File();
}

TemporaryFolder::TemporaryFolder()
    : folder (makeExclusiveFolder ("kestrune-test"))
{
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

// Everything a test touches stays inside one temporary home: no desktop
// bus, no real configuration or data folders.
static juce::File makePrivateHome()
{
    auto home = makeExclusiveFolder ("kestrune-shell-home");
    chmod (home.getFullPathName().toRawUTF8(), 0755); // another user's start must reach the socket to be refused by it
    home.getChildFile ("run").createDirectory();
    chmod (home.getChildFile ("run").getFullPathName().toRawUTF8(), 0700);

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_RUNTIME_DIR", home.getChildFile ("run").getFullPathName().toRawUTF8(), 1);
    unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    return home;
}

int handOverClient (const char* socketPath, const char* text);

// One message manager for the whole test binary, on the main thread.
// "--hand-over SOCKET TEXT" runs this binary as a client of the single-instance socket.
int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == "--hand-over")
        return handOverClient (argv[2], argv[3]);

    auto home = makePrivateHome();
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    auto result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
