// The Windows platform layer under Wine: folders, the sealed token,
// one instance, moves, a bundle held open, locks, digests and files.
#include "ManagerView.h"
#include "install/Folders.h"
#include "install/Replacement.h"
#include "platform/Platform.h"
#include "services/Download.h"
#include "services/TokenStore.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace
{
    struct TemporaryFolder
    {
        // Picks a name not yet taken, adding a number if needed, so leftovers of an earlier run do
        // not get in the way.
        TemporaryFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                        .getNonexistentChildFile ("kestrune-windows-test", {}, false))
        {
            folder.createDirectory();
        }

        // Windows does not delete files that are held open without delete sharing. Tests declare
        // their folder before their locks and child processes, so those are destroyed first.
        ~TemporaryFolder() { folder.deleteRecursively(); }

        juce::File folder;
    };

    // Gives the expected paths a source of their own: the environment variables, not the platform
    // layer under test.
    juce::File environmentFolder (const char* name)
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable (name, {}));
    }

    // The running test program itself, which main() turns into a helper process when its first
    // argument is one of the special switches.
    juce::File testProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    // Creates missing parent folders, so a test can name a file deep inside a bundle. A failed
    // ASSERT leaves only this helper; the calling test records the failure and goes on.
    void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }
}

//==============================================================================
TEST (WindowsFolders, KnownFoldersOfTheShell)
{
    EXPECT_EQ (platform::userDataFolder(), environmentFolder ("APPDATA").getChildFile ("Kestrune Audio"));
    EXPECT_EQ (platform::commonVst3Folder(), environmentFolder ("ProgramFiles").getChildFile ("Common Files").getChildFile ("VST3"));
    EXPECT_EQ (platform::userVst3Folder(), environmentFolder ("LOCALAPPDATA").getChildFile ("Programs").getChildFile ("Common").getChildFile ("VST3"));
    EXPECT_EQ (platform::machineStagingFolder(), environmentFolder ("ProgramData").getChildFile ("Kestrune Audio").getChildFile ("staging"));
    EXPECT_EQ (platform::downloadPlatformName(), "windows");

    auto folders = makeFolders();
    EXPECT_EQ (folders.platform, (int) Folders::helperLayout);
    EXPECT_EQ (folders.dataFolder, platform::userDataFolder());
    EXPECT_EQ (folders.commonVst3Folder, platform::commonVst3Folder());
    // For the "only for me" place the same field, commonVst3Folder, holds the person's own folder,
    // so code that installs there reads one field for both places.
    EXPECT_EQ (foldersForUserPlace (folders).commonVst3Folder, platform::userVst3Folder());
    // The distribution and Flatpak folders have no counterpart here and must stay empty.
    EXPECT_TRUE (folders.distributionVst3Folder.getFullPathName().isEmpty());
    EXPECT_TRUE (folders.flatpakFolders.isEmpty());
}

TEST (WindowsFolders, AbsolutePathArguments)
{
    struct Case { const char* path; bool absolute; };

    // Only a drive letter, a colon and a slash of either kind count as absolute. "C:job.json"
    // depends on the drive's current folder and "\job.json" on the current drive; network shares,
    // device paths and Unix paths are refused as well.
    for (auto [path, absolute] : { Case { "C:\\Users\\ana\\job.json", true }, Case { "d:/job.json", true },
                                   Case { "job.json", false }, Case { "C:job.json", false }, Case { "\\job.json", false },
                                   Case { "\\\\server\\share\\job.json", false }, Case { "\\\\.\\pipe\\x", false },
                                   Case { "/tmp/job.json", false }, Case { "", false } })
        EXPECT_EQ (platform::isAbsolutePathArgument (path), absolute) << path;
}

