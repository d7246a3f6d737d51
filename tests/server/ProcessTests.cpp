/*
 * Runs the program as a child process and judges it from outside, by its exit code, its two output
 * streams, its HTTP answers and the files it leaves. Servers are mostly started on port 0 and
 * their port is read from the first line of output, which also marks the moment when requests and
 * signals may be sent. Admin commands run as processes of their own on the same data folder, so a
 * server sees their work through the stored data. Refusals must come with a non-zero exit code and
 * a message on the error stream.
 */
#include "TestProcess.h"
#include "TestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

using namespace kestrune;
using namespace kestrune::test;

// Follows one server from start to stop: a request, a mail that has to appear both as a file and
// on the error stream, then SIGTERM and a normal exit.
TEST (ServerProcess, ServesOnAFreePortAndStopsOnSigterm)
{
    TempDir dir;
    auto data = (dir.path / "data").string();
    Process server ({ "serve", "--data", data, "--port", "0" });
    // Waits for the line the server prints once it listens, so the requests below need no retry.
    auto port = portOf (server.firstLine());
    ASSERT_GT (port, 0) << server.outText << server.errText;

    httplib::Client client ("127.0.0.1", port);
    EXPECT_EQ (client.Get ("/v1/showcase")->status, 200);
    EXPECT_EQ (client.Post ("/v1/auth/start", R"({"email":"comprador@example.com"})", "application/json")->status, 204);

    // The development mail goes to the console and to DATA/outbox.
    std::string mailFile;

    // The mail is written after the 204 may already have arrived, so the folder is polled, with a
    // bounded number of rounds in case it never comes.
    for (int i = 0; i < 200 && mailFile.empty(); ++i)
    {
        server.pump (20);
        // The outbox folder may not exist yet. With an error code the iterator then comes back
        // empty instead of throwing, and the next round looks again.
        std::error_code ec;

        // The mailer writes each mail under a hidden ".NAME.part" first, then renames it.
        for (auto& e : std::filesystem::directory_iterator (dir.path / "data" / "outbox", ec))
            if (e.path().filename().string().front() != '.')
                mailFile = e.path().string();
    }

    ASSERT_FALSE (mailFile.empty());
    std::ifstream in (mailFile);
    std::string mail ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // The match refers to characters inside mail and copies none, so mail must stay unchanged for
    // as long as code is used.
    std::smatch code;
    // Six digits between a space and a full stop; the group leaves both out, so " 123456." yields
    // "123456".
    ASSERT_TRUE (std::regex_search (mail, code, std::regex (" ([0-9]{6})\\.")));
    EXPECT_NE (mail.find ("comprador@example.com"), std::string::npos);

    // errText grows as the pipe is pumped, and the console copy may arrive later than the file.
    for (int i = 0; i < 50 && server.errText.find (code[1].str()) == std::string::npos; ++i)
        server.pump (20);

    EXPECT_NE (server.errText.find ("comprador@example.com"), std::string::npos);
    EXPECT_NE (server.errText.find (code[1].str()), std::string::npos);

    ::kill (server.pid, SIGTERM);
    // An exit code of 0 shows that the signal was handled; a process killed by it would not have
    // exited normally.
    EXPECT_EQ (server.wait(), 0);
    // One newline means that the listening line is the whole of standard output. Whoever starts
    // the server can parse that stream, because mails and messages go to the other one.
    EXPECT_EQ (std::count (server.outText.begin(), server.outText.end(), '\n'), 1) << server.outText;
}

TEST (ServerProcess, SigtermRightAfterTheListeningLineStopsIt)
{
    // A supervisor may stop the server as soon as it says it listens: the stop
    // must not be lost while the accepting loop is still starting.
    TempDir dir;
    auto data = (dir.path / "data").string();

    // Whether the signal hits the critical moment is a matter of timing, hence twenty tries. Later
    // rounds reuse the data folder, so they start on an existing database.
    for (int i = 0; i < 20; ++i)
    {
        Process server ({ "serve", "--data", data, "--port", "0", "--no-demo" });
        ASSERT_GT (portOf (server.firstLine()), 0) << server.errText;
        ::kill (server.pid, SIGTERM);
        // The time limit turns a lost signal into a failure that names the round. ASSERT ends the
        // test there, as further rounds would add nothing.
        ASSERT_EQ (server.wait (10000), 0) << "start " << i << " did not stop";
    }
}

