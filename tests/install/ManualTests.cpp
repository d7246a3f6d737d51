/*
 * Fetches manuals from a local test server and checks which ones replace the copy kept in the
 * manuals folder. The fetching tests look at the folder as well as the path fetchManual returns,
 * because the path alone does not tell whether anything was taken. Digest and signature are tested
 * apart, each with the other in order. The opening test goes through openManualWork and has to run
 * the message loop itself.
 */
#include "Support.h"
#include "Signatures.h"
#include "services/PublisherSignature.h"
#include "services/Manuals.h"

#include <gtest/gtest.h>

namespace
{
    struct ManualTest : public testing::Test
    {
        ManualTest()
        {
            folders.dataFolder = temporary.folder.getChildFile ("data");
            pdf.replaceWithText ("%PDF-1.4 the current manual\n");
            // Taken from the file and not from the literal: replaceWithText writes "\r\n" line
            // ends by default, so the bytes differ.
            digest = sha256sumOf (pdf);
        }

        // With signs left true, an empty signature still gives a manual that is accepted; a test
        // that wants an unsigned one must pass signs as false. Serving the same line again
        // replaces its entry.
        void serve (const juce::String& line, const juce::String& announced, int status = 200,
                    const juce::String& signature = {}, bool signs = true)
        {
            std::lock_guard<std::mutex> guard (server.entriesLock);
            server.entries["/v1/manual/" + line] = { pdf, announced, status, 0, true, 0, signature, {}, signs };
        }

        juce::File manuals() const { return folders.dataFolder.getChildFile ("manuals"); }

        TemporaryFolder temporary;
        // Members are initialised in this order, so temporary must stay above pdf. The server
        // comes last and is destroyed first, while the folder it serves from still exists.
        juce::File pdf = temporary.folder.getChildFile ("served.pdf");
        juce::String digest;
        Folders folders;
        FileServer server;
    };
}

TEST_F (ManualTest, NewCopiesAreTakenVerifiedOrUnverified)
{
    struct Case { juce::String announced; bool taken; };

    // A SHA-256 has 64 hex digits. Dropping one leaves 63, which counts as no digest, while "ab"
    // 32 times is a well-formed 64 and so has to match the file.
    const std::vector<Case> cases {
        { {}, true },                                        // no header: taken unverified
        { digest.toUpperCase(), true },                      // matching, in capitals
        { digest.dropLastCharacters (1), true },             // not a digest at all: unverified
        { juce::String::repeatedString ("ab", 32), false },  // a digest of something else
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.announced.toStdString());
        manuals().deleteRecursively();
        serve ("kestrune", c.announced);

        auto manual = fetchManual (folders, server.server.address(), "t", "kestrune");
        // The path comes back even when the download is refused and no file is there, so a caller
        // must check that it exists.
        EXPECT_EQ (manual, manuals().getChildFile ("Manual Kestrune.pdf"));
        EXPECT_EQ (manual.existsAsFile(), c.taken);
        EXPECT_FALSE (manuals().getChildFile ("kestrune.new").exists());
        EXPECT_FALSE (manuals().getChildFile ("kestrune.new.part").exists());
    }
}

