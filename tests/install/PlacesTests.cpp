#include "Support.h"
#include "Signatures.h"
#include "install/Catalog.h"
#include "install/Copies.h"
#include "install/FlatpakHosts.h"
#include "install/InstalledVersions.h"
#include "install/Job.h"
#include "install/PlaceWork.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
    // Has to match the numeric ids given to setpriv below, since ownership is compared with it.
    constexpr int nobody = 65534;

    juce::String jsonOf (const juce::var& value) { return juce::JSON::toString (value, true); }

    // The mask drops the file type and keeps the permission bits. A failed stat gives 0, which
    // cannot pass for the 0700 the tests expect.
    mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // A failed stat gives the highest uid_t value, so a missing file is not mistaken for one owned
    // by root, whose id is 0.
    uid_t ownerOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_uid : (uid_t) -1;
    }

    // Puts every place below one root, so a scan or an install in a test does not reach the real
    // folders of the machine. The Flatpak folders are listed with the system-wide one first, and
    // the Flatpak test picks them by index.
    Folders foldersIn (const juce::File& root)
    {
        Folders folders;
        folders.dataFolder = root.getChildFile ("home/.config/kestrune-access");
        folders.userVst3Folder = root.getChildFile ("home/.vst3");
        folders.commonVst3Folder = root.getChildFile ("usr/local/lib/vst3");
        folders.distributionVst3Folder = root.getChildFile ("usr/lib/vst3");
        folders.stagingFolder = root.getChildFile ("usr/local/lib/kestrune-audio/staging");
        folders.userWorkFolder = root.getChildFile ("home/.local/share/kestrune-access");
        folders.flatpakFolders = { root.getChildFile ("var/lib/flatpak"), root.getChildFile ("home/.local/share/flatpak") };
        return folders;
    }
}

// Hosts search ~/.vst3, then /usr/local/lib/vst3, then /usr/lib/vst3, and load
// the first copy: every copy is found, in that order, and the installed version
// that counts is the loaded one's, even when an older copy shadows a newer one.
TEST (Copies, EveryCopyInTheHostsOrderAndTheFirstIsTheOneLoaded)
{
    TemporaryFolder temporary;
    auto folders = foldersIn (temporary.folder);

    makeBundle (folders.userVst3Folder, "Kestrune Summit.vst3", "1.0");
    makeBundle (folders.commonVst3Folder, "Kestrune Summit.vst3", "1.4.2");
    makeBundle (folders.commonVst3Folder, "Bolvar Hall.vst3", "2.0");
    makeBundle (folders.distributionVst3Folder, "Bolvar Hall.vst3", "1.0");
    makeBundle (folders.distributionVst3Folder, "Quillon Stack.vst3", "3.0");
    // A kept earlier version. It has to show up under "previous" only, and must not count as an
    // installed copy.
    makeBundle (previousFolderOf (folders), "Bolvar Hall.vst3", "1.9");
    makeBundle (folders.userVst3Folder, "Not In The Catalog.vst3", "1.0");
    folders.userVst3Folder.getChildFile ("Kestrune Tilt.vst3").create();   // a plain file is no bundle

    auto all = findInstalledCopies (folders);
    // Each catalogue plugin has an entry, with or without copies, and the bundle outside the
    // catalogue adds none. A wrong size ends the test here, because the lines below index into the
    // result.
    ASSERT_EQ (all.size(), 9u);
    EXPECT_EQ (all[0].plugin, "kestrune-summit");
    ASSERT_EQ (all[0].copies.size(), 2u);
    EXPECT_EQ (all[0].loaded()->place, "user");
    EXPECT_EQ (all[0].loaded()->version, "1.0");
    EXPECT_EQ (all[0].copies[1].place, "system");
    // With no copy in any folder there is nothing to load, so loaded() is null and callers have to
    // check it before use.
    EXPECT_EQ (all[1].loaded(), nullptr);

    // Summit is reported as 1.0, the copy in the person's folder, although 1.4.2 lies in the
    // machine-wide one. The mac layout differs: there the lowest version is reported.
    EXPECT_EQ (jsonOf (readInstalledVersions (folders)),
               "{\"bolvar-hall\": \"2.0\", \"kestrune-summit\": \"1.0\", \"quillon-stack\": \"3.0\"}");

    auto payload = copiesPayload (all);
    EXPECT_EQ (jsonOf (payload["bolvar-hall"]),
               "{\"installed\": [{\"place\": \"system\", \"path\": " + juce::JSON::toString (folders.commonVst3Folder.getChildFile ("Bolvar Hall.vst3").getFullPathName())
               + ", \"version\": \"2.0\"}, {\"place\": \"distribution\", \"path\": " + juce::JSON::toString (folders.distributionVst3Folder.getChildFile ("Bolvar Hall.vst3").getFullPathName())
               + ", \"version\": \"1.0\"}], \"loaded\": \"system\", \"previous\": [{\"place\": \"system\", \"version\": \"1.9\"}]}");
    EXPECT_EQ (payload["quillon-stack"]["loaded"], juce::var ("distribution"));
    // The payload leaves out a plugin with no copies, unlike the list it is built from.
    EXPECT_FALSE (payload.hasProperty ("kestrune-tilt"));
}