// Runs a table of admin commands, good and bad, against one data folder, then starts a server on
// it and checks that it serves the outcome of the good ones.
TEST (ServerProcess, AdminCommandsPrepareWhatTheServerServes)
{
    TempDir dir;
    auto data = (dir.path / "data").string();
    // Puts the common options in front of the command, so { "unavailable", "quillon-stack",
    // "linux" } becomes admin --data ... --windows-plugins ... unavailable quillon-stack linux.
    // The input is fed to the process's standard input, where --password-stdin reads it.
    auto admin = [&] (std::vector<std::string> args, const std::string& input = {})
    {
        args.insert (args.begin(), { "admin", "--data", data, "--windows-plugins", windowsModuleFolder().string() });
        Process p (args, input);
        auto code = p.wait();
        return std::make_pair (code, p.errText);
    };

    struct Case { std::vector<std::string> args; std::string input; bool ok; };
    // The order counts, as the rows work on the same data. The second is refused because the first
    // made that account, in other letter case. Three refusals for bob come before the row that
    // creates him, so a refusal that left an account behind would make that row fail. The checks
    // on the server below rest on the final state.
    const Case cases[] {
        { { "create-account", "Ana@Example.com", "--password-stdin" }, "a long enough passphrase\n", true },
        { { "create-account", "ana@example.com" }, "", false },                         // exists already
        { { "create-account", "bob@example.com", "--password-stdin" }, "short\n", false },
        { { "create-account", "bob@example.com", "--password", "x" }, "", false },      // never on argv
        { { "create-account", "not-an-address" }, "", false },
        { { "create-account", "bob@example.com" }, "", true },
        { { "subscription", "ana@example.com", "ending", "--ends", "4102444800000" }, "", true },
        { { "subscription", "ana@example.com", "active" }, "", false },
        { { "subscription", "ana@example.com", "paused" }, "", false },
        { { "subscription", "nobody@example.com", "none" }, "", false },
        { { "subscription", "bob@example.com", "active", "--next-charge", "4102444800000" }, "", true },
        { { "subscription", "bob@example.com", "none" }, "", true },
        { { "purchase", "ana@example.com", "bolvar-hall", "--at", "1700000000000" }, "", true },
        { { "purchase", "ana@example.com", "bolvar-hall", "--at", "yesterday" }, "", false },
        { { "purchase", "ana@example.com", "nope" }, "", false },
        { { "courtesy", "bob@example.com", "quillon-stack" }, "", true },
        { { "publish", "bolvar-hall", "linux", "2.5.0", "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY }, "", true },
        { { "publish", "quillon-stack", "linux", "1.1.0", "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY }, "", true },
        { { "publish", "quillon-stack", "linux", "1.2.0" }, "", false },                // never unsigned
        { { "publish", "quillon-stack", "linux", "1.2.0", "--signing-key", data + "/none.key" }, "", false },
        { { "publish", "quillon-stack", "windows", "1.1.0", "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY }, "", true },
        { { "publish", "quillon-stack", "mac", "1.1.0", "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY }, "", false },   // mac archives only as given
        { { "unavailable", "quillon-stack", "linux" }, "", true },
        { { "unavailable", "kestrune-lane", "linux" }, "", false },
        { { "frobnicate" }, "", false },
    };

    // A failing row does not stop the loop; joined puts the command into the message so that the
    // row can be found.
    for (auto& c : cases)
    {
        auto [code, err] = admin (c.args, c.input);
        std::string joined;

        for (auto& a : c.args)
            joined += a + " ";

        // For a refused command both signs are needed: a script reads the exit code, a person
        // reads the message.
        if (c.ok)
            EXPECT_EQ (code, 0) << joined << err;
        else
        {
            EXPECT_NE (code, 0) << joined;
            EXPECT_FALSE (err.empty()) << joined;
        }
    }

    // Started without the word serve, which may be left out. With --no-demo, the accounts and
    // builds are those the commands above made.
    Process server ({ "--data", data, "--port", "0", "--no-demo" });
    auto port = portOf (server.firstLine());
    ASSERT_GT (port, 0) << server.errText;
    httplib::Client client ("127.0.0.1", port);

    auto login = client.Post ("/v1/auth/login", R"({"email":"ana@example.com","password":"a long enough passphrase"})", "application/json");
    ASSERT_EQ (login->status, 200);
    httplib::Headers ana { { "Authorization", "Bearer " + bodyOf (login)["token"].get<std::string>() } };

    auto plugins = bodyOf (client.Get ("/v1/plugins", ana))["plugins"];
    // Commands published builds for two plugins, yet nine are listed: the list follows what the
    // account may use, not what can be downloaded.
    EXPECT_EQ (plugins.size(), 9u) << "an ending subscription before its end covers every plugin";
    EXPECT_EQ (plugins[6]["id"], "bolvar-hall");
    EXPECT_EQ (plugins[6]["version"], "2.5.0");
    // The purchase takes precedence: the running subscription covers this plugin as well, but it
    // is shown as owned.
    EXPECT_EQ (plugins[6]["state"], "owned");

    auto account = bodyOf (client.Get ("/v1/account", ana));
    // The time given to --ends comes back as the same number, with no conversion on the way.
    EXPECT_EQ (account["subscription"], json ({ { "state", "ending" }, { "ends", 4102444800000 } }));
    EXPECT_EQ (account["purchases"][0]["bought_at"], 1700000000000);

    EXPECT_EQ (client.Get ("/v1/download/bolvar-hall/linux", ana)->status, 200);
    // Withdrawn with the unavailable command, so 503, unlike the 404 below for a plugin the
    // account may use but which has no build at all.
    EXPECT_EQ (client.Get ("/v1/download/quillon-stack/linux", ana)->status, 503);
    EXPECT_EQ (client.Get ("/v1/download/quillon-stack/windows", ana)->status, 200) << "each platform's build stands alone";
    EXPECT_EQ (client.Get ("/v1/download/kestrune-lane/linux", ana)->status, 404) << "never published";

    // The demo was not seeded.
    EXPECT_EQ (client.Post ("/v1/auth/start", R"({"email":"comprador@example.com"})", "application/json")->status, 204);
    // The address has no account here, and the 204 does not reveal that. The server gets some time
    // first, as a mail still on its way would otherwise be missed by the check for the folder.
    server.pump (200);
    EXPECT_FALSE (std::filesystem::exists (dir.path / "data" / "outbox"));
}

// Keeps one server running while admin processes change its data. Each change must show in the
// first list asked after the command has ended, which rules out a list remembered from the request
// before.
TEST (ServerProcess, AdminChangesReachTheRunningServerAtItsNextRequest)
{
    TempDir dir;
    auto data = (dir.path / "data").string();
    // Returns an empty text on success and the reason otherwise, so ASSERT_EQ with "" prints the
    // cause. Once the options are inserted, args[3] is the command's name.
    auto admin = [&] (std::vector<std::string> args, const std::string& input = {})
    {
        args.insert (args.begin(), { "admin", "--data", data });
        Process p (args, input);
        return p.wait() == 0 ? std::string() : "admin " + args[3] + " failed: " + p.errText;
    };

    ASSERT_EQ (admin ({ "create-account", "ana@example.com", "--password-stdin" }, "a long enough passphrase\n"), "");
    ASSERT_EQ (admin ({ "publish", "bolvar-hall", "linux", "1.0.0", "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY }), "");

    Process server ({ "--data", data, "--port", "0", "--no-demo" });
    auto port = portOf (server.firstLine());
    ASSERT_GT (port, 0) << server.errText;
    httplib::Client client ("127.0.0.1", port);
    auto login = client.Post ("/v1/auth/login", R"({"email":"ana@example.com","password":"a long enough passphrase"})", "application/json");
    ASSERT_EQ (login->status, 200);
    httplib::Headers ana { { "Authorization", "Bearer " + bodyOf (login)["token"].get<std::string>() } };
    auto listed = [&] { return bodyOf (client.Get ("/v1/plugins", ana))["plugins"].dump(); };
    // The plugin is published but ana has neither a licence nor a subscription yet. This also
    // makes the server answer a list before the first change.
    EXPECT_EQ (listed(), "[]");

    struct Case { std::vector<std::string> args; std::string listed; int download; };
    // Each row builds on the one before. After unavailable the list still shows 1.1.0 while its
    // download answers 503; publishing 1.2.0 makes the plugin downloadable again.
    const Case cases[] {
        { { "purchase", "ana@example.com", "bolvar-hall" }, "1.0.0", 200 },
        { { "publish", "bolvar-hall", "linux", "1.1.0", "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY }, "1.1.0", 200 },
        { { "unavailable", "bolvar-hall", "linux" }, "1.1.0", 503 },
        { { "publish", "bolvar-hall", "linux", "1.2.0", "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY }, "1.2.0", 200 },
    };

    // Kept outside the loop for the unavailable row: its 503 brings no new signature, so the list
    // is compared with the one from the 1.1.0 download before it.
    std::string signature;

    for (auto& c : cases)
    {
        ASSERT_EQ (admin (c.args), "");
        auto plugins = bodyOf (client.Get ("/v1/plugins", ana))["plugins"];
        // ASSERT because the lines below index the first entry.
        ASSERT_EQ (plugins.size(), 1u) << c.args[0];
        EXPECT_EQ (plugins[0]["version"], c.listed) << c.args[0];
        EXPECT_EQ (plugins[0]["state"], "owned") << c.args[0];
        auto download = client.Get ("/v1/download/bolvar-hall/linux", ana);
        EXPECT_EQ (download->status, c.download) << c.args[0];

        // The signature listed is the one of the build published last, which its download carries.
        if (download->status == 200)
            signature = download->get_header_value ("x-signature");

        EXPECT_EQ (signature.size(), 128u) << c.args[0];
        EXPECT_EQ (plugins[0].value ("signature", ""), signature) << c.args[0];
    }
}

TEST (ServerProcess, ServesOverTls)
{
    TempDir dir;
    auto key = (dir.path / "key.pem").string(), cert = (dir.path / "cert.pem").string();
    // Needs the openssl command on the machine. The certificate is self-signed, its key has no
    // passphrase the server would have to ask for, and its name is the address the client connects
    // to.
    ASSERT_EQ (std::system (("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key
                             + "' -out '" + cert + "' 2>/dev/null").c_str()), 0);

    Process server ({ "serve", "--data", (dir.path / "data").string(), "--port", "0", "--tls-cert", cert, "--tls-key", key });
    // With a certificate the listening line names https, so portOf is told to expect that scheme.
    auto port = portOf (server.firstLine(), "https");
    ASSERT_GT (port, 0) << server.outText << server.errText;

    httplib::SSLClient client ("127.0.0.1", port);
    // Being self-signed, the certificate is its own authority. With verification switched on, a
    // reply proves that the server presented this very certificate.
    client.set_ca_cert_path (cert.c_str());
    client.enable_server_certificate_verification (true);
    auto r = client.Get ("/v1/showcase");
    ASSERT_TRUE (r) << httplib::to_string (r.error());
    EXPECT_EQ (r->status, 200);

    httplib::Client plain ("127.0.0.1", port);
    auto refused = plain.Get ("/v1/showcase");
    // How the TLS port turns away plain HTTP is left open: a broken connection or an error status
    // will both do, but not a served page.
    EXPECT_TRUE (! refused || refused->status != 200);
}

// Starts the program with one bad set of arguments after another and expects each to end with a
// message and without a listening line. Two servers are kept running meanwhile, so that a port and
// a socket path are in use.
TEST (ServerProcess, RefusesBadSettingsWithAMessage)
{
    TempDir dir;
    auto data = (dir.path / "data").string();
    // This path is never created. It serves as a missing certificate, key, password list and
    // plugin folder alike.
    auto key = (dir.path / "missing.pem").string();

    Process holder ({ "--data", data, "--port", "0", "--no-demo" });
    auto taken = portOf (holder.firstLine());
    ASSERT_GT (taken, 0);
    auto socket = dir.path / "http.sock";
    Process socketHolder ({ "--data", (dir.path / "socket-holder").string(), "--listen", "unix:" + socket.string(), "--no-demo" });
    ASSERT_EQ (socketHolder.firstLine(), "listening on unix:" + socket.string() + "\n");

    // Rows that carry a data folder and port 0 would start without their last options, so those
    // must be what is refused. The first two rows lack the data folder, and 70000 lies above
    // 65535, the highest port number.
    const std::vector<std::string> cases[] {
        {},
        { "--port", "8787" },
        { "--data", data, "--port", "70000" },
        { "--data", data, "--port", "eighty" },
        { "--data", data, "--port", std::to_string (taken) },
        { "--data", data, "--port", "0", "--tls-cert", key },
        { "--data", data, "--port", "0", "--tls-cert", key, "--tls-key", key },
        { "--data", data, "--port", "0", "--leaked-passwords", key },
        { "--data", data, "--bogus" },
        { "serve", "extra", "--data", data },
        { "--data", (dir.path / "fresh").string(), "--port", "0", "--plugins", key },   // the demo cannot be built
        // Every local process can send from a loopback address: a web server
        // on this machine is trusted only through a Unix socket.
        { "--data", data, "--port", "0", "--trusted-proxy", "127.0.0.1" },
        { "--data", data, "--port", "0", "--trusted-proxy", "127.8.0.1" },
        { "--data", data, "--port", "0", "--trusted-proxy", "::1" },
        { "--data", data, "--port", "0", "--trusted-proxy", "::ffff:127.0.0.1" },
        { "--data", data, "--port", "0", "--trusted-proxy", "0.0.0.0" },
        { "--data", data, "--port", "0", "--trusted-proxy", "localhost" },
        { "--data", data, "--listen", "unix:" + socket.string() },                 // a running server's socket
        { "--data", data, "--listen", "unix:" + (dir.path / "none" / "http.sock").string() },   // no folder there
        { "--data", data, "--listen", "unix:" + data + "/accounts.sqlite" },      // a file, not a socket
    };

    for (auto& args : cases)
    {
        Process p (args);
        EXPECT_NE (p.wait(), 0);
        EXPECT_FALSE (p.errText.empty());
        EXPECT_EQ (p.outText, "");
    }

    // The row with --plugins is the sole one to use this folder, so a database found here could
    // have come from nowhere else.
    EXPECT_FALSE (std::filesystem::exists (dir.path / "fresh" / "accounts.sqlite")) << "a half-seeded database is not kept";
}