TEST_F (ManualTest, EarlierCopyStaysWhenNoNewOneArrives)
{
    auto earlier = manuals().getChildFile ("Manual Bolvar.pdf");
    earlier.getParentDirectory().createDirectory();
    earlier.replaceWithText ("earlier copy");

    for (auto status : { 401, 404, 503, 500 })
    {
        serve ("bolvar", {}, status);
        EXPECT_EQ (fetchManual (folders, server.server.address(), {}, "bolvar"), earlier);
        EXPECT_EQ (earlier.loadFileAsString(), "earlier copy");
    }

    serve ("bolvar", juce::String::repeatedString ("0", 64));
    EXPECT_EQ (fetchManual (folders, server.server.address(), {}, "bolvar"), earlier);
    EXPECT_EQ (earlier.loadFileAsString(), "earlier copy");
    // One entry means that none of the five failed attempts left a partial download behind.
    EXPECT_EQ (manuals().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // The empty token still goes out as a bearer header.
    EXPECT_TRUE (server.server.requests()[0].contains ("\r\nAuthorization: Bearer \r\n"));
}

TEST_F (ManualTest, UnknownLinesAskNothing)
{
    // Line names are matched exactly: capitals, a plugin's id or a path that climbs out of the
    // folder give an empty File before any request is sent.
    for (auto line : { "Kestrune", "kestrune-summit", "", "5", "../kestrune" })
        EXPECT_EQ (fetchManual (folders, server.server.address(), "t", line), juce::File()) << line;

    EXPECT_EQ (server.server.requests().size(), 0);
    EXPECT_EQ (juce::JSON::toString (openManualWork (folders, "x"), true), "{\"ok\": false, \"error\": \"not_available\"}");
}

TEST (OpenManual, KeptCopyIsHandedToTheOpenerOnTheMessageThread)
{
    TemporaryFolder temporary;
    Folders folders;
    folders.dataFolder = temporary.folder.getChildFile ("data");

    auto manual = folders.dataFolder.getChildFile ("manuals/Manual Quillon.pdf");
    manual.getParentDirectory().createDirectory();
    manual.replaceWithText ("%PDF kept copy");

    // A desktop opener that only notes what it was given.
    auto bin = temporary.folder.getChildFile ("bin");
    bin.createDirectory();
    auto opened = temporary.folder.getChildFile ("opened");
    // The line end must be "\n": with the default "\r\n" the kernel would look for an interpreter
    // named "/bin/sh\r".
    bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > " + opened.getFullPathName().quoted() + "\n", false, false, "\n");
    bin.getChildFile ("xdg-open").setExecutePermission (true);
    ::setenv ("PATH", (bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toRawUTF8(), 1);

    // No session and whatever the built-in server address answers: the kept copy is opened.
    EXPECT_EQ (juce::JSON::toString (openManualWork (folders, "quillon"), true), "{\"ok\": true}");
    // Must come before the loop below, which is what lets the posted opening run.
    EXPECT_FALSE (opened.exists()) << "opened before the message thread ran";

    auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! opened.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // The shell creates the file before printf fills it, so it can exist while still empty.
    juce::Thread::sleep (100);
    EXPECT_EQ (opened.loadFileAsString(), manual.getFullPathName());
}

// The person's PDF viewer opens what arrives: only the publisher's own manual of
// that line replaces the kept copy.
TEST_F (ManualTest, OnlyTheManualThePublisherSignedIsTaken)
{
    struct Case { const char* what; juce::String signature; bool signs; bool taken; };
    // The digest is right in every case, so the signature alone decides. It covers the line and
    // the kind of statement too: a known key's signature for bolvar does not pass for kestrune.
    const std::vector<Case> cases {
        { "signed with the second key", TestKey::second().sign (manualStatement ("kestrune", digest)), true, true },
        { "unsigned",                   {}, false, false },
        { "an unknown key",             TestKey::unknown().sign (manualStatement ("kestrune", digest)), true, false },
        { "another line's manual",      TestKey::first().sign (manualStatement ("bolvar", digest)), true, false },
        { "an archive's signature",     TestKey::first().sign (archiveStatement ("kestrune", "1.0", "linux", digest)), true, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        manuals().deleteRecursively();
        serve ("kestrune", digest, 200, c.signature, c.signs);

        auto manual = fetchManual (folders, server.server.address(), "t", "kestrune");
        EXPECT_EQ (manual.existsAsFile(), c.taken);
        EXPECT_FALSE (manuals().getChildFile ("kestrune.new").exists());
    }

    // A kept copy stays what it was when a refused one arrives.
    auto kept = manuals().getChildFile ("Manual Kestrune.pdf");
    kept.getParentDirectory().createDirectory();
    kept.replaceWithText ("%PDF-1.4 the kept manual\n", false, false, "\n");
    serve ("kestrune", digest, 200, {}, false);
    EXPECT_EQ (fetchManual (folders, server.server.address(), "t", "kestrune"), kept);
    EXPECT_EQ (kept.loadFileAsString(), juce::String ("%PDF-1.4 the kept manual\n"));
}
