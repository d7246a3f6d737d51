/*
 * Gives the token tests an isolated place to work, child processes to run, and a way to seal and
 * open bytes without going through the token store. The mode string from desktop() decides whether
 * a TempFolder may be made at all, and asAnotherPerson() hands it on to the wrapper script.
 * sealWith() and openWith() share one layout, nonce first and then the sealed bytes, so each can
 * check the other as well as the store's own files.
 */
#include "Support.h"

#include <sodium.h>

#include <sys/stat.h>

#include <cstdlib>

namespace tokentest
{
    juce::String desktop()  { return juce::SystemStats::getEnvironmentVariable ("KESTRUNE_TOKEN_TEST_MODE", {}); }
    bool hasKeyring()       { return desktop() == "keyring"; }

    juce::File home()       { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

    juce::File keyFileBelow (const juce::File& dataHome)
    {
        return dataHome.getChildFile ("kestrune-access/session-key");
    }

    TempFolder::TempFolder()
    {
        // Refuse to touch a real home: isolated.sh puts HOME below TMPDIR.
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

        // Both conditions must hold: a mode is set, and the home lies below the folder that holds
        // the temporary one. With /x/tmp as temporary folder, /x/home passes and /home/me does
        // not.
        if (desktop().isEmpty() || ! home().isAChildOf (temporary.getParentDirectory()))
        {
            // A constructor cannot use ASSERT_*, which returns from its function, and going on
            // would write into a real home; so the failure is recorded and the process ends.
            ADD_FAILURE() << "run through tests/token-store/isolated.sh (ctest -R token-store)";
            std::abort();
        }

        // mkdtemp overwrites the six X's in place, so the path has to be a mutable string.
        auto pattern = home().getChildFile ("case.XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();

        folder = juce::File (juce::String (pattern));
    }

    TempFolder::~TempFolder()
    {
        // False means links are not followed: a link in the folder goes, its target stays.
        folder.deleteRecursively (false);
    }

    Folders foldersWithData (const juce::File& dataFolder)
    {
        Folders folders;
        folders.dataFolder = dataFolder;
        return folders;
    }

    Outcome run (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;

        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, "could not start " + arguments[0] };

        if (! process.waitForProcessToFinish (60000))
        {
            process.kill();
            return { -1, arguments[0] + " did not finish within a minute" };
        }

        auto output = process.readAllProcessOutput();
        return { (int) process.getExitCode(), output };
    }

    juce::StringArray probe (const juce::StringArray& arguments)
    {
        juce::StringArray command (TOKEN_STORE_PROBE);
        command.addArray (arguments);
        return command;
    }

    juce::StringArray asAnotherPerson (const juce::StringArray& command)
    {
        // The script takes the mode first and the command after it, so the other person gets the
        // same kind of desktop.
        juce::StringArray wrapped ("sh", TOKEN_STORE_ISOLATED, desktop());
        wrapped.addArray (command);
        return wrapped;
    }

    juce::MemoryBlock randomKey()
    {
        juce::MemoryBlock key (crypto_secretbox_KEYBYTES);
        randombytes_buf (key.getData(), key.getSize());
        return key;
    }

    juce::MemoryBlock sealWith (const juce::MemoryBlock& key, const juce::MemoryBlock& plain)
    {
        // Nonce (24 bytes), tag (16), then the text: 6 bytes of text become 46. The key must hold
        // crypto_secretbox_KEYBYTES bytes, as that many are read from it.
        juce::MemoryBlock sealed (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.getSize());
        auto* bytes = static_cast<unsigned char*> (sealed.getData());
        randombytes_buf (bytes, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy (bytes + crypto_secretbox_NONCEBYTES, static_cast<const unsigned char*> (plain.getData()),
                               plain.getSize(), bytes, static_cast<const unsigned char*> (key.getData()));
        return sealed;
    }

    std::optional<juce::MemoryBlock> openWith (const juce::MemoryBlock& key, const juce::MemoryBlock& sealed)
    {
        constexpr auto overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

        // The length check also keeps the unsigned subtractions below from wrapping round.
        if (key.getSize() != crypto_secretbox_KEYBYTES || sealed.getSize() < overhead)
            return std::nullopt;

        // One spare byte gives even an empty text a real buffer: 40 sealed bytes allocate 1, which
        // setSize cuts to 0 after opening.
        juce::MemoryBlock plain (sealed.getSize() - overhead + 1);
        const auto* bytes = static_cast<const unsigned char*> (sealed.getData());

        if (crypto_secretbox_open_easy (static_cast<unsigned char*> (plain.getData()), bytes + crypto_secretbox_NONCEBYTES,
                                        sealed.getSize() - crypto_secretbox_NONCEBYTES, bytes,
                                        static_cast<const unsigned char*> (key.getData())) != 0)
            return std::nullopt;

        plain.setSize (sealed.getSize() - overhead);
        return plain;
    }

    juce::MemoryBlock utf8 (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    juce::StringArray filesContaining (const juce::File& folder, const juce::MemoryBlock& needle)
    {
        juce::StringArray found;
        const std::string_view wanted (static_cast<const char*> (needle.getData()), needle.getSize());

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
        {
            struct stat info {};

            // Pipes and sockets are passed over, since opening a pipe to read can wait for a
            // writer. lstat looks at a link itself, so links are passed over too.
            if (::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
                continue;

            juce::MemoryBlock content;
            entry.getFile().loadFileAsData (content);

            if (std::string_view (static_cast<const char*> (content.getData()), content.getSize()).find (wanted) != std::string_view::npos)
                found.add (entry.getFile().getFullPathName());
        }

        return found;
    }

    int modeOf (const juce::File& file)
    {
        struct stat info {};
        // -1 can equal no mode, so a missing file fails any comparison with one.
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    void writeFile (const juce::File& file, const juce::MemoryBlock& bytes, int mode)
    {
        file.getParentDirectory().createDirectory();
        // replaceWithData deletes the file when given no bytes.
        ASSERT_TRUE (bytes.isEmpty() ? file.deleteFile() && file.create().wasOk()
                                     : file.replaceWithData (bytes.getData(), bytes.getSize()));
        // Set after writing, because replaceWithData puts a new file in place; chmod is also not
        // narrowed by the umask.
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
    }
}
