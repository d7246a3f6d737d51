#include "Support.h"
#include "Signatures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace
{
    // Quitting while a background call waits on something slow: the process ends
    // with 0 within about 5 s, never aborts, and leaves no half-written file.
    struct QuitTest : public testing::Test
    {
        QuitTest()
            : server ([this] (int socket, const juce::String& path, const juce::String&) { serve (socket, path); })
        {
        }

        void serve (int socket, const juce::String& path)
        {
            if (path == "/v1/download/kestrune-summit/linux")
            {
                juce::StringPairArray headers;
                headers.set ("x-sha256", sha256sumOf (archive));
                headers.set ("x-version", archiveVersion (archive));
                headers.set ("x-signature", signArchive (archive, "kestrune-summit"));
                return LoopbackServer::respond (socket, 200, loadFile (archive), headers);
            }

            // A body announced as 10 MB that stops after its first piece, or no
            // answer at all: the server stays silent until the test ends.
            if (path == "/stall-body")
            {
                LoopbackServer::send (socket, "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n");
                LoopbackServer::send (socket, juce::String::repeatedString ("x", 65536));
            }

            while (! server.isStopping())
                juce::Thread::sleep (20);
        }

        static juce::MemoryBlock loadFile (const juce::File& file)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            return data;
        }

        // Runs the probe; answers its exit code and how long the stop took.
        std::pair<int, int> quit (const juce::String& kind, const juce::String& executable = {})
        {
            juce::StringArray command { quitProbeFile().getFullPathName(), kind, server.address(), data.getFullPathName() };
            if (executable.isNotEmpty())
                command.add (executable);

            juce::String output;
            auto code = runProcess (command, &output, 30000);
            return { code, output.fromFirstOccurrenceOf ("stopped ", false, false).getIntValue() };
        }

        juce::StringArray leftovers() const
        {
            juce::StringArray names;
            for (auto& f : data.findChildFiles (juce::File::findFiles, true))
                names.add (f.getRelativePathFrom (data));
            return names;
        }

        TemporaryFolder temporary;
        juce::File data = temporary.folder.getChildFile ("user/Kestrune Audio");
        juce::File archive;
        LoopbackServer server;
    };
}

TEST_F (QuitTest, StalledTransfersAreCutAndLeaveNoPartialFile)
{
    for (auto kind : { "download", "manual" })
    {
        auto [code, stopMs] = quit (kind);
        EXPECT_EQ (code, 0) << kind;
        EXPECT_LT (stopMs, 1500) << kind;
        EXPECT_EQ (leftovers(), juce::StringArray()) << kind;
    }

    EXPECT_GE (server.requests().size(), 2);
}

TEST_F (QuitTest, AWaitForTheHelperEndsAndTheHelperKeepsItsJob)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "as a normal user the helper starts through the real pkexec";

    archive = makePluginArchive (temporary.folder.getChildFile ("server"), { "Kestrune Summit.vst3" }, "1.0");

    // Started directly (the job runs as root): a helper that takes its time.
    auto marker = temporary.folder.getChildFile ("helper-running");
    auto helper = temporary.folder.getChildFile ("helper");
    helper.replaceWithText ("#!/bin/sh\necho $$ > " + marker.getFullPathName().quoted() + "\nexec sleep 30\n", false, false, "\n");
    helper.setExecutePermission (true);

    auto [code, stopMs] = quit ("install", helper.getFullPathName());
    EXPECT_EQ (code, 0);
    EXPECT_LT (stopMs, 1500);

    // The helper was neither killed nor waited for, and the archive it was handed is still there.
    auto pid = marker.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    EXPECT_EQ (::kill (pid, 0), 0);
    ::kill (pid, SIGKILL);

    // It lies in the job's own folder of downloads.
    auto left = leftovers();
    ASSERT_EQ (left.size(), 1) << left.joinIntoString (", ");
    EXPECT_TRUE (left[0].startsWith ("downloads/") && left[0].endsWith ("/kestrune-summit-1.0.zip")) << left[0];
    EXPECT_EQ (juce::StringArray::fromTokens (left[0], "/", {}).size(), 3);
}

TEST_F (QuitTest, WorkThatNeverStopsIsLeftBehindWithoutAnAbort)
{
    auto [code, stopMs] = quit ("stubborn");
    EXPECT_EQ (code, 0);
    EXPECT_GE (stopMs, 3900);
    EXPECT_LT (stopMs, 5000);
}
