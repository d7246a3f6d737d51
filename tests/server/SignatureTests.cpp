/*
 * Runs the program as a child process to make keys, publish and sign, then opens a TestServer on
 * the same data folder and checks what it hands out. A signature is checked by building its
 * statement again from the names and the digest of the bytes received, so it fails if either
 * differs from what was signed. The child has to finish before the TestServer takes over its
 * folder, and the public key used for checking comes from the key files, not from the server's
 * answers.
 */
#include "Crypto.h"
#include "Signing.h"
#include "TestProcess.h"
#include "TestServer.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

// The publisher's signatures as the server keeps and hands them out: made by
// the admin commands with a key file, carried by the list and the downloads,
// and, for the demo, with a key the server makes at its first start.

using namespace kestrune;
using namespace kestrune::test;

namespace
{
    const std::string password = "a long enough passphrase";

    // Returns the first line without its newline, which is all that a key or signature file is
    // read for here. A missing file gives an empty string.
    std::string readText (const std::filesystem::path& path)
    {
        std::ifstream in (path);
        std::string line;
        std::getline (in, line);
        return line;
    }

    // Only the permission bits, or -1 for a missing file, which matches no expected mode.
    int modeOf (const std::filesystem::path& path)
    {
        struct stat info {};
        return ::stat (path.c_str(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }
}

TEST (ServerSignatures, TheDemoMakesItsKeyAtTheFirstStartSaysWhereAndSignsWithIt)
{
    ::unsetenv ("KESTRUNE_DEMO_PUBLISHER_KEY");
    TempDir dir;
    auto data = dir.path / "data";
    auto keyFile = data / "demo-publisher.key", publicFile = data / "demo-publisher.pub";

    {
        // Port 0 lets the system choose a free port, and the program's first line of output tells
        // which one.
        Process first ({ "serve", "--data", data.string(), "--port", "0", "--plugins", KESTRUNE_TEST_PLUGINS,
                         "--manuals", KESTRUNE_TEST_MANUALS });
        // Waiting for this line also makes sure that the start has got far enough for its messages
        // and key files to be there. The limit of 60 seconds leaves time for making the demo's
        // data.
        ASSERT_GT (portOf (first.firstLine (60000)), 0) << first.errText;
        EXPECT_NE (first.errText.find ("demo publisher key made: " + keyFile.string()), std::string::npos) << first.errText;
        EXPECT_NE (first.errText.find (readText (publicFile) + " in " + publicFile.string()), std::string::npos) << first.errText;
        // A normal exit, and the end of the first process before another server opens the folder.
        EXPECT_EQ (first.stop(), 0);
    }

    EXPECT_EQ (modeOf (keyFile), 0600);
    EXPECT_EQ (modeOf (publicFile), 0644);
    SigningKey key;
    // Returns an error text, so an empty string means that the key was read.
    ASSERT_EQ (readSigningKey (keyFile.string(), key), "");
    EXPECT_EQ (key.publicHex, readText (publicFile));

    // Later starts use the same key, and it signs the demo's builds and manuals.
    TestServer s (true, data);
    s.addAccount ("ana@example.com", password);
    ASSERT_EQ (s.store().addLicence ("ana@example.com", "bolvar-hall", "purchase", s.now()), "");
    auto token = s.signIn ("ana@example.com", password);

    auto r = s.get ("/v1/download/bolvar-hall/linux", token);
    ASSERT_EQ (r->status, 200);
    auto version = r->get_header_value ("x-version"), signature = r->get_header_value ("x-signature");
    EXPECT_EQ (signature.size(), 128u);
    EXPECT_TRUE (verifyStatement (key.publicHex, archiveStatement ("bolvar-hall", version, "linux", sha256Hex (r->body)), signature));
    // The version is part of what is signed: with ".1" added to it, the same archive and signature
    // must no longer match.
    EXPECT_FALSE (verifyStatement (key.publicHex, archiveStatement ("bolvar-hall", version + ".1", "linux", sha256Hex (r->body)), signature));

    auto list = json::parse (s.get ("/v1/plugins", token)->body);
    ASSERT_EQ (list["plugins"].size(), 1u);
    // The list and the download must give the same signature and version, so a client can take
    // them from either.
    EXPECT_EQ (list["plugins"][0]["signature"], signature);
    EXPECT_EQ (list["plugins"][0]["version"], version);

    auto manual = s.get ("/v1/manual/bolvar", token);
    ASSERT_EQ (manual->status, 200);
    // A manual's statement has no version or platform, just the line's name and the digest of the
    // file.
    EXPECT_TRUE (verifyStatement (key.publicHex, manualStatement ("bolvar", sha256Hex (manual->body)), manual->get_header_value ("x-signature")));
}

TEST (ServerSignatures, PublishingSignsWithTheKeyFileItIsGivenAndNothingElse)
{
    TempDir dir;
    auto data = (dir.path / "data").string();
    auto keyFile = (dir.path / "publisher.key").string();

    // Runs one command to its end and returns its exit code, output and error text. The texts are
    // copied into the tuple, because the process object is gone when the lambda returns.
    auto admin = [&] (std::vector<std::string> args)
    {
        Process p (std::move (args));
        auto code = p.wait (60000);
        return std::make_tuple (code, p.outText, p.errText);
    };

    // A key pair made without any data folder; the public key printed and kept beside it.
    auto [made, printed, madeErr] = admin ({ "admin", "make-key", keyFile });
    ASSERT_EQ (made, 0) << madeErr;
    // The public key's file takes the key file's name with the extension changed, so publisher.key
    // gives publisher.pub.
    auto publicKey = readText (dir.path / "publisher.pub");
    EXPECT_EQ (printed, publicKey + "\n");
    EXPECT_EQ (std::get<0> (admin ({ "admin", "make-key", keyFile })), 1) << "an existing key is never replaced";

    // A key others may read is refused, as is publishing without one.
    ::chmod (keyFile.c_str(), 0640);
    // Mode 0640 lets only the group read the key, and that is already enough for a refusal. The
    // same command succeeds below once the mode is 0600 again, so the mode was the only reason.
    auto [loose, looseOut, looseErr] = admin ({ "admin", "--data", data, "--plugins", KESTRUNE_TEST_PLUGINS, "publish", "kestrune-lane", "linux", "1.0.0",
                                               "--signing-key", keyFile });
    EXPECT_NE (loose, 0);
    EXPECT_NE (looseErr.find ("read by others"), std::string::npos) << looseErr;
    ::chmod (keyFile.c_str(), 0600);

    auto [published, out, err] = admin ({ "admin", "--data", data, "--plugins", KESTRUNE_TEST_PLUGINS, "publish", "kestrune-lane", "linux", "1.0.0",
                                          "--signing-key", keyFile });
    ASSERT_EQ (published, 0) << err;

    // The manuals: a signature file beside each.
    auto manuals = dir.path / "manuals";
    // Signing writes its files beside the manuals, so it works on a copy and leaves the shared
    // test folder as it was.
    std::filesystem::copy (KESTRUNE_TEST_MANUALS, manuals);
    auto [signedManuals, manualsOut, manualsErr] = admin ({ "admin", "--data", data, "sign-manuals", manuals.string(), "--signing-key", keyFile });
    ASSERT_EQ (signedManuals, 0) << manualsErr;

    for (auto* line : { "kestrune", "bolvar", "quillon" })
    {
        auto pdf = manuals / (std::string (line) + ".pdf");
        // The signature file keeps the full name of the manual, as in bolvar.pdf.sig.
        EXPECT_TRUE (verifyStatement (publicKey, manualStatement (line, fileSha256Hex (pdf.string())), readText (pdf.string() + ".sig"))) << line;
    }

    // What the server hands out is what the key signed; no demo key is involved.
    TestServer s (false, dir.path / "data");
    s.addAccount ("ana@example.com", password);
    ASSERT_EQ (s.store().addLicence ("ana@example.com", "kestrune-lane", "purchase", s.now()), "");
    auto r = s.get ("/v1/download/kestrune-lane/linux", s.signIn ("ana@example.com", password));
    ASSERT_EQ (r->status, 200);
    EXPECT_EQ (r->get_header_value ("x-version"), "1.0.0");
    // Closes the circle: the key that make-key printed verifies the bytes that came over HTTP,
    // with the version given to the publish command.
    EXPECT_TRUE (verifyStatement (publicKey, archiveStatement ("kestrune-lane", "1.0.0", "linux", sha256Hex (r->body)), r->get_header_value ("x-signature")));
    EXPECT_FALSE (std::filesystem::exists (dir.path / "data" / "demo-publisher.key"));
}
