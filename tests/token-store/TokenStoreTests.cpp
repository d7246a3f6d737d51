// What the page and the downloads see of the session token store.

#include "Support.h"

#include "platform/Platform.h"

#include <sodium.h>

#include <atomic>
#include <thread>

using namespace tokentest;

namespace
{
    // 24 bytes of nonce and 16 of tag make 40. Signed, to compare with File::getSize().
    const auto overhead = (juce::int64) (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);

    // 24 random bytes as hex without gaps, after a prefix of 4: 52 ASCII characters. There is no
    // white space or carriage return in it, so a token comes back exactly as given, and a search
    // for its bytes cannot hit an older one.
    juce::String freshToken()
    {
        juce::MemoryBlock bytes (24);
        randombytes_buf (bytes.getData(), bytes.getSize());
        return "tok." + juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
    }

    // Direct children only, folders included, in whatever order the file system gives them. The
    // tests therefore compare with no name or one name; a longer list would need sorting first.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        return names;
    }

    // Opens the file with the session key itself, to see the stored bytes before getToken trims
    // them. A file that does not open gives an empty block, which equals none of the stored texts
    // expected here.
    juce::MemoryBlock storedPlainText (const juce::File& sessionFile)
    {
        juce::MemoryBlock sealed;
        sessionFile.loadFileAsData (sealed);
        return openWith (platform::sessionKey (false), sealed).value_or (juce::MemoryBlock());
    }
}

TEST (TokenStore, NoFileMeansNoToken)
{
    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);

    // The two readers say "none" differently: getToken with a void var, readSessionToken with an
    // empty string.
    EXPECT_TRUE (getToken (folders).isVoid());
    EXPECT_TRUE (readSessionToken (folders).isEmpty());
}

TEST (TokenStore, RoundTripKeepsTheTokenSealed)
{
    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);
    const auto token = freshToken();

    setToken (folders, token);

    EXPECT_EQ (getToken (folders), juce::var (token));
    EXPECT_EQ (readSessionToken (folders), token);

    const auto file = temp.folder.getChildFile ("session");
    // 40 + 52 = 92 bytes: the file holds the seal and the token, with no header and no terminating
    // zero.
    EXPECT_EQ (file.getSize(), overhead + token.getNumBytesAsUTF8());
    EXPECT_EQ (modeOf (file), 0600);
    // A temporary file left over from the write would show up as a second name.
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("session"));

    // Every write seals with a new nonce.
    juce::MemoryBlock before, after;
    // The same token is stored twice on purpose: with equal text and key, only the nonce can make
    // the two files differ.
    file.loadFileAsData (before);
    setToken (folders, token);
    file.loadFileAsData (after);
    EXPECT_NE (juce::MemoryBlock (before.getData(), crypto_secretbox_NONCEBYTES),
               juce::MemoryBlock (after.getData(), crypto_secretbox_NONCEBYTES));
    EXPECT_EQ (readSessionToken (folders), token);

    // Not in the session file, nor anywhere else this person's programs keep files.
    const auto runtimeFolder = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}));

    // The test's folder lies below home(), so the session file itself is searched as well.
    for (const auto& root : { home(), runtimeFolder })
        EXPECT_EQ (filesContaining (root, utf8 (token)), juce::StringArray()) << root.getFullPathName();
}

TEST (TokenStore, StoresTheTextLessCarriageReturnsAndAnswersItTrimmed)
{
    // Carriage returns go when storing, outer white space only when answering, so the two expected
    // texts differ: "\tline\r\nnext\r\n" is kept as "\tline\nnext\n" and answered as "line\nnext".
    struct Case { juce::String given, stored, answered; };

    const Case cases[] = {
        { "  padded token  ",               "  padded token  ",            "padded token" },
        { "\tline\r\nnext\r\n",             "\tline\nnext\n",              "line\nnext" },
        { "a\rb\r",                         "ab",                          "ab" },
        { juce::String::fromUTF8 ("ünï ✓ "), juce::String::fromUTF8 ("ünï ✓ "), juce::String::fromUTF8 ("ünï ✓") },
    };

    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);

    for (const auto& c : cases)
    {
        setToken (folders, c.given);

        EXPECT_EQ (storedPlainText (temp.folder.getChildFile ("session")), utf8 (c.stored)) << c.given;
        EXPECT_EQ (getToken (folders), juce::var (c.answered)) << c.given;
    }

    // Only white space is no token at all.
    setToken (folders, " \r\n\t ");
    // Only the answer is checked here, not whether a file remains.
    EXPECT_TRUE (getToken (folders).isVoid());
}