// Flatpak apps' permissions, read from their metadata files and overrides: which
// of the known DAWs can see ~/.vst3, and that none can see the machine-wide folder.
TEST (Flatpak, MetadataTellsWhichHostsSeeTheirPlugins)
{
    TemporaryFolder temporary;
    auto folders = foldersIn (temporary.folder);
    auto systemWide = folders.flatpakFolders[0], personal = folders.flatpakFolders[1];

    // Writes the metadata where Flatpak keeps that of an app's active version, below either
    // installation.
    auto app = [] (const juce::File& installation, const juce::String& id, const juce::String& text)
    {
        auto metadata = installation.getChildFile ("app/" + id + "/current/active/metadata");
        metadata.getParentDirectory().createDirectory();
        metadata.replaceWithText (text);
    };

    // The filesystems line stands between other sections and keys, so the reader has to find the
    // right key in [Context] and not just take the first list it meets.
    auto context = [] (const juce::String& filesystems)
    {
        return "[Application]\nname=x\nruntime=org.freedesktop.Platform/x86_64/23.08\n\n[Context]\nshared=network;ipc;\nfilesystems=" + filesystems + "\n\n[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n";
    };

    app (systemWide, "com.bitwig.BitwigStudio", context ("home;xdg-run/pipewire-0"));
    app (systemWide, "org.ardour.Ardour", context ("xdg-music;xdg-documents;/media"));
    app (personal, "fm.reaper.Reaper", context ("home;"));
    // Naming the folder itself is enough without access to the whole home, and the read-only
    // suffix does not matter, as a host only has to read plugins.
    app (personal, "org.zrythm.Zrythm", context ("xdg-music;~/.vst3:ro;"));
    app (personal, "org.example.NotADaw", context ("home"));

    // The person took REAPER's home access back with flatpak override.
    auto overrides = personal.getChildFile ("overrides/fm.reaper.Reaper");
    overrides.getParentDirectory().createDirectory();
    // An override adds to the app's own metadata. The leading exclamation mark takes away the
    // "home" granted there, so REAPER ends with no access.
    overrides.replaceWithText ("[Context]\nfilesystems=!home;\n");

    // NotADaw has home access but is not a known host, so it is missing here. Ardour is listed
    // although it sees neither folder, so that the answer covers each known host that is
    // installed.
    EXPECT_EQ (jsonOf (flatpakHostsPayload (findFlatpakHosts (folders))),
               "[{\"id\": \"com.bitwig.BitwigStudio\", \"name\": \"Bitwig Studio\", \"user\": true, \"system\": false}, "
               "{\"id\": \"org.ardour.Ardour\", \"name\": \"Ardour\", \"user\": false, \"system\": false}, "
               "{\"id\": \"fm.reaper.Reaper\", \"name\": \"REAPER\", \"user\": false, \"system\": false}, "
               "{\"id\": \"org.zrythm.Zrythm\", \"name\": \"Zrythm\", \"user\": true, \"system\": false}]");

    struct Case { juce::String filesystems; bool reaches; };

    // "host" includes the home folder while "host-os" covers only system folders. A trailing slash
    // or a ":ro" suffix changes nothing, and a later "!home" cancels an earlier "home". An empty
    // text gives an empty list and so no access.
    for (auto& c : { Case { "host", true }, Case { "host-os", false }, Case { "~/", true }, Case { "~/.vst3/", true },
                     Case { "home:ro", true }, Case { "home;!home", false }, Case { "xdg-config", false }, Case { "", false } })
        EXPECT_EQ (filesystemsReachUserVst3 (juce::StringArray::fromTokens (c.filesystems, ";", {})), c.reaches) << c.filesystems;
}

