#include "platform/Platform.h"
#include "services/Links.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

// A stand-in xdg-open first on PATH records its arguments, one per line, and
// then takes its time, as a viewer run in the foreground would.
TEST (Opener, HandsTheTextOverAsOneArgumentWithoutWaiting)
{
    TemporaryFolder temporary;
    auto bin = temporary.folder.getChildFile ("bin");
    bin.createDirectory();
    auto record = temporary.folder.getChildFile ("opened");
    auto marker = temporary.folder.getChildFile ("ran-by-a-shell");

    auto opener = bin.getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.getFullPathName() + "'; done\nsleep 3\n", false, false, nullptr);
    opener.setExecutePermission (true);

    auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    juce::String address ("https://example.invalid/a b?q=$(touch " + marker.getFullPathName() + ")&x=`id`;'\"");
    auto started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (platform::openWithDefaultHandler (address));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

    ASSERT_TRUE (runMessagesUntil ([&] { return record.existsAsFile(); }));
    juce::Thread::sleep (100);
    EXPECT_EQ (record.loadFileAsString(), address + "\n");
    EXPECT_FALSE (marker.exists());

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