//==============================================================================
TEST (WindowsToken, SealedWithTheDataProtectionApiAndRefusedOnceChanged)
{
    TemporaryFolder temporary;
    Folders folders;
    // This folder does not exist yet, so storing the token has to create it.
    folders.dataFolder = temporary.folder.getChildFile ("Kestrune Audio");
    const juce::String token ("kat_0123456789abcdef0123456789abcdef");

    setToken (folders, token);
    auto file = folders.dataFolder.getChildFile ("session");
    ASSERT_TRUE (file.existsAsFile());
    // Reads the token back both ways, straight from the file and through getToken.
    EXPECT_EQ (readSessionToken (folders), token);
    EXPECT_EQ (getToken (folders).toString(), token);

    // The file is the protected blob alone: no token text in it.
    juce::MemoryBlock sealed;
    ASSERT_TRUE (file.loadFileAsData (sealed));
    EXPECT_FALSE (sealed.toString().contains ("kat_"));
    // The file's raw bytes open on their own, so nothing is wrapped around the sealed blob.
    EXPECT_EQ (platform::openSessionToken (sealed), token);

    // Any changed byte of the ciphertext and its check at the end: refused.
    for (size_t fromEnd = 1; fromEnd <= 48; fromEnd += 3)
    {
        // Starts from the intact blob in every round, so exactly one byte differs. The offsets are
        // 1, 4, 7 and so on up to 46, which makes 16 places counted from the end.
        auto changed = sealed;
        // XOR with a value other than zero changes the byte whatever it was.
        static_cast<unsigned char*> (changed.getData())[changed.getSize() - fromEnd] ^= 0x5a;
        ASSERT_TRUE (file.replaceWithData (changed.getData(), changed.getSize()));
        EXPECT_TRUE (readSessionToken (folders).isEmpty()) << fromEnd;
    }

    // An empty token signs out: the file is removed, not written empty.
    setToken (folders, {});
    EXPECT_FALSE (file.exists());
}

//==============================================================================
TEST (WindowsSingleInstance, LaterStartHandsOverItsCommandLine)
{
    // Supplies the message manager that the waiting loop below runs; main() creates none for the
    // tests.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::String heard;

    // Declared after heard, so it is destroyed before the string its listener refers to.
    platform::SingleInstance first;
    ASSERT_TRUE (first.claim ("first"));
    first.setListener ([&heard] (const juce::String& commandLine) { heard = commandLine; });

    // Another process of the same person finds it taken.
    juce::ChildProcess child;
    // Runs main()'s --claim-instance branch. "list --json" is passed as a single argument and must
    // arrive unchanged.
    ASSERT_TRUE (child.start (juce::StringArray { testProgram().getFullPathName(), "--claim-instance", "list --json" }));

    // Dispatches messages while it waits, for at most 10 s in steps of 20 ms, so that a call
    // arriving through the message loop can get to the listener.
    for (int waited = 0; heard.isEmpty() && waited < 10000; waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // Reading blocks until the child closes its output, which would stop this thread's message
    // loop; it therefore comes after the wait.
    EXPECT_EQ (child.readAllProcessOutput().trim(), "taken");
    EXPECT_EQ (heard, "list --json");
}

//==============================================================================
TEST (WindowsMoves, RenameNeverReplacesAndSwapsKeepBoth)
{
    TemporaryFolder temporary;
    // Both bundles hold a file of the same inner name, so only the texts "old" and "new" tell
    // which is which after a move.
    auto a = temporary.folder.getChildFile ("a.vst3"), b = temporary.folder.getChildFile ("b.vst3");
    write (a.getChildFile ("Contents/x86_64-win/a.vst3"), "old");
    write (b.getChildFile ("Contents/x86_64-win/a.vst3"), "new");

    // The target exists, so the move must fail and leave both bundles as they were.
    EXPECT_EQ (platform::renameWithoutReplacing (a, b), platform::MoveOutcome::failed);
    EXPECT_EQ (a.getChildFile ("Contents/x86_64-win/a.vst3").loadFileAsString(), "old");
    EXPECT_EQ (b.getChildFile ("Contents/x86_64-win/a.vst3").loadFileAsString(), "new");

    EXPECT_EQ (platform::exchangePaths (a, b), platform::MoveOutcome::done);
    EXPECT_EQ (a.getChildFile ("Contents/x86_64-win/a.vst3").loadFileAsString(), "new");
    EXPECT_EQ (b.getChildFile ("Contents/x86_64-win/a.vst3").loadFileAsString(), "old");
    // Two visible entries remain, so the swap left no helper folder of its own beside them.
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);

    auto c = temporary.folder.getChildFile ("c.vst3");
    // b holds "old" since the swap, and c is free, so this time the rename goes through and c ends
    // up with "old".
    EXPECT_EQ (platform::renameWithoutReplacing (b, c), platform::MoveOutcome::done);
    EXPECT_FALSE (b.exists());
    EXPECT_EQ (c.getChildFile ("Contents/x86_64-win/a.vst3").loadFileAsString(), "old");

    // Files: the new content takes the target's place whole.
    auto file = temporary.folder.getChildFile ("result");
    write (file, "before");
    // 5 is the length of "after" without its closing zero.
    EXPECT_TRUE (platform::replaceFileContents (file, "after", 5, 0644));
    EXPECT_EQ (file.loadFileAsString(), "after");
    // Counts files only, so the bundle folders a and c do not matter: a second file here would be
    // a leftover of the replacement.
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // A new file is never made over an existing one.
    EXPECT_LT (platform::createNewFile (file, 0644), 0);
}

