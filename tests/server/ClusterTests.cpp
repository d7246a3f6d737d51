/*
 * Builds a whole deployment out of real processes and tests it over HTTPS, with admin commands for
 * accounts, the subscription and one publish. Cluster owns the database, the folder and the
 * processes; its start() brings them up in the order they depend on each other and returns the
 * first problem as text, empty on success. One long test then runs its phases on that same
 * cluster: races, load during a kill, archive downloads, and at the end the limit on failed
 * sign-ins. The order counts, since all requests share one client address.
 */
#include "Crypto.h"
#include "Races.h"
#include "Signing.h"
#include "TestPostgres.h"
#include "TestProcess.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

using namespace kestrune;
using namespace kestrune::test;

// The deployment as a vendor runs it, in a private network namespace: three
// instances on one PostgreSQL database and one archive folder, behind the
// nginx configuration of deploy/ (TLS, balancing, the internal archive
// location). One instance is killed and started again meanwhile.

namespace
{
    const std::string password = "a long enough passphrase";
    // The deployed configuration names two instances and start() adds one line for the third, so
    // another number here needs a change there too.
    constexpr int instances = 3;

    // A file that cannot be opened reads as empty text. Binary mode keeps the bytes as they are.
    std::string readFile (const std::filesystem::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Replaces a file that exists. The text is written by its length, so the zero bytes a random
    // key may hold go through.
    void writeFile (const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream out (path, std::ios::binary);
        out << text;
    }

    // The search goes on behind the inserted text, so a replacement that contains what it
    // replaces, like the server line start() doubles, does not loop. Text without a match comes
    // back unchanged, and `from` must not be empty, as that would match forever.
    std::string replaced (std::string text, const std::string& from, const std::string& to)
    {
        for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
            text.replace (at, from.size(), to);

        return text;
    }

    // The order of the members matters: they are destroyed from the last to the first, so nginx
    // and the servers go before the folder and the database they work on.
    struct Cluster
    {
        TestPostgres postgres;
        TempDir dir;
        std::string url, cert, key;
        std::filesystem::path outbox;
        // Three empty slots for startInstance() to fill. An int does not convert to a unique_ptr,
        // so the braces choose the constructor that takes a size.
        std::vector<std::unique_ptr<Process>> servers { instances };
        std::unique_ptr<Process> nginx;

        ~Cluster()
        {
            // Still null when start() returned early, for instance without PostgreSQL. Otherwise
            // nginx stops before the instances behind it.
            if (nginx != nullptr)
                nginx->stop();
        }

        /** The Unix socket of an instance, where nginx reaches it. */
        std::string socketOf (int i)
        {
            // Instance 0 gets instance-8801.sock. The number only makes the name: nothing listens
            // on that TCP port, which the test checks near its end.
            return (dir.path / ("instance-" + std::to_string (8801 + i) + ".sock")).string();
        }

        // Each instance has a data folder and a socket of its own; database, code key, archives,
        // manuals and outbox are shared, so any instance can answer for what another one did.
        std::vector<std::string> argsOf (int i)
        {
            auto port = std::to_string (8801 + i);
            std::vector<std::string> args { "serve", "--data", (dir.path / ("instance-" + port)).string(), "--listen", "unix:" + socketOf (i),
                "--database", url, "--code-key", (dir.path / "code-key").string(),
                "--archives", (dir.path / "srv" / "archives").string(), "--manuals", (dir.path / "srv" / "manuals").string(),
                "--accel-redirect", "/internal/", "--outbox", outbox.string() };

            // Instance 0 alone runs without this flag, so the demo builds are seeded once. The
            // test later looks for the key that signed them in that instance's data folder.
            if (i > 0)
                args.push_back ("--no-demo");

            return args;
        }

        // Serves the first start and the restart after the kill, replacing whatever process the
        // slot held. Returns an empty string, or the instance's error output.
        std::string startInstance (int i)
        {
            servers[(std::size_t) i] = std::make_unique<Process> (argsOf (i));
            auto& p = *servers[(std::size_t) i];
            // Waiting for this line means that the socket is there before the next instance or
            // nginx starts.
            return p.firstLine (60000) == "listening on unix:" + socketOf (i) + "\n" ? "" : "instance " + std::to_string (i) + ": " + p.errText;
        }

        std::string start()
        {
            // The caller compares this text to tell a machine without PostgreSQL, where the test
            // is skipped, from a real failure.
            if (! postgres.running())
                return postgres.problem();

            url = postgres.createDatabase ("cluster");
            outbox = dir.path / "outbox";
            std::filesystem::create_directories (dir.path / "srv" / "manuals");

            for (auto* line : { "kestrune", "bolvar", "quillon" })
                std::filesystem::copy_file (std::filesystem::path (KESTRUNE_TEST_MANUALS) / (std::string (line) + ".pdf"),
                                            dir.path / "srv" / "manuals" / (std::string (line) + ".pdf"));

            key = (dir.path / "key.pem").string();
            cert = (dir.path / "cert.pem").string();

            // The certificate signs itself, so the clients can take the same file as their
            // authority, and it names the address they connect to. With -nodes the key has no
            // passphrase, which nginx would otherwise ask for.
            if (std::system (("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key
                              + "' -out '" + cert + "' 2>/dev/null").c_str()) != 0)
                return "openssl";

            // The key of the codes, the same file for every instance.
            {
                // Must be written before the first instance starts, since the servers and the
                // admin commands are all given this path.
                std::ifstream random ("/dev/urandom", std::ios::binary);
                std::string bytes (32, '\0');
                random.read (bytes.data(), 32);
                writeFile (dir.path / "code-key", bytes);
            }

            // One after the other, so instance 0 has reported that it listens before the others
            // open the same database.
            for (int i = 0; i < instances; ++i)
                if (auto error = startInstance (i); ! error.empty())
                    return error;

            // The deployment's own configuration, with this test's folders and a third instance.
            auto site = readFile (KESTRUNE_TEST_DEPLOY "/nginx/kestrune-accounts.conf");
            site = replaced (site, "/srv/kestrune/", (dir.path / "srv").string() + "/");
            site = replaced (site, "/etc/kestrune/tls/fullchain.pem", cert);
            site = replaced (site, "/etc/kestrune/tls/privkey.pem", key);
            // These are the two sockets the deployed configuration names, for 8801 and 8802.
            for (int i = 0; i < 2; ++i)
                site = replaced (site, "unix:/run/kestrune-account-server-" + std::to_string (8801 + i) + "/http.sock", "unix:" + socketOf (i));

            // Has to follow the loop above, because it looks for the line with the second socket
            // already put in. The rest of the line must match the configuration to the letter, or
            // the third instance is not added. With these settings one failed attempt takes an
            // instance out of the balancing for three seconds.
            site = replaced (site, "    server unix:" + socketOf (1) + " max_fails=1 fail_timeout=3s;\n",
                             "    server unix:" + socketOf (1) + " max_fails=1 fail_timeout=3s;\n    server unix:" + socketOf (2) + " max_fails=1 fail_timeout=3s;\n");
            writeFile (dir.path / "site.conf", site);
            auto logs = (dir.path / "nginx").string();
            // nginx opens its log and creates its temporary folders as it starts, so their parent
            // must exist by then.
            std::filesystem::create_directories (logs);
            // With "daemon off" nginx stays the child process that this object started and can
            // stop. Its workers run as root, like the test, so that they can reach the sockets and
            // files in the temporary folder.
            writeFile (dir.path / "nginx.conf",
                       "daemon off;\nuser root root;\nworker_processes 2;\npid " + logs + "/nginx.pid;\nerror_log " + logs + "/error.log warn;\n"
                       "events { worker_connections 4096; }\n"
                       "http {\n  access_log off;\n  client_body_temp_path " + logs + "/body;\n  proxy_temp_path " + logs + "/proxy;\n"
                       "  fastcgi_temp_path " + logs + "/fastcgi;\n  uwsgi_temp_path " + logs + "/uwsgi;\n  scgi_temp_path " + logs + "/scgi;\n"
                       "  include " + (dir.path / "site.conf").string() + ";\n}\n");
            nginx = std::make_unique<Process> (Process::command ({ "nginx", "-c", (dir.path / "nginx.conf").string() }));

            // Up to 100 tries with 100 ms between them, about ten seconds. A 200 here shows nginx
            // and an instance behind it working together.
            for (int i = 0; i < 100; ++i)
            {
                if (auto r = client().Get ("/v1/showcase"); r && r->status == 200)
                    return {};

                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }

            return "nginx did not answer: " + readFile (logs + "/error.log") + nginx->errText;
        }

        // Usable once start() has set `cert`. Each load thread takes a client of its own, so no
        // connection is shared between threads.
        httplib::Client client()
        {
            httplib::Client c ("https://127.0.0.1");
            c.set_ca_cert_path (cert.c_str());
            c.enable_server_certificate_verification (true);
            c.set_read_timeout (60);
            return c;
        }

        // The password goes in through standard input, ended by a newline. A failed assertion
        // leaves only this method, and the test goes on with the failure recorded.
        void addAccount (const std::string& email, const std::string& pw)
        {
            auto admin = Process ({ "admin", "--data", (dir.path / "admin").string(), "--database", url,
                                    "--archives", (dir.path / "srv" / "archives").string(),
                                    "--code-key", (dir.path / "code-key").string(),
                                    "create-account", email, "--password-stdin" }, pw + "\n");
            ASSERT_EQ (admin.wait (60000), 0) << admin.errText;
        }

        /** The codes in the shared outbox for an address, waiting a moment for mails on their way. */
        std::vector<std::string> codesFor (const std::string& email, std::size_t atLeast = 1)
        {
            std::vector<std::string> codes;
            // Six digits between a space and a full stop; the group keeps the digits alone.
            static const std::regex code (" ([0-9]{6})\\.");

            // Waits at least ten pauses even when enough codes are there, so that a mail too many
            // has time to show. One mail found at once is returned after about a second; if too
            // few arrive, what was found is returned after about 15 seconds.
            for (int i = 0; i < 150; ++i)
            {
                // Every pass reads the whole folder again, so without this one mail would count
                // once for each pass.
                codes.clear();
                // With an error code, an outbox that does not exist yet reads as an empty folder
                // and does not throw.
                std::error_code ec;

                for (auto& e : std::filesystem::directory_iterator (outbox, ec))
                {
                    auto text = readFile (e.path());
                    std::smatch m;

                    if (text.find ("To: <" + email + ">") != std::string::npos && std::regex_search (text, m, code))
                        codes.push_back (m[1]);
                }

                if (codes.size() >= atLeast && i >= 10)
                    break;

                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }

            return codes;
        }
    };
}

TEST (ServerCluster, InstancesBehindNginxKeepEveryRuleAndLoseNoAnsweredWriteWhenOneIsKilled)
{
    // Must come before any process or thread is started, as those inherit the network namespace of
    // the thread that starts them. In the new one port 443 is free, whatever the machine itself
    // runs.
    if (::geteuid() != 0 || ::unshare (CLONE_NEWNET) != 0)
        GTEST_SKIP() << "needs root for a private network namespace";

    // The loopback interface of a new namespace is down, and nginx is reached through it.
    ASSERT_EQ (std::system ("ip link set lo up"), 0);
    Cluster c;
    auto problem = c.start();

    // Only this exact text skips the test; any other problem fails it just below.
    if (problem == "PostgreSQL 15 is not installed")
        GTEST_SKIP() << problem;

    ASSERT_EQ (problem, "");

    // The race checks, every request through nginx to any instance. All of
    // them come from one address, so the rounds stay within its failure limit.
    RaceTarget t;
    t.port = 443;
    t.caCert = c.cert;
    t.tag = "cluster";
    // The race checks get their accounts and codes through these two, which hold the cluster by
    // reference, so `c` has to outlive them.
    t.addAccount = [&] (const std::string& email, const std::string& pw) { c.addAccount (email, pw); };
    t.codesFor = [&] (const std::string& email) { return c.codesFor (email); };
    signInRacingAPasswordChange (t, 6);
    twoPasswordChangesAtOnce (t, 3);
    concurrentFailuresStayWithinTheLimit (t);
    concurrentCodeRequestsSendOneMail (t);

    // Writes and downloads from several clients while one instance is killed
    // and started again: every write that was answered holds afterwards, and
    // every download that arrived is whole.
    c.addAccount ("steady@example.com", password);
    // Four sign-in threads with six accounts each. An account asks for a code once at most, which
    // is why exactly one mail per address can be demanded later.
    const int codeAccounts = 24;

    for (int i = 0; i < codeAccounts; ++i)
        c.addAccount ("code" + std::to_string (i) + "@example.com", password);

    auto http = c.client();
    // This session belongs to the steady account and is used by the download threads; the sign-in
    // threads collect sessions of their own.
    auto demo = bodyOf (http.Post ("/v1/auth/login", json ({ { "email", "steady@example.com" }, { "password", password } }).dump(), "application/json"));
    ASSERT_TRUE (demo.contains ("token"));

    // Guards the two lists while the load runs. The counters are atomic and need no lock.
    std::mutex lock;
    std::vector<std::string> tokens;
    std::vector<std::string> started;
    std::atomic<int> downloads { 0 }, broken { 0 }, refusedWrites { 0 };
    std::atomic<bool> running { true };
    std::vector<std::thread> load;

    for (int w = 0; w < 4; ++w)
        load.emplace_back ([&, w]
        {
            auto client = c.client();

            for (int i = 0; running; ++i)
            {
                auto r = client.Post ("/v1/auth/login", json ({ { "email", "steady@example.com" }, { "password", password } }).dump(), "application/json");

                if (r && r->status == 200)
                {
                    // Noted only once the answer has arrived: a sign-in that got none may be lost
                    // without breaking a promise.
                    std::lock_guard<std::mutex> guard (lock);
                    tokens.push_back (bodyOf (r)["token"]);
                }
                else
                {
                    ++refusedWrites;
                }

                auto n = w * 6 + i;

                // Thread 2 takes accounts 12 to 17. Without the limit on i, thread 0 would reach
                // account 6 in its seventh round, which is the first of thread 1, and that address
                // could get two mails.
                if (n < codeAccounts && i < 6)
                {
                    auto email = "code" + std::to_string (n) + "@example.com";

                    if (auto s = client.Post ("/v1/auth/start", json ({ { "email", email } }).dump(), "application/json"); s && s->status == 204)
                    {
                        std::lock_guard<std::mutex> guard (lock);
                        started.push_back (email);
                    }
                }
            }
        });

    for (int d = 0; d < 2; ++d)
        load.emplace_back ([&]
        {
            auto client = c.client();
            httplib::Headers headers { { "Authorization", "Bearer " + demo["token"].get<std::string>() } };

            while (running)
            {
                // The demo account has no plugin; the first instance seeded the builds.
                auto r = client.Get ("/v1/manual/bolvar", headers);

                // A request that fails around the kill is neither counted nor called broken; the
                // loop simply asks again.
                if (! r || r->status != 200)
                    continue;

                ++downloads;

                // The hash is taken over the bytes received, so a body cut short or mixed up does
                // not match the header.
                if (sha256Hex (r->body) != r->get_header_value ("x-sha256") || r->get_header_value ("Content-Type") != "application/pdf")
                    ++broken;
            }
        });

    // The load runs for 1.5 seconds on three instances, for one second on two, and for another 1.5
    // seconds after the restart, so requests fall before, during and after the gap.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    ::kill (c.servers[1]->pid, SIGKILL);
    // SIGKILL leaves the process no chance to finish its work; the expected status is 128 + 9 =
    // 137.
    EXPECT_EQ (c.servers[1]->wait(), 128 + SIGKILL);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    ASSERT_EQ (c.startInstance (1), "");
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    running = false;

    // After the joins nothing else touches the lists, so they are read without the lock from here
    // on.
    for (auto& thread : load)
        thread.join();

    std::printf ("during the kill: %zu sign-ins answered, %d not; %zu code requests answered; %d manuals downloaded\n",
                 tokens.size(), refusedWrites.load(), started.size(), downloads.load());
    // Without these lower bounds, a run in which nothing was answered would pass with no broken
    // download and no lost session.
    EXPECT_GT (downloads.load(), 0);
    EXPECT_EQ (broken.load(), 0);
    EXPECT_GT (tokens.size(), 20u);

    int lost = 0;

    // Each comparison adds 1 for a session that is no longer accepted, by whichever instance nginx
    // picks.
    for (auto& token : tokens)
        lost += http.Get ("/v1/account", { { "Authorization", "Bearer " + token } })->status != 200;

    EXPECT_EQ (lost, 0) << "of " << tokens.size() << " sessions answered (" << refusedWrites.load() << " sign-ins not answered)";

    // Every code request answered 204 brought its mail, also those the killed instance had answered.
    ASSERT_FALSE (started.empty());

    for (auto& email : started)
    {
        // Takes about a second per address even when the mail is there, because codesFor() waits
        // for surplus mails.
        auto codes = c.codesFor (email);
        ASSERT_EQ (codes.size(), 1u) << email;
        // The instance that checks the code need not be the one that sent it, which works only
        // with the shared code key and database.
        auto v = http.Post ("/v1/auth/verify", json ({ { "email", email }, { "code", codes[0] } }).dump(), "application/json");
        EXPECT_TRUE (v && v->status == 200) << email;
    }

    // Archives through nginx's internal location: the same headers as from an
    // instance, whole, and resumed with Range from where a download stopped.
    c.addAccount ("buyer@example.com", password);
    // An active subscription with its next charge a day ahead, so that the buyer can download
    // every plugin listed below and not only those with a licence.
    auto admin = Process ({ "admin", "--data", (c.dir.path / "admin").string(), "--database", c.url,
                            "--archives", (c.dir.path / "srv" / "archives").string(), "--code-key", (c.dir.path / "code-key").string(),
                            "subscription", "buyer@example.com", "active", "--next-charge", std::to_string (systemMillis() + dayMs) });
    ASSERT_EQ (admin.wait(), 0) << admin.errText;
    auto buyer = bodyOf (http.Post ("/v1/auth/login", json ({ { "email", "buyer@example.com" }, { "password", password } }).dump(), "application/json"))["token"].get<std::string>();
    httplib::Headers signedIn { { "Authorization", "Bearer " + buyer } };

    // One build published again by the publisher, with the tests' key; the rest
    // as the first instance's demo signed them, with its key.
    auto publish = Process ({ "admin", "--data", (c.dir.path / "admin").string(), "--database", c.url,
                              "--archives", (c.dir.path / "srv" / "archives").string(), "--code-key", (c.dir.path / "code-key").string(),
                              "publish", "bolvar-hall", "linux", "7.0.1", "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY });
    ASSERT_EQ (publish.wait(), 0) << publish.errText;

    // The variable wins when it is set and not empty; otherwise the key is the one in the data
    // folder of instance 0.
    auto* demoKeyFile = std::getenv ("KESTRUNE_DEMO_PUBLISHER_KEY");
    kestrune::SigningKey demoKey;
    ASSERT_EQ (kestrune::readSigningKey (demoKeyFile != nullptr && *demoKeyFile != 0 ? std::string (demoKeyFile)
                                                                                     : (c.dir.path / "instance-8801" / "demo-publisher.key").string(),
                                         demoKey), "");

    auto plugins = bodyOf (http.Get ("/v1/plugins", signedIn))["plugins"];
    // Also keeps the loop below from passing on an empty list.
    ASSERT_EQ (plugins.size(), 9u);

    for (auto& plugin : plugins)
    {
        auto id = plugin["id"].get<std::string>();
        auto path = "/v1/download/" + id + "/linux";
        auto whole = http.Get (path.c_str(), signedIn);
        ASSERT_TRUE (whole && whole->status == 200) << path;
        EXPECT_EQ (sha256Hex (whole->body), whole->get_header_value ("x-sha256")) << path;

        // The signature nginx hands on is the publisher's, as the list carries it.
        auto version = whole->get_header_value ("x-version");
        auto signature = whole->get_header_value ("x-signature");
        EXPECT_EQ (version, plugin["version"].get<std::string>()) << path;
        // A plugin listed without a signature compares as an empty string here, where a plain
        // lookup would throw.
        EXPECT_EQ (signature, plugin.value ("signature", std::string())) << path;
        EXPECT_TRUE (kestrune::verifyStatement (id == "bolvar-hall" ? std::string (KESTRUNE_TEST_PUBLISHER_PUBLIC_KEY) : demoKey.publicHex,
                                                kestrune::archiveStatement (id, version, "linux", sha256Hex (whole->body)), signature)) << path;
        EXPECT_EQ (whole->get_header_value ("Content-Type"), "application/zip");
        EXPECT_EQ (whole->get_header_value_count ("x-sha256"), 1u);
        EXPECT_NE (whole->get_header_value ("Content-Disposition").find (".zip"), std::string::npos);

        // A copy, so that the Range header does not stay in the headers used for the next plugin.
        auto headers = signedIn;
        headers.emplace ("Range", "bytes=1000-");
        auto rest = http.Get (path.c_str(), headers);
        ASSERT_TRUE (rest && rest->status == 206) << path;
        // Bytes 0 to 999 come from the first download and byte 1000 onwards from the second, so a
        // gap or an overlap of a single byte shows.
        EXPECT_EQ (whole->body.substr (0, 1000) + rest->body, whole->body);
        // The partial answer carries the hash of the whole archive, which is what a client needs
        // to check the file once it is put together.
        EXPECT_EQ (rest->get_header_value ("x-sha256"), whole->get_header_value ("x-sha256"));
        EXPECT_EQ (rest->get_header_value ("x-signature"), signature);
    }

    EXPECT_EQ (http.Get ("/v1/download/bolvar-hall/linux")->status, 401);
    // nginx answers 404 to an outside request for a location marked internal, so archives are
    // reached only by way of an instance.
    EXPECT_EQ (http.Get ("/internal/archives/")->status, 404);

    // The instances take no TCP connection, so no local process can pose as
    // nginx; and an X-Real-IP sent to nginx is replaced by the address nginx
    // sees, so a client cannot spread its failures over made-up addresses
    // (this comes last: it uses up the failures of this test's address).
    for (int i = 0; i < instances; ++i)
        EXPECT_FALSE (RawConnection (8801 + i).isOpen()) << "instance " << i << " listens on TCP";

    for (int i = 0; i < 20; ++i)
        http.Post ("/v1/auth/login", { { "X-Real-IP", "198.51.100." + std::to_string (i) } },
                   json ({ { "email", "guess" + std::to_string (i) + "@example.com" }, { "password", "wrong" } }).dump(), "application/json");

    // Account and password are right and the claimed address is new, so a 429 can come only from
    // the failures counted for the real address.
    auto refused = http.Post ("/v1/auth/login", { { "X-Real-IP", "198.51.100.99" } },
                              json ({ { "email", "buyer@example.com" }, { "password", password } }).dump(), "application/json");
    ASSERT_TRUE (refused);
    EXPECT_EQ (refused->status, 429);
}