// Older versions kept the settings under "Kestrune Audio" and the key under
// "kestrune-audio": both move to the one name, private to the person.
TEST (PerUserFolders, OlderNamesMoveAndEveryFolderIsPrivate)
{
    TemporaryFolder temporary;
    auto config = temporary.folder.getChildFile ("config"), data = temporary.folder.getChildFile ("data");
    config.getChildFile ("Kestrune Audio").createDirectory();
    config.getChildFile ("Kestrune Audio/language").replaceWithText ("en");
    data.getChildFile ("kestrune-audio").createDirectory();
    data.getChildFile ("kestrune-audio/session-key").replaceWithText ("k");
    ::chmod (config.getChildFile ("Kestrune Audio").getFullPathName().toRawUTF8(), 0755);

    // The environment is shared by the whole process, so both values are read before they are
    // replaced and put back at the end of the test.
    auto oldConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    auto oldData = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);

    // Runs after the variables are set, as they decide which folders are moved, and before the
    // folders are used under their new name.
    platform::settlePerUserFolders();
    auto folders = makeFolders();

    EXPECT_EQ (folders.dataFolder, config.getChildFile ("kestrune-access"));
    EXPECT_EQ (folders.userWorkFolder, data.getChildFile ("kestrune-access"));
    EXPECT_EQ (folders.dataFolder.getChildFile ("language").loadFileAsString(), "en");
    EXPECT_EQ (folders.userWorkFolder.getChildFile ("session-key").loadFileAsString(), "k");
    EXPECT_FALSE (config.getChildFile ("Kestrune Audio").exists());
    // The old folder was made with mode 0755, so moving it is not enough: the permissions have to
    // be tightened as well.
    EXPECT_EQ (modeOf (folders.dataFolder), 0700u);
    EXPECT_EQ (modeOf (folders.userWorkFolder), 0700u);

    // A second start finds nothing more to move; a newer folder is never overwritten.
    config.getChildFile ("Kestrune Audio").createDirectory();
    platform::settlePerUserFolders();
    // Since kestrune-access already exists, the folder with the old name is left where it is and
    // not merged.
    EXPECT_TRUE (config.getChildFile ("Kestrune Audio").isDirectory());
    EXPECT_EQ (folders.dataFolder.getChildFile ("language").loadFileAsString(), "en");

    setChosenPlace (folders, Place::user);
    EXPECT_EQ (chosenPlace (folders), Place::user);
    // An unknown word in the file falls back to the machine-wide place instead of keeping the last
    // valid choice.
    folders.dataFolder.getChildFile ("place").replaceWithText ("elsewhere");
    EXPECT_EQ (chosenPlace (folders), Place::system);

    ::setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", oldData.toRawUTF8(), 1);
}