//==============================================================================
TEST (WindowsInUse, BundleHeldOpenWithoutShareDeleteIsPluginInUse)
{
    TemporaryFolder temporary;
    Folders folders;
    folders.platform = Folders::helperLayout;
    auto installed = temporary.folder.getChildFile ("VST3").getChildFile ("Kestrune Summit.vst3");
    auto dll = installed.getChildFile ("Contents/x86_64-win/Kestrune Summit.vst3");
    auto incoming = temporary.folder.getChildFile ("incoming").getChildFile ("Kestrune Summit.vst3");
    write (dll, "1.0.0");
    write (incoming.getChildFile ("Contents/x86_64-win/Kestrune Summit.vst3"), "2.0.0");
    auto trash = temporary.folder.getChildFile ("trash");

    // Checked before the host starts, so that the later "in use" can only come from the host's
    // open file.
    EXPECT_FALSE (platform::isFolderInUse (installed));

    // A host of its own holds the plugin's file open, sharing reads only.
    auto held = temporary.folder.getChildFile ("held");
    juce::ChildProcess host;
    ASSERT_TRUE (host.start (juce::StringArray { testProgram().getFullPathName(), "--hold-open", dll.getFullPathName(), held.getFullPathName() }));

    // Waits for the marker file, which the host creates after its attempt to open the plugin;
    // checking sooner could find the file not yet held.
    for (int waited = 0; ! held.exists() && waited < 10000; waited += 20)
        juce::Thread::sleep (20);

    ASSERT_TRUE (held.exists());
    EXPECT_TRUE (platform::isFolderInUse (installed));
    // The refusal must leave the installed file at 1.0.0 and also keep the incoming bundle,
    // because the same call is made again below.
    EXPECT_EQ (replaceBundle (folders, installed, incoming, trash), "plugin_in_use");
    EXPECT_EQ (dll.loadFileAsString(), "1.0.0");

    // The host would otherwise hold the file for a minute. Windows closes a process's handles when
    // it ends.
    host.kill();
    host.waitForProcessToFinish (5000);

    // The handle may be released slightly later than the kill, so this polls for up to 5 s instead
    // of failing at once.
    for (int waited = 0; platform::isFolderInUse (installed) && waited < 5000; waited += 20)
        juce::Thread::sleep (20);

    // An empty text means success: the same incoming bundle now takes the place of the old one.
    EXPECT_EQ (replaceBundle (folders, installed, incoming, trash), "");
    EXPECT_EQ (dll.loadFileAsString(), "2.0.0");
}

