#include "Support.h"
#include "Signatures.h"
#include "install/PlaceWork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
    const juce::File machineLib ("/usr/local/lib");
    const juce::File machineVst3 ("/usr/local/lib/vst3");
    const juce::File machineStaging ("/usr/local/lib/kestrune-audio/staging");
    const juce::String bundle = "Kestrune Summit.vst3";
    constexpr int fillers = 300;

    // Each run asks for its version, older or not: the runs go back and forth.
    juce::String jobFor (const juce::File& archive)
    {
        return "{ \"items\": [ { \"id\": \"kestrune-summit\", \"zip\": " + juce::JSON::toString (archive.getFullPathName())
               + ", \"sha256\": \"" + sha256sumOf (archive) + "\", \"version\": \"" + archiveVersion (archive)
               + "\", \"signature\": \"" + signArchive (archive, "kestrune-summit") + "\", \"older\": true } ] }";
    }

    bool holdsOnlyOneWholeBundle (const juce::String& version, bool orOther, const juce::String& other)
    {
        auto installed = machineVst3.getChildFile (bundle);
        auto visible = machineVst3.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);

        return visible.size() == 1
            && (isCompleteBundle (installed, version, fillers) || (orOther && isCompleteBundle (installed, other, fillers)));
    }

    // Kills the helper at spread-out moments of its run, then lets the next run go
    // through: the installed bundle must be whole at every point.
    void killAtManyPoints (int trials, bool separateInstallFileSystem)
    {
        ASSERT_TRUE (mountTmpfs (machineLib));
        ASSERT_TRUE (machineStaging.createDirectory() && machineVst3.createDirectory());

        if (separateInstallFileSystem)
            ASSERT_TRUE (mountTmpfs (machineVst3));

        TemporaryFolder temporary;
        auto oldArchive = makePluginArchive (temporary.folder, { bundle }, "1.0", fillers, 4000);
        auto newArchive = makePluginArchive (temporary.folder, { bundle }, "2.0", fillers, 4000);
        auto job = temporary.folder.getChildFile ("staging/job-c0.json");
        job.getParentDirectory().createDirectory();

        auto runToEnd = [&] (const juce::File& archive)
        {
            job.replaceWithText (jobFor (archive));
            return runProcess ({ programFile().getFullPathName(), "--install-system", job.getFullPathName() });
        };

        ASSERT_EQ (runToEnd (oldArchive), 0);
        ASSERT_TRUE (holdsOnlyOneWholeBundle ("1.0", false, {}));

        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ (runToEnd (newArchive), 0);
        auto span = std::chrono::steady_clock::now() - started;
        ASSERT_EQ (runToEnd (oldArchive), 0);

        int killedMidway = 0;
        int backupsSeen = 0;

        for (int trial = 0; trial < trials; ++trial)
        {
            SCOPED_TRACE ("trial " + std::to_string (trial));
            job.replaceWithText (jobFor (newArchive));
            job.getSiblingFile (job.getFileName() + ".result").deleteFile();

            juce::ChildProcess helper;
            ASSERT_TRUE (helper.start ({ programFile().getFullPathName(), "--install-system", job.getFullPathName() }, 0));
            std::this_thread::sleep_for (span * trial / trials);
            helper.kill();
            helper.waitForProcessToFinish (10000);

            bool finished = job.getSiblingFile (job.getFileName() + ".result").existsAsFile();
            killedMidway += finished ? 0 : 1;
            job.getSiblingFile (job.getFileName() + ".result").deleteFile();

            // Right after the kill: the old bundle or the new one, whole.
            EXPECT_TRUE (holdsOnlyOneWholeBundle ("1.0", true, "2.0"));

            // Whatever the trash holds may be put back by the next run: only whole bundles.
            for (auto& backup : machineStaging.getChildFile ("trash").findChildFiles (juce::File::findDirectories, false))
            {
                if (! isCompleteBundle (backup, "1.0", fillers) && ! isCompleteBundle (backup, "2.0", fillers))
                    ADD_FAILURE() << "a partial backup in the trash: " << backup.getFileName();

                ++backupsSeen;
            }

            // The next run completes the update and tidies what the dead one left.
            ASSERT_EQ (runToEnd (newArchive), 0);
            EXPECT_TRUE (holdsOnlyOneWholeBundle ("2.0", false, {}));
            EXPECT_EQ (machineVst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
            EXPECT_LE (machineStaging.getNumberOfChildFiles (juce::File::findDirectories), 1);   // the trash at most

            // The version kept to go back to is whole too (none is kept across file systems).
            auto kept = machineLib.getChildFile ("kestrune-audio/previous").getChildFile (bundle);
            EXPECT_TRUE (isCompleteBundle (kept, "1.0", fillers) || isCompleteBundle (kept, "2.0", fillers)
                         || (separateInstallFileSystem && ! kept.exists()));

            ASSERT_EQ (runToEnd (oldArchive), 0);
        }

        std::cout << "[ crash    ] " << trials << " trials, " << killedMidway << " killed before the result was written, "
                  << backupsSeen << " whole backups left in the trash"
                  << (separateInstallFileSystem ? " (install folder on its own file system)" : "") << std::endl;
        // Kills are spread over one measured run; under load the runs stretch, so
        // only a good share, not most, is sure to land before the result.
        EXPECT_GT (killedMidway, trials / 4);

        if (separateInstallFileSystem)
            unmount (machineVst3);

        unmount (machineLib);
    }
}