TEST (TokenStore, AnythingButNonEmptyTextForgetsTheToken)
{
    // "\r\r" belongs in this list because nothing is left of it once the carriage returns are
    // removed.
    struct Case { const char* what; juce::var value; };

    const Case cases[] = {
        { "empty text",   juce::var ("") },
        { "null",         juce::JSON::parse ("null") },
        { "no argument",  juce::var() },
        { "undefined",    juce::var::undefined() },
        { "a number",     juce::var (42) },
        { "a fraction",   juce::var (0.5) },
        { "true",         juce::var (true) },
        { "an object",    juce::JSON::parse ("{\"token\":\"tok\"}") },
        { "an array",     juce::JSON::parse ("[\"tok\"]") },
        { "only CRs",     juce::var ("\r\r") },
    };

    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);

    for (const auto& c : cases)
    {
        // A token is stored anew for each case, and its file asserted, so that the missing file
        // afterwards proves this very call removed it.
        setToken (folders, freshToken());
        ASSERT_TRUE (temp.folder.getChildFile ("session").existsAsFile());

        setToken (folders, c.value);

        EXPECT_FALSE (temp.folder.getChildFile ("session").exists()) << c.what;
        EXPECT_TRUE (getToken (folders).isVoid()) << c.what;
    }

    // Forgetting when nothing is stored is fine too.
    setToken (folders, juce::var());
    EXPECT_TRUE (getToken (folders).isVoid());
}

TEST (TokenStore, CreatesAMissingDataFolder)
{
    TempFolder temp;
    // Two levels are missing, config and the folder in it; TempFolder makes only the outermost
    // one.
    const auto folders = foldersWithData (temp.folder.getChildFile ("config/kestrune-access"));
    const auto token = freshToken();

    setToken (folders, token);

    EXPECT_TRUE (folders.dataFolder.isDirectory());
    EXPECT_EQ (readSessionToken (folders), token);
}

TEST (TokenStore, ASecondTokenReplacesTheFirst)
{
    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);
    const auto first = freshToken(), second = freshToken();

    setToken (folders, first);
    setToken (folders, second);

    EXPECT_EQ (getToken (folders), juce::var (second));
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("session"));
    EXPECT_EQ (filesContaining (temp.folder, utf8 (first)), juce::StringArray());
}

TEST (TokenStore, DamagedFilesReadAsNoToken)
{
    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);
    const auto file = temp.folder.getChildFile ("session");

    setToken (folders, freshToken());
    juce::MemoryBlock good;
    file.loadFileAsData (good);

    // Fetched after setToken, so it is the key the store has just sealed with. The size is
    // asserted because sealWith reads the full key length.
    const auto key = platform::sessionKey (false);
    ASSERT_EQ (key.getSize(), (size_t) crypto_secretbox_KEYBYTES);

    // Both copies stay close to a valid file: one differs in a single bit of its last byte, the
    // other is one byte short.
    auto flipped = good;
    static_cast<char*> (flipped.getData())[good.getSize() - 1] ^= 1;
    auto cut = good;
    cut.setSize (good.getSize() - 1);
    juce::MemoryBlock noise (good.getSize());
    randombytes_buf (noise.getData(), noise.getSize());

    // The last two cases open correctly under the right key, so they must be turned down for their
    // text, not their seal. Their length of 6 is given explicitly because "tok\0en" would
    // otherwise end at its NUL. The short case has 39 bytes, one below the smallest possible seal.
    struct Case { const char* what; juce::MemoryBlock content; };

    const Case cases[] = {
        { "an empty file",                juce::MemoryBlock() },
        { "shorter than a seal",          juce::MemoryBlock (good.getData(), (size_t) overhead - 1) },
        { "random bytes",                 noise },
        { "one changed byte",             flipped },
        { "the last byte cut off",        cut },
        { "the token in clear",           utf8 (freshToken()) },
        { "sealed under another key",     sealWith (randomKey(), utf8 (freshToken())) },
        { "sealed bytes that are no text", sealWith (key, juce::MemoryBlock ("\xff\xfe\x80tok", 6)) },
        { "sealed text with a NUL",       sealWith (key, juce::MemoryBlock ("tok\0en", 6)) },
    };

    for (const auto& c : cases)
    {
        writeFile (file, c.content, 0600);
        EXPECT_TRUE (getToken (folders).isVoid()) << c.what;
    }

    // The same key still opens what it sealed.
    writeFile (file, sealWith (key, utf8 ("sealed by hand")), 0600);
    // The counter-check for the table: sealWith's layout and key are the store's own, so the
    // sealed cases above failed for the reason they name.
    EXPECT_EQ (getToken (folders), juce::var ("sealed by hand"));
}