//==============================================================================
TEST (WindowsLocks, ExclusiveAcrossHandlesUntilReleased)
{
    TemporaryFolder temporary;
    auto file = temporary.folder.getChildFile (".lock");

    // The second argument lets the lock create its file, which does not exist yet. Holding it by
    // pointer allows a release in the middle of the test.
    auto first = std::make_unique<platform::FileLock> (file, true);
    EXPECT_EQ (first->tryTake(), platform::FileLock::Outcome::taken);
    // "Elsewhere" means any other handle, even one in this same process.
    EXPECT_TRUE (platform::FileLock::isHeldElsewhere (file));

    platform::FileLock second (file, true);
    EXPECT_EQ (second.tryTake(), platform::FileLock::Outcome::busy);

    first.reset();
    EXPECT_FALSE (platform::FileLock::isHeldElsewhere (file));
    // The object that was busy before can try again; no new one is needed.
    EXPECT_EQ (second.tryTake(), platform::FileLock::Outcome::taken);

    // Without permission to create, a missing file is "unusable", which is a different answer from
    // "busy".
    platform::FileLock missing (temporary.folder.getChildFile ("absent"), false);
    EXPECT_EQ (missing.tryTake(), platform::FileLock::Outcome::unusable);

    // A folder (the machine-wide place's "Common Files"), locked from another process.
    auto folder = temporary.folder.getChildFile ("Common Files");
    folder.createDirectory();
    // A folder is locked as it stands, so creation is switched off here.
    auto mine = std::make_unique<platform::FileLock> (folder, false);
    EXPECT_EQ (mine->tryTake(), platform::FileLock::Outcome::taken);

    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { testProgram().getFullPathName(), "--try-lock", folder.getFullPathName() }));
    // Reading to the end waits until the child closes its output, so the answer is complete before
    // the lock is let go.
    EXPECT_EQ (other.readAllProcessOutput().trim(), "busy");

    mine.reset();
    // Starting again on the same ChildProcess replaces the finished one; only the released lock
    // differs between the two runs.
    ASSERT_TRUE (other.start (juce::StringArray { testProgram().getFullPathName(), "--try-lock", folder.getFullPathName() }));
    EXPECT_EQ (other.readAllProcessOutput().trim(), "taken");
}

//==============================================================================
TEST (WindowsDigests, Sha256OfPiecesAndFiles)
{
    platform::Sha256 empty;
    // The well-known SHA-256 of no data at all: a digest can be asked for without any update.
    EXPECT_EQ (empty.hexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    platform::Sha256 pieces;
    // "ab" and then "c" must give the same digest as "abc" in one piece, the value also expected
    // of the file below.
    EXPECT_TRUE (pieces.update ("ab", 2));
    EXPECT_TRUE (pieces.update ("c", 1));
    EXPECT_EQ (pieces.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    TemporaryFolder temporary;
    auto file = temporary.folder.getChildFile ("abc");
    write (file, "abc");
    EXPECT_EQ (fileSha256 (file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A folder or a missing file yields 64 zeros rather than an empty string, so callers get text
    // of a digest's length even then.
    EXPECT_EQ (fileSha256 (temporary.folder), juce::String::repeatedString ("0", 64));
    EXPECT_EQ (fileSha256 (temporary.folder.getChildFile ("missing")), juce::String::repeatedString ("0", 64));
    // Neither "not" nor "not/yet" exists, yet the free space must still be answered, as for an
    // install folder that is still to be created.
    EXPECT_GT (platform::freeSpaceAt (temporary.folder.getChildFile ("not/yet")), 0);
}

//==============================================================================
// The web view's engine is asked of Microsoft's loader beside the program
// only; Wine has no WebView2 runtime, so with the loader the answer is
// "missing" too, from the loader itself.
TEST (WindowsWebViewRuntime, AskedOfTheLoaderBesideTheProgram)
{
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // The first half depends on there being no loader beside the test program, which is why the
    // second half works on a copy elsewhere.
    ASSERT_FALSE (self.getSiblingFile ("WebView2Loader.dll").exists());
    EXPECT_EQ (platform::webViewRuntimeVersion(), juce::String());

    auto loader = juce::SystemStats::getEnvironmentVariable ("KESTRUNE_WEBVIEW2_LOADER", {});
    // The skip comes after the first checks, so those run in every build.
    if (loader.isEmpty())
        GTEST_SKIP() << "built without WebView2Loader.dll";

    // Wine shows the Linux file system as drive Z:.
    TemporaryFolder temporary;
    auto copy = temporary.folder.getChildFile ("windows-platform-tests.exe");
    ASSERT_TRUE (self.copyFileTo (copy));
    // For example "/opt/x/WebView2Loader.dll" becomes "Z:\opt\x\WebView2Loader.dll".
    ASSERT_TRUE (juce::File ("Z:" + loader.replaceCharacter ('/', '\\')).copyFileTo (copy.getSiblingFile ("WebView2Loader.dll")));

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { copy.getFullPathName(), "--print-web-view-runtime" }));
    auto output = child.readAllProcessOutput();
    // The exit code is only meaningful once the process has ended.
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u);
    // "loaded" proves that the loader was found and asked; the version alone would be just as
    // empty without it.
    EXPECT_EQ (output.trim(), "loaded, runtime: none");
}

// With the loader beside the program but no runtime, the loader refuses the
// environment the window's options ask for: the window shows the notice, and
// JUCE lets the loader go again.
TEST (WindowsWebViewRuntime, TheLoaderRefusesTheEnvironmentWithoutARuntime)
{
    auto loader = juce::SystemStats::getEnvironmentVariable ("KESTRUNE_WEBVIEW2_LOADER", {});
    if (loader.isEmpty())
        GTEST_SKIP() << "built without WebView2Loader.dll";

    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    TemporaryFolder temporary;
    // A copy in its own folder again, so the loader never lies beside the original program, which
    // the test above checks.
    auto copy = temporary.folder.getChildFile ("windows-platform-tests.exe");
    ASSERT_TRUE (self.copyFileTo (copy));
    ASSERT_TRUE (juce::File ("Z:" + loader.replaceCharacter ('/', '\\')).copyFileTo (copy.getSiblingFile ("WebView2Loader.dll")));

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { copy.getFullPathName(), "--print-window-content" }));
    auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u);
    // "notice" is the refusal, and "not loaded" shows that the loader was released by the time the
    // helper looked.
    EXPECT_EQ (output.trim(), "not loaded, notice");
}