TEST (Crash, HelperKilledAtManyPointsNeverLosesThePlugin)
{
    if (! hasPrivateMounts())
        GTEST_SKIP() << "needs root for a private mount namespace";

    killAtManyPoints (60, false);
}

TEST (Crash, HelperKilledWhileCopyingAcrossFileSystemsNeverLosesThePlugin)
{
    if (! hasPrivateMounts())
        GTEST_SKIP() << "needs root for a private mount namespace";

    killAtManyPoints (60, true);
}

namespace
{
    const juce::File machinePrevious ("/usr/local/lib/kestrune-audio/previous");

    juce::File faultShimFile() { return juce::File (KESTRUNE_FAULT_SHIM); }

    // The helper with the fault shim preloaded; answers true when it wrote its result.
    bool runHelperWith (const juce::File& job, const juce::StringArray& environment)
    {
        juce::StringArray command { "env", "LD_PRELOAD=" + faultShimFile().getFullPathName() };
        command.addArray (environment);
        command.addArray ({ programFile().getFullPathName(), "--install-system", job.getFullPathName() });

        auto result = job.getSiblingFile (job.getFileName() + ".result");
        result.deleteFile();
        runProcess (command);
        return result.existsAsFile();
    }

    struct KeptVersionCrash
    {
        explicit KeptVersionCrash (bool separateInstallFileSystem) : separate (separateInstallFileSystem)
        {
            ok = mountTmpfs (machineLib) && machineStaging.createDirectory() && machineVst3.createDirectory()
              && (! separate || mountTmpfs (machineVst3));
            newArchive = makePluginArchive (temporary.folder, { bundle }, "2.0");
            job.getParentDirectory().createDirectory();
            job.replaceWithText (jobFor (newArchive));
            machine.commonVst3Folder = machineVst3;
            machine.stagingFolder = machineStaging;
        }

        ~KeptVersionCrash()
        {
            if (separate)
                unmount (machineVst3);

            unmount (machineLib);
        }

        // 1.0 installed, 0.9 kept to go back to, nothing else.
        void startOver()
        {
            for (auto& f : machineVst3.findChildFiles (juce::File::findFilesAndDirectories, false))
                f.deleteRecursively();

            for (auto& f : machineStaging.findChildFiles (juce::File::findFilesAndDirectories, false))
                f.deleteRecursively();

            machinePrevious.deleteRecursively();
            makeBundle (machineVst3, bundle, "1.0");
            makeBundle (machinePrevious, bundle, "0.9");
        }

