#include "Support.h"
#include "Signatures.h"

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