//==============================================================================
// The test program is also the other process some tests need.
int main (int argc, char** argv)
{
    // StringArray answers an empty string for an index past its end, so a start without arguments
    // matches no switch and goes on to the tests.
    const juce::StringArray arguments (argv, argc);

    // The display language, which tests/windows/CMakeLists.txt checks per locale.
    if (arguments[1] == "--print-language")
    {
        std::printf ("%s\n", platform::displayLanguage().toRawUTF8());
        return 0;
    }

    if (arguments[1] == "--print-web-view-runtime")
    {
        // The version is asked for before the module check, because asking is what may load the
        // loader.
        auto version = platform::webViewRuntimeVersion();
        auto loaded = GetModuleHandleW (L"WebView2Loader.dll") != nullptr;
        std::printf ("%s, runtime: %s\n", loaded ? "loaded" : "not loaded", version.isEmpty() ? "none" : version.toRawUTF8());
        return 0;
    }

    // What the window would show with a runtime version claimed: with
    // Microsoft's loader beside the program, the loader itself is asked to
    // start WebView2's environment, which Wine cannot.
    if (arguments[1] == "--print-window-content")
    {
        juce::ScopedJuceInitialiser_GUI gui;
        auto options = webViewOptions (juce::File::getSpecialLocation (juce::File::tempDirectory));
        // Must run before the check on the next line, which looks at what is left loaded after the
        // attempt.
        auto kind = windowContentFor ("131.0.2903.40", options);
        auto loaded = GetModuleHandleW (L"WebView2Loader.dll") != nullptr;
        std::printf ("%s, %s\n", loaded ? "loaded" : "not loaded", kind == WindowContentKind::page ? "page" : "notice");
        return 0;
    }

    if (arguments[1] == "--claim-instance")
    {
        juce::ScopedJuceInitialiser_GUI gui;
        platform::SingleInstance later;
        // A refused claim prints "taken"; the argument is the command line that the first instance
        // should hear.
        std::printf ("%s\n", later.claim (arguments[2]) ? "claimed" : "taken");
        return 0;
    }

    if (arguments[1] == "--try-lock")
    {
        // Does not create a missing file, so that case prints "unusable". The lock ends with the
        // process.
        platform::FileLock lock (juce::File (arguments[2]), false);
        auto outcome = lock.tryTake();
        std::printf ("%s\n", outcome == platform::FileLock::Outcome::taken ? "taken" : outcome == platform::FileLock::Outcome::busy ? "busy" : "unusable");
        return 0;
    }

    if (arguments[1] == "--hold-open")
    {
        // Shares reading only: while this handle is open, Windows refuses others who want to
        // write, rename or delete the file.
        auto handle = CreateFileW (juce::String (arguments[2]).toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        // Comes after the open, since the waiting test takes this file as the sign to go on.
        juce::File (arguments[3]).create();
        // An upper limit: the test normally kills this process sooner, but if the test itself
        // dies, the helper still ends by itself.
        Sleep (60000);
        CloseHandle (handle);
        return 0;
    }

    // Reached only when no helper switch matched, so GoogleTest's own arguments work as usual.
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