        // The update happened and 1.0 is kept, or it did not and 0.9 still is.
        void expectBackIsRight (const std::string& when)
        {
            SCOPED_TRACE (when);
            auto installed = machineVst3.getChildFile (bundle);
            auto kept = machinePrevious.getChildFile (bundle);
            EXPECT_EQ (machineVst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

            if (isCompleteBundle (installed, "2.0"))
                EXPECT_TRUE (isCompleteBundle (kept, "1.0")) << "the replaced version is kept";
            else
                EXPECT_TRUE (isCompleteBundle (installed, "1.0") && isCompleteBundle (kept, "0.9")) << "nothing changed";
        }

        bool separate;
        bool ok = false;
        TemporaryFolder temporary;
        juce::File newArchive;
        juce::File job = temporary.folder.getChildFile ("staging/job-k0.json");
        Folders machine;
    };

    // Kills the helper before each change of a folder in turn, from the first to
    // the last of an update, and lets the recovery of the next run put right
    // what it left: "back" is never lost, never the wrong version.
    void killBeforeEveryFolderChange (bool separateInstallFileSystem)
    {
        KeptVersionCrash crash (separateInstallFileSystem);
        ASSERT_TRUE (crash.ok);

        int points = 0;

        for (int n = 1; n < 5000; ++n)
        {
            crash.startOver();
            auto finished = runHelperWith (crash.job, { "KESTRUNE_KILL_AT=" + juce::String (n) });

            if (! finished)
                PlaceWork (crash.machine).settle();

            crash.expectBackIsRight ("killed before change " + std::to_string (n) + (finished ? " (finished)" : ""));

            if (finished)
                break;

            ++points;
        }

        std::cout << "[ crash    ] killed at each of " << points << " changes of a folder"
                  << (separateInstallFileSystem ? " (install folder on its own file system)" : "") << std::endl;
        EXPECT_GT (points, 10);
    }
}

TEST (Crash, KilledBeforeAnyFolderChangeTheVersionToGoBackToIsKept)
{
    if (! hasPrivateMounts())
        GTEST_SKIP() << "needs root for a private mount namespace";

    killBeforeEveryFolderChange (false);
}

TEST (Crash, KilledBeforeAnyFolderChangeAcrossFileSystemsTheVersionToGoBackToIsKept)
{
    if (! hasPrivateMounts())
        GTEST_SKIP() << "needs root for a private mount namespace";

    killBeforeEveryFolderChange (true);
}

// Every file of the new bundle, and every folder, is written through to the
// disk before the bundle takes the old one's place.
TEST (Crash, TheNewBundleReachesTheDiskBeforeItReplacesTheOldOne)
{
    if (! hasPrivateMounts())
        GTEST_SKIP() << "needs root for a private mount namespace";

    KeptVersionCrash crash (false);
    ASSERT_TRUE (crash.ok);
    crash.startOver();

    auto trace = crash.temporary.folder.getChildFile ("trace");
    ASSERT_TRUE (runHelperWith (crash.job, { "KESTRUNE_TRACE=" + trace.getFullPathName() }));

    auto installed = machineVst3.getChildFile (bundle);
    ASSERT_TRUE (isCompleteBundle (installed, "2.0"));

    auto lines = juce::StringArray::fromLines (trace.loadFileAsString().trim());
    auto swap = lines.indexOf ("exchange " + installed.getFullPathName());
    ASSERT_GE (swap, 0) << lines.joinIntoString ("\n");

    juce::StringArray wanted { "" };

    for (auto& f : installed.findChildFiles (juce::File::findFilesAndDirectories, true))
        wanted.add ("/" + f.getRelativePathFrom (installed));

    for (auto& path : wanted)
    {
        auto synced = false;

        for (int i = 0; i < swap && ! synced; ++i)
            synced = lines[i].startsWith ("fsync ") && lines[i].endsWith (".incoming" + path);

        EXPECT_TRUE (synced) << "not synced before the swap: " << path;
    }
}
