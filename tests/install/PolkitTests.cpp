/*
 * Runs install, removal and going back as an unprivileged user and checks whether the request gets
 * through polkit to the root helper. SetUp lays private mounts over the system folders, starts a
 * bus and then the polkit daemon, and puts one plugin archive on a local file server. A test
 * writes its answer to the flag file, calls installAsNobody, and compares the printed result, the
 * reported phases and the bundles on disk. TearDown stops both daemons before it takes the mounts
 * away.
 */
#include "Support.h"
#include "install/InstallJob.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    const juce::File polkitd ("/usr/lib/polkit-1/polkitd");
    const juce::File installedProgram ("/usr/bin/kestrune-access");

    // The real pkexec against a private system bus and polkit daemon: the shipped
    // action, installed over this namespace's own actions folder, and one rule that
    // answers what a flag file says ("yes", "no", or nothing: ask an agent).
    struct PolkitTest : public testing::Test
    {
        void SetUp() override
        {
            if (! hasPrivateMounts() || ! polkitd.existsAsFile())
                GTEST_SKIP() << "needs root for a private mount namespace, and polkitd";

            auto root = temporary.folder;
            auto actions = root.getChildFile ("actions");
            auto rules = root.getChildFile ("rules");
            auto extraBin = root.getChildFile ("bin");

            actions.createDirectory();
            rules.createDirectory();
            extraBin.createDirectory();
            ASSERT_TRUE (juce::File (KESTRUNE_POLICY).copyFileTo (actions.getChildFile ("com.kestrune.access.policy")));
            // The rule runs cat for each request, so a test can change the answer by rewriting the
            // flag, without restarting polkitd. Anything but "yes" or "no" falls through to the
            // defaults in the shipped action. The two false arguments and "\n" keep the file plain
            // text, without a byte order mark or JUCE's default CRLF line ends.
            rules.getChildFile ("50-kestrune-test.rules").replaceWithText (
                "polkit.addRule (function (action, subject) {\n"
                "    if (action.id != \"com.kestrune.access.install\") return polkit.Result.NOT_HANDLED;\n"
                "    var answer = polkit.spawn ([\"cat\", \"" + flag.getFullPathName() + "\"]).trim();\n"
                "    if (answer == \"yes\") return polkit.Result.YES;\n"
                "    if (answer == \"no\") return polkit.Result.NO;\n"
                "    return polkit.Result.NOT_HANDLED;\n"
                "});\n", false, false, "\n");

            // The program where the action expects it, through an overlay of /usr/bin.
            ASSERT_TRUE (programFile().copyFileTo (extraBin.getChildFile ("kestrune-access")));
            ASSERT_TRUE (extraBin.getChildFile ("kestrune-access").setExecutePermission (true));
            // The leftmost lower layer wins, so the copied program hides an installed one while
            // the rest of /usr/bin stays visible. With no upper layer the overlay is read-only,
            // which is why the copy and its execute permission come before the mount.
            auto lower = "lowerdir=" + extraBin.getFullPathName() + ":/usr/bin";
            ASSERT_EQ (::mount ("overlay", "/usr/bin", "overlay", 0, lower.toRawUTF8()), 0);

            // These mounts must precede the daemons: the bus creates its socket in /run/dbus, and
            // polkitd reads its actions and rules from the two bound folders. The tmpfs on
            // /usr/local/lib gives each test an empty install place and keeps the real one
            // untouched.
            ASSERT_TRUE (mountTmpfs (juce::File ("/run/dbus")));
            ASSERT_TRUE (bindMount (actions, juce::File ("/usr/share/polkit-1/actions")));
            ASSERT_TRUE (bindMount (rules, juce::File ("/etc/polkit-1/rules.d")));
            ASSERT_TRUE (mountTmpfs (juce::File ("/usr/local/lib")));
            juce::File ("/usr/local/lib/vst3").createDirectory();

            // Without forking, the daemon stays the direct child of this object, so kill() in
            // TearDown reaches it.
            ASSERT_TRUE (bus.start ({ "dbus-daemon", "--system", "--nofork", "--nopidfile" }, 0));

            // Waits at most 100 x 20 ms, two seconds, for the socket, since polkitd needs the bus
            // to register its name.
            for (int i = 0; i < 100 && ! juce::File ("/run/dbus/system_bus_socket").exists(); ++i)
                juce::Thread::sleep (20);

            ASSERT_TRUE (authority.start ({ polkitd.getFullPathName(), "--no-debug" }, 0));

            // A started polkitd is not yet one that answers. The loop asks the bus up to 100
            // times, 50 ms apart, whether the name has an owner, so that the first pkexec finds an
            // authority.
            for (int i = 0; i < 100; ++i)
            {
                juce::String output;
                runProcess ({ "dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                              "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.PolicyKit1" }, &output);
                if (output.contains ("boolean true"))
                    break;
                juce::Thread::sleep (50);
            }

            // Everything the unprivileged job touches belongs to it.
            ::chown (root.getFullPathName().toRawUTF8(), 65534, 65534);
            // Creates "home" as well, both owned by root, and chown is not recursive; hence each
            // level is handed over on its own.
            dataFolder.createDirectory();
            ::chown (dataFolder.getParentDirectory().getFullPathName().toRawUTF8(), 65534, 65534);
            ::chown (dataFolder.getFullPathName().toRawUTF8(), 65534, 65534);

            auto archive = makePluginArchive (root, { "Kestrune Press.vst3" }, "3.3");
            ::chmod (archive.getFullPathName().toRawUTF8(), 0644);
            // The version packed above has to match the default item of installAsNobody,
            // "kestrune-press=3.3".
            std::lock_guard<std::mutex> guard (server.entriesLock);
            server.entries["/v1/download/kestrune-press/linux"] = { archive, sha256sumOf (archive) };
        }

        void TearDown() override
        {
            // The client goes before the bus it is connected to, and both are waited for so that
            // neither still uses the mounts. These are then undone in the reverse order of SetUp,
            // /usr/bin last.
            authority.kill();
            bus.kill();
            authority.waitForProcessToFinish (5000);
            bus.waitForProcessToFinish (5000);

            for (auto* path : { "/usr/local/lib", "/etc/polkit-1/rules.d", "/usr/share/polkit-1/actions", "/run/dbus", "/usr/bin" })
                unmount (juce::File (path));
        }

        juce::String installAsNobody (const juce::String& item = "kestrune-press=3.3")
        {
            // Emptied before each run, so elevatedPhases sees the latest job alone, and given to
            // the job's user, who has to write to it.
            progressFile.replaceWithText ({});
            ::chown (progressFile.getFullPathName().toRawUTF8(), 65534, 65534);

            juce::String output;
            // Clearing the groups matters as much as the two ids: otherwise the job would keep
            // root's supplementary groups. The trimmed output is the result word the tests
            // compare, such as "ok".
            runProcess ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                          jobRunnerFile().getFullPathName(), "--progress", progressFile.getFullPathName(),
                          dataFolder.getFullPathName(),
                          server.server.address(), "tok", installedProgram.getFullPathName(), item }, &output);
            return output.trim();
        }

        // The phases the last job reported after its download, each once in a row.
        juce::StringArray elevatedPhases() const
        {
            juce::StringArray phases;

            for (auto& line : juce::StringArray::fromLines (progressFile.loadFileAsString()))
            {
                auto phase = juce::JSON::parse (line)["phase"].toString();

                // Only neighbouring repeats collapse: authorizing, authorizing, installing gives
                // two entries, but a later return to authorizing would add a third. On the empty
                // list the index is -1, for which StringArray returns an empty string, so the
                // first phase is added.
                if ((phase == "authorizing" || phase == "installing") && phases[phases.size() - 1] != phase)
                    phases.add (phase);
            }

            return phases;
        }

        // Must stay declared before the three files below, whose initialisers use its folder.
        TemporaryFolder temporary;
        juce::File flag = temporary.folder.getChildFile ("answer");
        juce::File progressFile = temporary.folder.getChildFile ("progress");
        juce::File dataFolder = temporary.folder.getChildFile ("home/Kestrune Audio");
        FileServer server;
        juce::ChildProcess bus, authority;
    };
}

