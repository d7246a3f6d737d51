#include "platform/Platform.h"
#include "services/Links.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>

// A stand-in xdg-open first on PATH records its arguments, one per line, and
// its signal state, then takes its time, as a viewer run in the foreground would.
TEST (Opener, HandsTheTextOverAsOneArgumentWithoutWaiting)
{
    TemporaryFolder temporary;
    auto bin = temporary.folder.getChildFile ("bin");
    bin.createDirectory();
    auto record = temporary.folder.getChildFile ("opened");
    auto signals = temporary.folder.getChildFile ("signals");
    auto marker = temporary.folder.getChildFile ("ran-by-a-shell");

    auto opener = bin.getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/bash\nwhile read -r name value; do case $name in SigBlk:|SigIgn:) echo \"$name $value\";; esac; done < /proc/$$/status > '" + signals.getFullPathName() + "'\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.getFullPathName() + "'; done\nsleep 3\n", false, false, nullptr);
    opener.setExecutePermission (true);

    auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    // The program ignores SIGPIPE, and the caller's thread may block signals:
    // the viewer gets neither.
    auto oldPipe = std::signal (SIGPIPE, SIG_IGN);
    sigset_t blocked, oldMask;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGUSR1);
    pthread_sigmask (SIG_BLOCK, &blocked, &oldMask);

    juce::String address ("https://example.invalid/a b?q=$(touch " + marker.getFullPathName() + ")&x=`id`;'\"");
    auto started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (platform::openWithDefaultHandler (address));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

    pthread_sigmask (SIG_SETMASK, &oldMask, nullptr);
    std::signal (SIGPIPE, oldPipe);

    ASSERT_TRUE (runMessagesUntil ([&] { return record.existsAsFile(); }));
    juce::Thread::sleep (100);
    EXPECT_EQ (record.loadFileAsString(), address + "\n");
    EXPECT_FALSE (marker.exists());
    auto state = juce::StringArray::fromLines (signals.loadFileAsString().trim());
    ASSERT_EQ (state.size(), 2);
    EXPECT_EQ (state[0], "SigBlk: 0000000000000000");
    EXPECT_EQ (state[1].fromFirstOccurrenceOf (" ", false, false).getHexValue64() & (1 << (SIGPIPE - 1)), 0);

    // Only web addresses leave the program through openExternally.
    record.deleteFile();
    for (auto* refused : { "mailto:someone@example.invalid", "file:///etc/passwd", "ftp://x", "" })
        openExternally (refused);
    openExternally ("HTTPS://example.invalid/upper");
    ASSERT_TRUE (runMessagesUntil ([&] { return record.existsAsFile(); }));
    juce::Thread::sleep (200);
    EXPECT_EQ (record.loadFileAsString(), "HTTPS://example.invalid/upper\n");

    setenv ("PATH", oldPath.toRawUTF8(), 1);
}

// How the handler ended is told on a thread of its own, as a value: its exit
// code (xdg-open says 3 when no method is known, 4 when the action failed), or
// -1 when it did not end by itself.
TEST (Opener, TellsHowTheHandlerEnded)
{
    TemporaryFolder temporary;
    auto bin = temporary.folder.getChildFile ("bin");
    bin.createDirectory();
    auto opener = bin.getChildFile ("xdg-open");

    auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);

    struct Case { const char* script; int exitCode; };

    const std::vector<Case> cases {
        { "/usr/bin/sleep 2; exit 0", 0 },
        { "exit 3",          3 },
        { "exit 4",          4 },
        { "kill -9 $$",     -1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        opener.replaceWithText (juce::String ("#!/bin/sh\n") + c.script + "\n", false, false, "\n");
        opener.setExecutePermission (true);

        std::atomic<int> ended { -100 };
        std::atomic<bool> onMessageThread { false };

        auto started = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (platform::openWithDefaultHandler ("/tmp/some manual.pdf", [&] (int exitCode)
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ended = exitCode;
        }));
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

        ASSERT_TRUE (runMessagesUntil ([&] { return ended != -100; }));
        EXPECT_EQ (ended, c.exitCode);
        EXPECT_FALSE (onMessageThread);
    }

    // Without any opener nothing starts, and that is the answer.
    opener.deleteFile();
    EXPECT_FALSE (platform::openWithDefaultHandler ("/tmp/some manual.pdf", [] (int) { ADD_FAILURE() << "told of a start that never was"; }));

    setenv ("PATH", oldPath.toRawUTF8(), 1);
}
