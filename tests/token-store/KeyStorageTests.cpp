// Where the key that seals the token lives: the desktop's Secret Service, or
// the private key file when none runs.

#include "Support.h"

#include "platform/Platform.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace tokentest;

namespace
{
    // Name and attribute must equal those the key is stored under, since SECRET_SCHEMA_NONE makes
    // a lookup match the schema name too. The remaining attributes stay zeroed, which ends the
    // list.
    const SecretSchema keySchema = []
    {
        SecretSchema s {};
        s.name = "com.kestrune.Access.SessionKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();

    // Reads the entry with a libsecret call of its own, so the test sees what the keyring holds
    // and not what platform::sessionKey reports. A missing entry and a failed lookup both give an
    // empty block.
    juce::MemoryBlock keyInSecretService()
    {
        auto* text = secret_password_lookup_sync (&keySchema, nullptr, nullptr, "purpose", "session-token", nullptr);

        if (text == nullptr)
            return {};

        // Base64 text is longer than the bytes it encodes, so its length is room enough; the block
        // is cut to the decoded size afterwards, 44 characters becoming 32 bytes.
        juce::MemoryBlock key (strlen (text));
        size_t size = 0;
        sodium_base642bin (static_cast<unsigned char*> (key.getData()), key.getSize(), text, strlen (text),
                           nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL);
        key.setSize (size);
        // The text belongs to libsecret and has to go back through its own function, which also
        // wipes it.
        secret_password_free (text);
        return key;
    }

    juce::String base64 (const juce::MemoryBlock& bytes)
    {
        // The length macro counts the terminating zero, so the string holds one too many; going
        // through c_str() drops it.
        std::string text (sodium_base64_ENCODED_LEN (bytes.getSize(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64 (text.data(), text.size(), static_cast<const unsigned char*> (bytes.getData()),
                           bytes.getSize(), sodium_base64_VARIANT_ORIGINAL);
        return juce::String (text.c_str());
    }

    bool secretServiceHasOwner()
    {
        // Asks the bus itself whether the name is taken. A call to the service could make the bus
        // start it, and the answer would then be of the test's own making.
        const auto outcome = run ({ "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets" });
        return outcome.output.contains ("boolean true");
    }

    /** Another person at the same desktop: a home of their own, the same bus. */
    struct Person
    {
        juce::File home;

        // Builds an env command line around the probe. The inherited XDG_DATA_HOME is removed
        // first, so the probe sees one only when dataHome is given. It runs in the folder above
        // home, which is therefore where a relative path would lead.
        juce::StringArray command (const juce::StringArray& probeArguments, const juce::String& dataHome = {}) const
        {
            juce::StringArray command ("/usr/bin/env", "-u", "XDG_DATA_HOME",
                                       "--chdir=" + home.getParentDirectory().getFullPathName(),
                                       "HOME=" + home.getFullPathName());

            if (dataHome.isNotEmpty())
                command.add ("XDG_DATA_HOME=" + dataHome);

            command.addArray (probe (probeArguments));
            return command;
        }
    };

    /** What lies at a path, without following a link. */
    juce::String describe (const juce::File& file)
    {
        struct stat info {};

        // lstat looks at the link itself; stat would describe its target, and a file replaced by a
        // link could pass unnoticed.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return "nothing";

        if (S_ISLNK (info.st_mode))
            return "a link to " + file.getLinkedTarget().getFullPathName();

        if (S_ISDIR (info.st_mode))
            return "a folder";

        // The bytes are part of the description, so a rewritten file differs even when its mode is
        // unchanged.
        juce::MemoryBlock content;
        file.loadFileAsData (content);
        return "a file, mode " + juce::String::formatted ("%o", (unsigned) (info.st_mode & 0777)) + ", " + content.toBase64Encoding();
    }

    // Keeps the order of the paths, so a list taken before and one taken after can be compared
    // directly.
    juce::StringArray describeAll (const juce::StringArray& paths)
    {
        juce::StringArray all;

        for (const auto& path : paths)
            all.add (path + ": " + describe (juce::File (path)));

        return all;
    }
}

// The keyring branch returns early, because the checks after it expect a key file, which must not
// exist when a Secret Service holds the key.
TEST (SessionKey, LivesInTheSecretServiceOrInAPrivateKeyFile)
{
    TempFolder temp;
    // Storing a token first makes sure there is a key to ask for.
    setToken (foldersWithData (temp.folder), "tok");

    const auto key = platform::sessionKey (false);
    ASSERT_EQ (key.getSize(), (size_t) crypto_secretbox_KEYBYTES);

    const auto dataHome = home().getChildFile (".local/share");
    const auto keyFile = keyFileBelow (dataHome);

    if (hasKeyring())
    {
        EXPECT_EQ (keyInSecretService(), key);
        EXPECT_FALSE (keyFile.exists());

        // The keyring's own files keep it sealed too.
        EXPECT_EQ (filesContaining (home(), key), juce::StringArray());
        // The keyring is handed the key as base64 text, so a search for the raw bytes alone would
        // miss a plain copy of it.
        EXPECT_EQ (filesContaining (home(), utf8 (base64 (key))), juce::StringArray());
        return;
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (keyFile.loadFileAsData (stored));
    EXPECT_EQ (stored, key);
    EXPECT_EQ (modeOf (keyFile), 0600);
    EXPECT_EQ (modeOf (keyFile.getParentDirectory()), 0700);

    // A bus that could start a Secret Service on demand is left alone.
    if (desktop() == "emptybus")
    {
        // Asked only after the token was stored and the key read, so a service started by either
        // would be noticed.
        EXPECT_FALSE (secretServiceHasOwner());
    }
}

// The first script clears the keyring entry and expects the token to be unreadable from then on.
// The second plants 32 random bytes as the key file, stores a token with the bus in reach and
// reads it without: that works only if the file's key sealed it. The keyring must have gained no
// entry.
TEST (SessionKey, TheSecretServiceKeyIsWhatOpensTheToken)
{
    if (! hasKeyring())
        GTEST_SKIP() << "needs a Secret Service";

    struct Case { const char* what; const char* script; };

    // Each script runs as a new person with a fresh keyring: $1 is the probe,
    // $2 the data folder.
    const Case cases[] = {
        { "a new key goes to the keyring, and only there",
          "key=\"$HOME/.local/share/kestrune-access/session-key\"\n"
          "\"$1\" set \"$2\" tok && \"$1\" read \"$2\" tok && test ! -e \"$key\" || exit 1\n"
          "secret-tool clear purpose session-token && \"$1\" none \"$2\"\n" },

        { "a key file kept while no keyring ran stays in use",
          "key=\"$HOME/.local/share/kestrune-access/session-key\"\n"
          "umask 077 && mkdir -p \"${key%/*}\" && head -c 32 /dev/urandom > \"$key\" || exit 1\n"
          "\"$1\" set \"$2\" tok && env -u DBUS_SESSION_BUS_ADDRESS \"$1\" read \"$2\" tok || exit 1\n"
          "! secret-tool lookup purpose session-token >/dev/null\n" },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        const auto script = temp.folder.getChildFile ("case.sh");
        ASSERT_TRUE (script.replaceWithText (c.script, false, false, "\n"));

        // The script path becomes $0, so the probe is $1 and the data folder $2. The exit code of
        // the script is the whole verdict; its output only helps to explain a failure.
        const auto outcome = run (asAnotherPerson ({ "sh", script.getFullPathName(), TOKEN_STORE_PROBE,
                                                     temp.folder.getChildFile ("data").getFullPathName() }));
        EXPECT_EQ (outcome.exitCode, 0) << c.what << "\n" << outcome.output;
    }
}

TEST (SessionKey, KeyFileFollowsTheDataHome)
{
    if (hasKeyring())
        GTEST_SKIP() << "the key goes to the Secret Service here";

    // A dataHome of "/" is a marker: the loop replaces it with the full path of the expected
    // folder, which is not known until the temporary folder exists.
    struct Case { const char* what; juce::String dataHome; const char* expectedBelowHome; };

    // "../xdg-data" lies beside the home, so a key wrongly put in the default place would not be
    // found there. A relative value must be ignored, as if none were set.
    const Case cases[] = {
        { "absolute XDG_DATA_HOME", "/", "../xdg-data" },
        { "relative XDG_DATA_HOME", "relative/data", ".local/share" },
        { "no XDG_DATA_HOME",       {}, ".local/share" },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        const Person person { temp.folder.getChildFile ("home") };
        const auto dataHome = person.home.getChildFile (c.expectedBelowHome);
        const auto given = c.dataHome == "/" ? dataHome.getFullPathName() : c.dataHome;
        const auto path = temp.folder.getChildFile ("data").getFullPathName();

        auto outcome = run (person.command ({ "set", path, "tok" }, given));
        ASSERT_EQ (outcome.exitCode, 0) << c.what << "\n" << outcome.output;

        const auto keyFile = keyFileBelow (dataHome);
        EXPECT_EQ (keyFile.getSize(), (juce::int64) crypto_secretbox_KEYBYTES) << c.what;
        EXPECT_EQ (modeOf (keyFile), 0600) << c.what;
        EXPECT_EQ (modeOf (keyFile.getParentDirectory()), 0700) << c.what;
        // The probe runs in the temporary folder, so a relative value taken literally would leave
        // its folder here.
        EXPECT_FALSE (temp.folder.getChildFile ("relative").exists()) << c.what;

        // A second process has to find the same key again under the same settings.
        outcome = run (person.command ({ "read", path, "tok" }, given));
        EXPECT_EQ (outcome.exitCode, 0) << c.what << "\n" << outcome.output;
    }
}

// Every case plants a key at or behind the key file's path, or a link to a place where one could
// be written, and then expects the probe to neither use nor alter what is there.
TEST (SessionKey, AKeyFileThatCouldBeAnotherOnesIsNeverUsed)
{
    if (hasKeyring())
        GTEST_SKIP() << "the key goes to the Secret Service here";

    using Plant = std::function<void (const juce::File& keyFile, const juce::File& outside, const juce::MemoryBlock& key)>;
    struct Case { const char* what; Plant plant; };

    // The parent folder has to exist before a link can be made in it; the target need not, which
    // the case of the missing file relies on.
    const auto link = [] (const juce::File& target, const juce::File& at)
    {
        at.getParentDirectory().createDirectory();
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    };

    // A key someone else may know, planted where the key file belongs.
    const Case cases[] = {
        { "a link to a key file elsewhere",
          [&] (auto& keyFile, auto& outside, auto& key) { writeFile (outside.getChildFile ("key"), key, 0600);
                                                          // The key behind the link has the right size and
                                                          // mode 0600, so the link is the only thing wrong
                                                          // with it.
                                                          link (outside.getChildFile ("key"), keyFile); } },
        { "a link to a file not there yet",
          [&] (auto& keyFile, auto& outside, auto&)     { link (outside.getChildFile ("key"), keyFile); } },
        { "a linked key folder",
          [&] (auto& keyFile, auto& outside, auto& key) { writeFile (outside.getChildFile ("session-key"), key, 0600);
                                                          // Here the key file itself is an ordinary one and
                                                          // its folder is the link, so looking at the last
                                                          // part of the path alone would not notice.
                                                          link (outside, keyFile.getParentDirectory()); } },
        { "a key file others can read",
          [&] (auto& keyFile, auto&, auto& key)         { writeFile (keyFile, key, 0644); } },
        { "a key file of the wrong size",
          [&] (auto& keyFile, auto&, auto& key)         { auto longer = key;
                                                          // One byte more makes 33: the first 32 are still the
                                                          // planted key, so reading only as much as a key
                                                          // needs would accept it.
                                                          longer.append ("x", 1);
                                                          writeFile (keyFile, longer, 0600); } },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        const Person person { temp.folder.getChildFile ("home") };
        const auto keyFile = keyFileBelow (person.home.getChildFile (".local/share"));
        const auto outside = temp.folder.getChildFile ("outside");
        const auto data = temp.folder.getChildFile ("data");
        const auto key = randomKey();

        outside.createDirectory();
        c.plant (keyFile, outside, key);

        // Covers both ends of each link, so a write through it shows as well as a replacement of
        // the link itself.
        const juce::StringArray watched { keyFile.getFullPathName(), keyFile.getParentDirectory().getFullPathName(),
                                          outside.getChildFile ("key").getFullPathName(),
                                          outside.getChildFile ("session-key").getFullPathName() };
        // Taken after planting and before the first probe run, as the state that must survive both
        // runs.
        const auto planted = describeAll (watched);

        // A token sealed with the planted key is not opened with it...
        writeFile (data.getChildFile ("session"), sealWith (key, utf8 ("planted")), 0600);
        auto outcome = run (person.command ({ "none", data.getFullPathName() }));
        EXPECT_EQ (outcome.exitCode, 0) << c.what << "\n" << outcome.output;

        // ...no new token is sealed with it, and nothing is written through a link.
        outcome = run (person.command ({ "set", data.getFullPathName(), "new" }));
        ASSERT_EQ (outcome.exitCode, 0) << c.what << "\n" << outcome.output;
        // Storing still succeeds, but leaves no session file: without a usable key the token is
        // not kept on disk, and the one planted above is gone too.
        EXPECT_FALSE (data.getChildFile ("session").exists()) << c.what;
        // An unsuitable key file is not repaired either: one with mode 0644 keeps its mode and its
        // bytes.
        EXPECT_EQ (describeAll (watched), planted) << c.what;
    }
}