namespace
{
    // "Only for me" as a person with no rights at all: nobody, with a home of
    // its own, and a pkexec that would tell if anything asked it.
    struct OnlyForMe : public testing::Test
    {
        // Skips unless the process has its own mounts, because the script is mounted over the real
        // /usr/bin/pkexec. Both folders are handed to nobody at the end: the job has to create its
        // files in the home, and a script started by the job has to be able to leave its mark in
        // the temporary folder.
        void SetUp() override
        {
            if (! hasPrivateMounts())
                GTEST_SKIP() << "needs root to run as another user and to watch pkexec";

            auto pkexec = temporary.folder.getChildFile ("pkexec");
            pkexec.replaceWithText ("#!/bin/sh\ntouch " + asked.getFullPathName().quoted() + "\nexit 127\n", false, false, "\n");
            pkexec.setExecutePermission (true);
            // Without this mount a missing mark would prove nothing, so a failure here ends the
            // test.
            ASSERT_TRUE (bindMount (pkexec, juce::File ("/usr/bin/pkexec")));

            home.createDirectory();
            ::chown (temporary.folder.getFullPathName().toRawUTF8(), nobody, nobody);
            ::chown (home.getFullPathName().toRawUTF8(), nobody, nobody);
        }

        // GoogleTest calls this after a skipped SetUp too, when nothing was mounted, so the
        // condition is repeated.
        void TearDown() override
        {
            if (hasPrivateMounts())
                unmount (juce::File ("/usr/bin/pkexec"));
        }

        // Publishing the same id again replaces the archive and its digest, which is how a test
        // offers an update at an unchanged address.
        void publish (const juce::String& id, const juce::String& bundle, const juce::String& version)
        {
            auto archive = makePluginArchive (temporary.folder.getChildFile ("server"), { bundle }, version);
            std::lock_guard<std::mutex> guard (server.entriesLock);
            server.entries["/v1/download/" + id + "/linux"] = { archive, sha256sumOf (archive) };
        }

        // The job as nobody, in the person's own place; answers its output lines.
        juce::StringArray runAsNobody (const juce::StringArray& items)
        {
            juce::StringArray command { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                        "env", "HOME=" + home.getFullPathName(), "XDG_CONFIG_HOME=" + home.getFullPathName() + "/.config",
                                        "XDG_DATA_HOME=" + home.getFullPathName() + "/.local/share",
                                        jobRunnerFile().getFullPathName(), "--place", "user", "--items",
                                        dataFolder.getFullPathName(), server.server.address(), "tok", programFile().getFullPathName() };
            // The items come last, as the runner takes everything after its four fixed arguments
            // as an item.
            command.addArray (items);

            juce::String output;
            // The exit status is not looked at: the runner returns 1 when a job fails, and the
            // tests judge by the codes it prints.
            runProcess (command, &output);
            // Trimmed first, because the final line break would otherwise add an empty line to the
            // array.
            return juce::StringArray::fromLines (output.trim());
        }

        juce::File bundle (const juce::String& name) const { return home.getChildFile (".vst3/" + name + ".vst3"); }
        juce::File kept (const juce::String& name) const   { return home.getChildFile (".local/share/kestrune-access/previous/" + name + ".vst3"); }

        // The paths below are built from this folder, so it has to stay the first of these
        // members.
        TemporaryFolder temporary;
        juce::File home = temporary.folder.getChildFile ("home");
        juce::File dataFolder = home.getChildFile (".config/kestrune-access");
        juce::File asked = temporary.folder.getChildFile ("pkexec-was-asked");
        FileServer server;
    };
}