TEST (TokenStore, ReadersOnOtherThreadsSeeWholeTokensOnly)
{
    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);
    // Of different lengths, 52 and 104 characters, so a mixture of two writes or a cut-off read
    // matches neither.
    const juce::String tokens[] = { freshToken(), freshToken() + freshToken() };

    std::atomic<bool> writing { true };
    std::atomic<int> reads { 0 }, strangers { 0 };
    std::vector<std::thread> readers;

    for (int i = 0; i < 4; ++i)
        readers.emplace_back ([&]
        {
            while (writing)
            {
                const auto seen = readSessionToken (folders);

                // An empty answer is allowed, since the writer forgets the token in every third
                // step.
                if (seen.isNotEmpty() && seen != tokens[0] && seen != tokens[1])
                    ++strangers;

                ++reads;
            }
        });

    // Steps 0, 1, 2 store the first token, store the second, and forget. The last step is 299, and
    // 299 % 3 is 2, so the run ends forgotten and the folder must be empty below. Changing the
    // count can break that check.
    for (int i = 0; i < 300; ++i)
        setToken (folders, i % 3 == 2 ? juce::var() : juce::var (tokens[i % 3]));

    // Must come before the joins: the readers loop until they see it.
    writing = false;

    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ (strangers.load(), 0) << "of " << reads.load() << " reads";
    // Without a single read, the count of strangers would prove nothing.
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray()) << "temporary files left behind";
}

TEST (TokenStore, AnotherProcessOfThePersonSharesTheToken)
{
    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);
    const auto path = temp.folder.getFullPathName();
    const auto mine = freshToken(), theirs = freshToken();

    setToken (folders, mine);

    // The probe exits with 1 when the token differs and 2 on wrong usage; run() gives -1 when it
    // could not start or finish.
    auto outcome = run (probe ({ "read", path, mine }));
    EXPECT_EQ (outcome.exitCode, 0) << outcome.output;

    // Many threads of a new process asking at once for the key they do not know yet.
    outcome = run (probe ({ "concurrent", path, mine }));
    EXPECT_EQ (outcome.exitCode, 0) << outcome.output;

    outcome = run (probe ({ "set", path, theirs }));
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
    // This process stored the other token itself, so an answer remembered from then would show up
    // here.
    EXPECT_EQ (readSessionToken (folders), theirs);
}

TEST (TokenStore, AFileOfAnotherPersonReadsAsNoToken)
{
    TempFolder temp;
    const auto folders = foldersWithData (temp.folder);
    const auto path = temp.folder.getFullPathName();
    const auto token = freshToken();

    // Theirs, read by me.
    auto outcome = run (asAnotherPerson (probe ({ "set", path, token })));
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
    // The file must be there, or the void answer below would only mean that nothing was stored.
    ASSERT_TRUE (temp.folder.getChildFile ("session").existsAsFile());
    EXPECT_TRUE (getToken (folders).isVoid());

    // Mine, read by them.
    setToken (folders, token);
    ASSERT_EQ (readSessionToken (folders), token);
    // "none" succeeds when the probe reads an empty token. The assertion above has shown that the
    // file does hold one for its owner.
    outcome = run (asAnotherPerson (probe ({ "none", path })));
    EXPECT_EQ (outcome.exitCode, 0) << outcome.output;
}
