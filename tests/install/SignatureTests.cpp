#include "Support.h"
#include "Signatures.h"
#include "install/InstallJob.h"
#include "install/Job.h"
#include "install/PlaceWork.h"
#include "services/Download.h"
#include "services/PublisherSignature.h"

#include <gtest/gtest.h>

// Only the publisher's own builds are installed: an archive's signature covers
// its plugin, version, platform and digest, and is checked with the keys built
// into the program (here the build tree's two test keys).

namespace
{
    // The same archive with one byte changed, as a server that swapped the bytes would send it.
    juce::File tamperedCopy (const juce::File& archive, const juce::File& folder)
    {
        juce::MemoryBlock bytes;
        archive.loadFileAsData (bytes);
        static_cast<char*> (bytes.getData())[bytes.getSize() / 3] ^= 0x55;
        auto copy = folder.getChildFile ("tampered-" + archive.getFileName());
        copy.replaceWithData (bytes.getData(), bytes.getSize());
        return copy;
    }

    Folders userPlaceIn (const juce::File& root)
    {
        Folders folders;
        folders.dataFolder = root.getChildFile ("home/.config/kestrune-access");
        folders.userVst3Folder = root.getChildFile ("home/.vst3");
        folders.commonVst3Folder = root.getChildFile ("usr/local/lib/vst3");
        folders.distributionVst3Folder = root.getChildFile ("usr/lib/vst3");
        folders.stagingFolder = root.getChildFile ("usr/local/lib/kestrune-audio/staging");
        folders.userWorkFolder = root.getChildFile ("home/.local/share/kestrune-access");
        return folders;
    }
}

TEST (PublishedArchive, TheJobHandsOverOnlyThePublishersOwn)
{
    TemporaryFolder temporary;
    FileServer server;
    Folders folders;
    folders.dataFolder = temporary.folder.getChildFile ("data");
    auto served = temporary.folder.getChildFile ("server");
    auto summit = makePluginArchive (served, { "Kestrune Summit.vst3" }, "1.4.2");
    auto older = makePluginArchive (served.getChildFile ("older"), { "Kestrune Summit.vst3" }, "1.4.1");
    auto tampered = tamperedCopy (summit, temporary.folder);
    auto tilt = makePluginArchive (served, { "Kestrune Tilt.vst3" }, "1.4.2");
    const auto path = juce::String ("/v1/download/kestrune-summit/linux");

    struct Case { const char* what; FileServer::Entry entry; juce::String error; };
    const std::vector<Case> cases {
        { "signed with the first key",  { summit, sha256sumOf (summit) }, {} },
        { "signed with the second key", { summit, sha256sumOf (summit), 200, 0, true, 0, signArchive (summit, "kestrune-summit", "linux", {}, TestKey::second()) }, {} },
        { "unsigned",                   { summit, sha256sumOf (summit), 200, 0, true, 0, {}, {}, false }, "not_from_publisher" },
        { "an unknown key",             { summit, sha256sumOf (summit), 200, 0, true, 0, signArchive (summit, "kestrune-summit", "linux", {}, TestKey::unknown()) }, "not_from_publisher" },
        // The server holds no key: it can make a digest match, never the signature.
        { "tampered, digest matching",  { tampered, sha256sumOf (tampered), 200, 0, true, 0, signArchive (summit, "kestrune-summit") }, "not_from_publisher" },
        { "another plugin's signature", { tilt, sha256sumOf (tilt), 200, 0, true, 0, signArchive (tilt, "kestrune-tilt") }, "not_from_publisher" },
        { "an older build as newer",    { older, sha256sumOf (older), 200, 0, true, 0, signArchive (older, "kestrune-summit"), "1.4.2" }, "not_from_publisher" },
        { "another platform's",         { summit, sha256sumOf (summit), 200, 0, true, 0, signArchive (summit, "kestrune-summit", "windows") }, "not_from_publisher" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            std::lock_guard<std::mutex> guard (server.entriesLock);
            server.entries[path] = c.entry;
        }

        JobItem item;
        EXPECT_EQ (downloadPlugin (folders, server.server.address(), "tok", { "kestrune-summit", "1.4.2" }, item), c.error);

        // A refused archive goes at once; nothing is handed over.
        auto downloads = folders.dataFolder.getChildFile ("downloads").findChildFiles (juce::File::findFiles, false);
        EXPECT_EQ (downloads.size(), c.error.isEmpty() ? 1 : 0);
        EXPECT_EQ (item.zip.existsAsFile(), c.error.isEmpty());

        if (c.error.isEmpty())
            EXPECT_EQ (item.version, "1.4.2");

        folders.dataFolder.getChildFile ("downloads").deleteRecursively();
    }
}

// The person's own place runs the helper's operations in the person's process:
// the same check again on the private copy, the same refusal of an older build.
TEST (PublishedArchive, ThePlaceChecksItsPrivateCopyAndRefusesAnOlderBuildAsAnUpdate)
{
    TemporaryFolder temporary;
    auto place = foldersForUserPlace (userPlaceIn (temporary.folder));
    auto served = temporary.folder.getChildFile ("server");
    auto newer = makePluginArchive (served, { "Kestrune Summit.vst3" }, "2.0");
    auto older = makePluginArchive (served.getChildFile ("older"), { "Kestrune Summit.vst3" }, "1.0");
    auto tampered = tamperedCopy (newer, temporary.folder);
    auto installed = place.commonVst3Folder.getChildFile ("Kestrune Summit.vst3");

    auto operation = [] (const juce::File& zip, const juce::String& version, const juce::String& signature, bool olderAllowed = false)
    {
        PlaceOperation op { Operation::install, "kestrune-summit", zip, sha256sumOf (zip), version, signature };
        op.olderAllowed = olderAllowed;
        return op;
    };

    PlaceWork work (place);

    // Fed directly, as a caller that skipped the job's own check would.
    EXPECT_EQ (work.run (operation (tampered, "2.0", signArchive (newer, "kestrune-summit"))), "not_from_publisher");
    EXPECT_EQ (work.run (operation (newer, "2.0", {})), "not_from_publisher");
    EXPECT_EQ (work.run (operation (newer, "2.1", signArchive (newer, "kestrune-summit"))), "not_from_publisher");
    EXPECT_EQ (work.run (operation (newer, "2.0", signArchive (newer, "kestrune-tilt"))), "not_from_publisher");
    EXPECT_FALSE (installed.exists());
    EXPECT_EQ (place.stagingFolder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false).size(), 0);

    EXPECT_EQ (work.run (operation (older, "1.0", signArchive (older, "kestrune-summit"))), "");
    EXPECT_EQ (work.run (operation (newer, "2.0", signArchive (newer, "kestrune-summit", "linux", {}, TestKey::second()))), "");
    EXPECT_TRUE (isCompleteBundle (installed, "2.0"));

    // The publisher's own older build, offered as an update: refused, nothing changes.
    EXPECT_EQ (work.run (operation (older, "1.0", signArchive (older, "kestrune-summit"))), "older_version");
    EXPECT_TRUE (isCompleteBundle (installed, "2.0"));

    // Back brings the kept 1.0, and an older version asked for is taken.
    EXPECT_EQ (work.run ({ Operation::back, "kestrune-summit", {}, {} }), "");
    EXPECT_TRUE (isCompleteBundle (installed, "1.0"));
    EXPECT_EQ (work.run (operation (newer, "2.0", signArchive (newer, "kestrune-summit"))), "");
    EXPECT_EQ (work.run (operation (older, "1.0", signArchive (older, "kestrune-summit"), true)), "");
    EXPECT_TRUE (isCompleteBundle (installed, "1.0"));
}