// Follows one plugin through its whole life, each step starting from what the one before left. The
// installed and kept versions go from 1.0 and none to 2.0 and 1.0, then 1.0 and 2.0, and back to
// 2.0 and 1.0 before the removal.
TEST_F (OnlyForMe, InstallUpdateBackAndRemoveWithoutAnyAdministrator)
{
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0");
    // The first line is the code of the whole job, and the second belongs to its only item.
    EXPECT_EQ (runAsNobody ({ "kestrune-summit=1.0" }), juce::StringArray ("ok", "kestrune-summit install ok"));
    EXPECT_TRUE (isCompleteBundle (bundle ("Kestrune Summit"), "1.0"));
    EXPECT_EQ (ownerOf (bundle ("Kestrune Summit")), (uid_t) nobody);
    EXPECT_EQ (modeOf (dataFolder), 0700u);
    EXPECT_EQ (modeOf (home.getChildFile (".local/share/kestrune-access")), 0700u);
    // A first install replaces nothing, so there is no version to keep.
    EXPECT_FALSE (kept ("Kestrune Summit").exists());

    // An update keeps the version it replaces, outside every host's search path.
    publish ("kestrune-summit", "Kestrune Summit.vst3", "2.0");
    EXPECT_EQ (runAsNobody ({ "kestrune-summit=2.0" })[0], "ok");
    EXPECT_TRUE (isCompleteBundle (bundle ("Kestrune Summit"), "2.0"));
    EXPECT_TRUE (isCompleteBundle (kept ("Kestrune Summit"), "1.0"));

    // Going back is a replacement too: the newer copy is kept to return to.
    EXPECT_EQ (runAsNobody ({ "back:kestrune-summit" }), juce::StringArray ("ok", "kestrune-summit back ok"));
    EXPECT_TRUE (isCompleteBundle (bundle ("Kestrune Summit"), "1.0"));
    EXPECT_TRUE (isCompleteBundle (kept ("Kestrune Summit"), "2.0"));
    // Going back twice ends where it began, because each step swaps the installed copy with the
    // kept one.
    EXPECT_EQ (runAsNobody ({ "back:kestrune-summit" })[0], "ok");
    EXPECT_TRUE (isCompleteBundle (bundle ("Kestrune Summit"), "2.0"));
    EXPECT_EQ (runAsNobody ({ "back:bolvar-echo" }), juce::StringArray ("no_previous", "bolvar-echo back no_previous"));

    // A loaded plugin is not removed; one no host holds goes whole. The host is
    // the person's own process, as a DAW of theirs would be.
    juce::ChildProcess host;
    juce::StringArray hold { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    // It is enough that a process has the plugin's library mapped, so no real host is needed to
    // make the plugin count as in use.
    hold.addArray (holdMappedCommand (bundle ("Kestrune Summit").getChildFile ("Contents/x86_64-linux/Kestrune Summit.so")));
    ASSERT_TRUE (host.start (hold));
    char ready[7] {};
    // Waits for the holder's six bytes of output, so the removal below does not start before the
    // library is held.
    ASSERT_EQ (host.readProcessOutput (ready, 6), 6);
    EXPECT_EQ (runAsNobody ({ "remove:kestrune-summit" }), juce::StringArray ("plugin_in_use", "kestrune-summit remove plugin_in_use"));
    EXPECT_TRUE (isCompleteBundle (bundle ("Kestrune Summit"), "2.0"));
    host.kill();
    // The mapping lasts as long as the process, so the next removal has to wait until it has
    // really ended.
    host.waitForProcessToFinish (5000);

    EXPECT_EQ (runAsNobody ({ "remove:kestrune-summit" })[0], "ok");
    EXPECT_FALSE (bundle ("Kestrune Summit").exists());
    EXPECT_EQ (home.getChildFile (".vst3").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
    // Removing a plugin that is not there is reported as an error and does not pass as a success.
    EXPECT_EQ (runAsNobody ({ "remove:kestrune-summit" })[0], "not_installed");

    EXPECT_FALSE (asked.exists()) << "no administrator was asked for";
}

TEST_F (OnlyForMe, APartlyFailedJobInstallsWhatItCouldAndNamesTheRest)
{
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0");
    publish ("bolvar-hall", "Bolvar Hall.vst3", "1.0");

    // A failed item does not stop the ones after it: bolvar-hall is installed although
    // kestrune-tilt, which the server does not offer, failed before it. The job's own code is
    // not_available, the one from the first failure, and not the install_failed of the last item.
    EXPECT_EQ (runAsNobody ({ "kestrune-summit=1.0", "kestrune-tilt=1.0", "bolvar-hall=1.0", "nope=1.0" }),
               juce::StringArray ({ "not_available", "kestrune-summit install ok", "kestrune-tilt install not_available",
                                    "bolvar-hall install ok", "nope install install_failed" }));
    EXPECT_TRUE (isCompleteBundle (bundle ("Kestrune Summit"), "1.0"));
    EXPECT_TRUE (isCompleteBundle (bundle ("Bolvar Hall"), "1.0"));
    // Downloaded archives are cleared away even when part of the job failed.
    EXPECT_EQ (dataFolder.getChildFile ("downloads").getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_FALSE (asked.exists());
}

// A replacement in the person's own place that died between moving the old
// bundle aside and moving the new one in: the next start puts it back.
TEST (PerUserFolders, TheNextStartPutsBackWhatAnInterruptedRunLeft)
{
    TemporaryFolder temporary;
    auto folders = foldersIn (temporary.folder);
    auto staging = folders.userWorkFolder.getChildFile ("staging");

    recoverUserPlace (folders);
    EXPECT_FALSE (staging.exists()) << "a place never used is left alone";

    makeBundle (staging.getChildFile ("trash"), "Bolvar Echo.vst3", "1.0");
    // A bundle moved aside carries a suffix after its name. Recovery has to drop the "-5e" to put
    // it back as "Bolvar Echo.vst3".
    ASSERT_TRUE (staging.getChildFile ("trash/Bolvar Echo.vst3").moveFileTo (staging.getChildFile ("trash/Bolvar Echo.vst3-5e")));
    // Stands for the work folder of the interrupted run. It holds nothing worth restoring and has
    // to be cleared.
    staging.getChildFile ("a1b2/bolvar-echo").createDirectory();

    recoverUserPlace (folders);
    EXPECT_TRUE (isCompleteBundle (folders.userVst3Folder.getChildFile ("Bolvar Echo.vst3"), "1.0"));
    // Both the trash and the work folder are gone; hidden entries are not counted.
    EXPECT_EQ (staging.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
}

// Two jobs never work in one place at once (a window and a command line, or two
// helpers): the second waits for its turn, and the start's recovery skips a
// place that a job has.
TEST (PerUserFolders, JobsInOnePlaceTakeTurns)
{
    TemporaryFolder temporary;
    auto place = foldersForUserPlace (foldersIn (temporary.folder));

    // Held by pointer so that the turn can be given up in the middle of the test.
    auto first = std::make_unique<PlaceWork> (place);
    EXPECT_TRUE (first->settle());

    PlaceWork second (place);
    // With false, settle does not wait and reports at once that the place is taken.
    EXPECT_FALSE (second.settle (false));

    // Written by the other thread while this one reads it, hence atomic.
    std::atomic<bool> waited { false };
    std::thread third ([&] { PlaceWork work (place); waited = work.settle(); });
    // Gives the third job time to reach the wait. If it did not wait for its turn, it would most
    // likely have set the flag by then.
    juce::Thread::sleep (200);
    EXPECT_FALSE (waited.load());

    first.reset();
    // The third job's PlaceWork ends with its thread, so after the join the place is free again.
    third.join();
    EXPECT_TRUE (waited.load());
    // The same object that was turned away earlier can try again and now gets the place.
    EXPECT_TRUE (second.settle (false));
}

// The version kept to go back to is one that differs from the installed one: a
// reinstall of the same version (or an update --all that waited behind an
// install --all of the same versions) leaves the kept one as it was.
TEST (PerUserFolders, AReinstallOfTheSameVersionKeepsTheVersionBefore)
{
    TemporaryFolder temporary;
    auto place = foldersForUserPlace (foldersIn (temporary.folder));
    auto archiveOf = [&] (const juce::String& version)
    {
        auto archive = makePluginArchive (temporary.folder.getChildFile ("server-" + version), { "Kestrune Summit.vst3" }, version);
        return PlaceOperation { Operation::install, "kestrune-summit", archive, sha256sumOf (archive),
                                version, signArchive (archive, "kestrune-summit") };
    };
    auto installed = place.commonVst3Folder.getChildFile ("Kestrune Summit.vst3");
    auto kept = previousFolderOf (place).getChildFile ("Kestrune Summit.vst3");

    PlaceWork work (place);
    ASSERT_EQ (work.run (archiveOf ("1.1.0")), "");
    ASSERT_EQ (work.run (archiveOf ("1.2.0")), "");
    EXPECT_TRUE (isCompleteBundle (kept, "1.1.0"));

    // [version installed again, installed after, kept after]
    const char* const cases[][3] { { "1.2.0", "1.2.0", "1.1.0" },
                                   { "1.2.0", "1.2.0", "1.1.0" },
                                   { "1.3.0", "1.3.0", "1.2.0" },
                                   { "1.3.0", "1.3.0", "1.2.0" } };

    for (auto& [version, now, before] : cases)
    {
        ASSERT_EQ (work.run (archiveOf (version)), "") << version;
        EXPECT_TRUE (isCompleteBundle (installed, now)) << version;
        EXPECT_TRUE (isCompleteBundle (kept, before)) << version;
    }

    // Back then really goes back, and a second back returns.
    ASSERT_EQ (work.run ({ Operation::back, "kestrune-summit", {}, {} }), "");
    EXPECT_TRUE (isCompleteBundle (installed, "1.2.0"));
    EXPECT_TRUE (isCompleteBundle (kept, "1.3.0"));
}

// The first install into a place whose plugin folder does not exist yet: the
// operations running side by side all make that folder (and the ones above it)
// at once, and a folder another thread has just made is made.
TEST (PerUserFolders, FirstInstallsSideBySideAllLandInAFolderNoneOfThemFound)
{
    TemporaryFolder temporary;
    std::vector<PlaceOperation> operations;

    for (auto& plugin : pluginCatalog())
    {
        auto archive = makePluginArchive (temporary.folder.getChildFile ("server"), { plugin.name + ".vst3" }, "1.0", 1, 100);
        operations.push_back ({ Operation::install, plugin.id, archive, sha256sumOf (archive), "1.0", signArchive (archive, plugin.id) });
    }

    for (int round = 0; round < 25; ++round)
    {
        auto root = temporary.folder.getChildFile ("round" + juce::String (round));
        auto place = foldersForUserPlace (foldersIn (root));
        place.commonVst3Folder = root.getChildFile ("home/a/b/c/d/.vst3");
        std::mutex lock;
        std::map<int, juce::String> answers;

        {
            OperationQueue queue (place, [&] (int index, const juce::String& error)
            {
                std::lock_guard<std::mutex> guard (lock);
                answers[index] = error;
            }, (int) operations.size());

            for (size_t i = 0; i < operations.size(); ++i)
                queue.add ((int) i, operations[i]);
        }

        for (size_t i = 0; i < operations.size(); ++i)
            ASSERT_EQ (answers[(int) i], "") << "round " << round << ", " << operations[i].plugin;
    }
}

// ~/.vst3 on a file system of its own: the version an update replaces is kept
// all the same (copied), and going back swaps the two through copies.
TEST (PerUserFolders, AcrossFileSystemsTheReplacedVersionIsKeptAndBackSwapsIt)
{
    if (! hasPrivateMounts())
        GTEST_SKIP() << "needs root for a private mount namespace";

    TemporaryFolder temporary;
    auto place = foldersForUserPlace (foldersIn (temporary.folder));
    ASSERT_TRUE (place.commonVst3Folder.createDirectory() && mountTmpfs (place.commonVst3Folder));

    auto bundle = place.commonVst3Folder.getChildFile ("Bolvar Echo.vst3");
    auto kept = previousFolderOf (place).getChildFile ("Bolvar Echo.vst3");
    auto install = [&] (const juce::String& version)
    {
        auto archive = makePluginArchive (temporary.folder.getChildFile ("server"), { "Bolvar Echo.vst3" }, version);
        return PlaceWork (place).run ({ Operation::install, "bolvar-echo", archive, sha256sumOf (archive), version, signArchive (archive, "bolvar-echo") });
    };
    auto back = [&] { return PlaceWork (place).run ({ Operation::back, "bolvar-echo", {}, {} }); };
    auto remove = [&] { return PlaceWork (place).run ({ Operation::remove, "bolvar-echo", {}, {} }); };

    EXPECT_EQ (install ("1.0"), "");
    EXPECT_EQ (install ("2.0"), "");
    EXPECT_TRUE (isCompleteBundle (bundle, "2.0"));
    EXPECT_TRUE (isCompleteBundle (kept, "1.0"));

    EXPECT_EQ (back(), "");
    EXPECT_TRUE (isCompleteBundle (bundle, "1.0"));
    EXPECT_TRUE (isCompleteBundle (kept, "2.0"));

    // Removed, then back: the kept version comes in and is no longer offered.
    EXPECT_EQ (remove(), "");
    EXPECT_EQ (back(), "");
    EXPECT_TRUE (isCompleteBundle (bundle, "2.0"));
    EXPECT_FALSE (kept.exists());
    EXPECT_EQ (back(), "no_previous");

    EXPECT_EQ (place.commonVst3Folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (previousFolderOf (place).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    unmount (place.commonVst3Folder);
}

// A ~/.vst3 the job cannot write names its true cause, never "in use" or only
// "failed": no permission, no space, not a folder.
TEST_F (OnlyForMe, AHostilePluginFolderNamesItsCause)
{
    auto archive = makePluginArchive (temporary.folder.getChildFile ("server"), { "Kestrune Summit.vst3" }, "1.0", 3, 1000, 150000);
    {
        std::lock_guard<std::mutex> guard (server.entriesLock);
        server.entries["/v1/download/kestrune-summit/linux"] = { archive, sha256sumOf (archive) };
    }

    auto vst3 = home.getChildFile (".vst3");
    auto asNobody = [] (const juce::File& f) { ::chown (f.getFullPathName().toRawUTF8(), nobody, nobody); };

    // A system folder of root's, as /etc is (a copy of its kind here: nothing outside the test is touched).
    auto systemFolder = temporary.folder.getChildFile ("etc");
    ASSERT_TRUE (systemFolder.createDirectory());
    ::chmod (systemFolder.getFullPathName().toRawUTF8(), 0755);

    struct Case { const char* what; std::function<void()> make; juce::String code; };

    const std::vector<Case> cases {
        { "read-only, with a copy in it", [&] { makeBundle (vst3, "Kestrune Summit.vst3", "0.9");
                                                for (auto& f : vst3.findChildFiles (juce::File::findFilesAndDirectories, true)) asNobody (f);
                                                asNobody (vst3); ::chmod (vst3.getFullPathName().toRawUTF8(), 0500); }, "no_permission" },
        { "read-only, empty",             [&] { vst3.createDirectory(); asNobody (vst3); ::chmod (vst3.getFullPathName().toRawUTF8(), 0500); }, "no_permission" },
        { "a file in its place",          [&] { vst3.replaceWithText ("x"); asNobody (vst3); }, "not_a_folder" },
        { "a link to a system folder",    [&] { systemFolder.createSymbolicLink (vst3, true); }, "no_permission" },
        { "a full disk",                  [&] { vst3.createDirectory();
                                                mountTmpfs (vst3, "size=100k,mode=0755,uid=65534,gid=65534"); }, "no_space" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.make();
        auto lines = runAsNobody ({ "kestrune-summit=1.0" });
        EXPECT_EQ (lines[lines.size() - 1], "kestrune-summit install " + c.code);
        EXPECT_EQ (systemFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        if (juce::String (c.what) == "a full disk")
            unmount (vst3);

        // A link goes as a link: nothing is ever done through it.
        if (vst3.isSymbolicLink() || vst3.existsAsFile())
        {
            vst3.deleteFile();
        }
        else
        {
            ::chmod (vst3.getFullPathName().toRawUTF8(), 0700);
            vst3.deleteRecursively();
        }
    }
}