TEST_F (PolkitTest, AnswersOfTheAuthorityReachTheJob)
{
    struct Case { const char* answer; juce::String result; bool installed; };

    // The order counts, because the cases share one fixture. "no" leaves two files in the data
    // folder, the "" run must still end with two rather than four, and "yes" uses them up, leaving
    // none.
    const std::vector<Case> cases {
        { "no",  "not_authorized",     false },
        { "",    "no_agent",           false },   // needs an administrator, and no agent can ask
        { "yes", "ok",                 true },
    };

    // The helper reports its start through pkexec: only a granted request reaches the work.

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        flag.replaceWithText (c.answer);
        ::chmod (flag.getFullPathName().toRawUTF8(), 0644);

        EXPECT_EQ (installAsNobody(), c.result);
        EXPECT_EQ (elevatedPhases(), c.installed ? juce::StringArray ("authorizing", "installing")
                                                 : juce::StringArray ("authorizing"));

        auto bundle = juce::File ("/usr/local/lib/vst3/Kestrune Press.vst3");
        EXPECT_EQ (isCompleteBundle (bundle, "3.3"), c.installed);

        if (c.installed)
        {
            // Owner 0 rather than 65534 shows that the helper wrote the file, not the job. The
            // mask drops the file type bits, leaving the permissions: everyone may read, root
            // alone may write.
            struct stat info {};
            ASSERT_EQ (::stat (bundle.getChildFile ("Contents/Resources/moduleinfo.json").getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_EQ (info.st_uid, 0u) << "installed by the helper running as root";
            EXPECT_EQ (info.st_mode & 0777, 0644u);
        }

        // Refused, the verified archive (and its digest) waits for the retry, which takes it.
        EXPECT_EQ (dataFolder.findChildFiles (juce::File::findFiles, true).size(), c.installed ? 0 : 2);
    }
}

// Removing and going back in the machine-wide place go through the same helper
// and the same one authorisation as an install.
TEST_F (PolkitTest, RemoveAndBackAreAuthorisedLikeAnInstall)
{
    flag.replaceWithText ("yes");
    ::chmod (flag.getFullPathName().toRawUTF8(), 0644);
    auto bundle = juce::File ("/usr/local/lib/vst3/Kestrune Press.vst3");
    auto kept = juce::File ("/usr/local/lib/kestrune-audio/previous/Kestrune Press.vst3");

    // An older bundle has to be in place first, as the install moves it to the kept folder: 3.3
    // installed, 3.0 kept.
    makeBundle (bundle.getParentDirectory(), bundle.getFileName(), "3.0");
    EXPECT_EQ (installAsNobody(), "ok");
    EXPECT_TRUE (isCompleteBundle (bundle, "3.3"));
    EXPECT_TRUE (isCompleteBundle (kept, "3.0"));

    // Going back swaps the two, so 3.0 is installed again and 3.3 becomes the kept one.
    EXPECT_EQ (installAsNobody ("back:kestrune-press"), "ok");
    EXPECT_TRUE (isCompleteBundle (bundle, "3.0"));
    EXPECT_TRUE (isCompleteBundle (kept, "3.3"));

    // A refused removal must leave the installed 3.0 as it was; the same request is then granted.
    flag.replaceWithText ("no");
    EXPECT_EQ (installAsNobody ("remove:kestrune-press"), "not_authorized");
    EXPECT_TRUE (isCompleteBundle (bundle, "3.0"));

    flag.replaceWithText ("yes");
    EXPECT_EQ (installAsNobody ("remove:kestrune-press"), "ok");
    EXPECT_FALSE (bundle.exists());
    EXPECT_EQ (elevatedPhases(), juce::StringArray ("authorizing", "installing"));
}
