/*
 * Drives the server with a real PostgreSQL database behind it, through HTTP requests, admin
 * commands and whole program starts; a test is skipped when the database server cannot be run.
 * Several tests act on one instance and read the answer from the other, so a pass means the state
 * went through the database and not through one instance's memory. The later tests start servers
 * or processes one after another on the same database, to check start, copy, refusal and upgrade.
 * Where such a test alters the tables by hand, a server has first been started and stopped on that
 * database, because the server is what creates them.
 */
#include "CatalogChanges.h"
#include "Catalog.h"
#include "Crypto.h"
#include "Races.h"
#include "Signing.h"
#include "TestPostgres.h"
#include "TestProcess.h"

#include <SQLiteCpp/Database.h>
#include <libpq-fe.h>

#include <signal.h>

#include <atomic>
#include <thread>

using namespace kestrune;
using namespace kestrune::test;

// The server on a PostgreSQL database shared by two instances in this
// process, each with its own data folder, both with one archive folder.

namespace
{
    // Must pass the server's own rule for new passwords, since it is also sent to
    // /v1/auth/password. Tests that need a second valid password append " anew" to it.
    const std::string password = "a long enough passphrase";

    // Member order matters: members are destroyed in reverse, so both servers go before the
    // archive folder and the PostgreSQL they still use. When PostgreSQL does not run, a and b stay
    // null.
    struct Pair
    {
        TestPostgres postgres;
        TempDir shared;
        std::string url;
        std::unique_ptr<TestServer> a, b;

        // Leaves the object half built instead of failing when PostgreSQL is missing, because a
        // constructor cannot skip a test. REQUIRE_POSTGRES must therefore follow before a or b is
        // dereferenced.
        explicit Pair (HashCost cost = HashCost::minimum())
        {
            if (! postgres.running())
                return;

            url = postgres.createDatabase();
            // Just this first instance is asked to seed the demo; the second one gets false, and
            // finds the demo's rows in the database and its archives in the common folder.
            a = std::make_unique<TestServer> (true, std::filesystem::path(), cost, url, shared.path / "archives");
            b = std::make_unique<TestServer> (false, std::filesystem::path(), cost, url, shared.path / "archives");
        }

        /** The codes mailed to an address by either instance. */
        std::vector<std::string> codesFor (const std::string& email)
        {
            // Both mailboxes are gathered because either instance may have sent the mail. The size
            // of the result then tells how many codes went out in total, which is what the
            // once-a-minute rule is checked by.
            std::vector<std::string> codes;

            for (auto* s : { a.get(), b.get() })
                for (auto& m : s->newMails())
                    if (m.to == email)
                        codes.push_back (m.code);

            return codes;
        }
    };

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body; inside a helper it would leave the helper and the test would go on with null
// servers.
#define REQUIRE_POSTGRES(pair) \
    if (! (pair).postgres.running()) GTEST_SKIP() << (pair).postgres.problem()
}

// Walks one person through code, password, download, sign-out and lock-out, changing instance
// between the steps. Each step uses what the step before returned, hence the ASSERTs on the code
// and the two tokens.
TEST (ServerPostgres, EveryFlowHoldsAcrossTwoInstances)
{
    Pair p;
    REQUIRE_POSTGRES (p);
    auto& a = *p.a;
    auto& b = *p.b;
    const std::string email = "comprador@example.com";

    // A code asked of one instance, checked by the other; once a minute, whichever is asked.
    EXPECT_EQ (a.post ("/v1/auth/start", { { "email", email } })->status, 204);
    // The refused repeat answers 204 like the first request; that nothing was sent shows in the
    // number of codes below.
    EXPECT_EQ (b.post ("/v1/auth/start", { { "email", email } })->status, 204);
    auto codes = p.codesFor (email);
    ASSERT_EQ (codes.size(), 1u);
    auto reset = bodyOf (b.post ("/v1/auth/verify", { { "email", email }, { "code", codes[0] } })).value ("reset_token", "");
    ASSERT_FALSE (reset.empty());
    auto token = bodyOf (a.post ("/v1/auth/password", { { "reset_token", reset }, { "password", password } })).value ("token", "");
    ASSERT_FALSE (token.empty());
    // A reset token works once: a has just used it up, so b must turn down the same token.
    EXPECT_EQ (errorOf (b.post ("/v1/auth/password", { { "reset_token", reset }, { "password", password } })), "invalid_token");

    // The demo seeded by the first instance, its archives served by the second.
    auto plugins = bodyOf (b.get ("/v1/plugins", token))["plugins"];
    EXPECT_EQ (plugins.size(), 9u);
    auto download = b.get ("/v1/download/bolvar-hall/linux", token);
    ASSERT_TRUE (download && download->status == 200);
    EXPECT_EQ (sha256Hex (download->body), download->get_header_value ("x-sha256"));
    EXPECT_EQ (b.get ("/v1/manual/bolvar", token)->status, 200);

    // A password change on one ends the other sessions on both; a sign-out on one is seen by the other.
    auto second = b.signIn (email, password);
    // The change is made with token, so token itself stays signed in while second, opened on b, is
    // ended.
    ASSERT_EQ (a.post ("/v1/account/password", { { "current", password }, { "password", password + " anew" } }, token)->status, 204);
    EXPECT_EQ (b.get ("/v1/account", second)->status, 401);
    EXPECT_EQ (b.get ("/v1/account", token)->status, 200);
    EXPECT_EQ (b.post ("/v1/auth/logout", nullptr, token)->status, 204);
    EXPECT_EQ (a.get ("/v1/account", token)->status, 401);

    // The failure limit counts the attempts made on both.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ ((i % 2 ? a : b).post ("/v1/auth/login", { { "email", email }, { "password", "wrong " + std::to_string (i) } })->status, 401);

    // The loop sent tries 0, 2 and 4 to b and tries 1 and 3 to a, so neither instance saw five
    // failures itself. The sixth try carries the right password and is still refused, which needs
    // the count of both.
    EXPECT_EQ (errorOf (a.post ("/v1/auth/login", { { "email", email }, { "password", password + " anew" } })), "too_many_attempts");
}

TEST (ServerPostgres, CatalogChangesReachTheNextRequestOfTheOtherInstance)
{
    Pair p;
    REQUIRE_POSTGRES (p);
    catalogChangesReachTheNextRequest (*p.a, *p.b);
}

// Many clients ask both instances for lists at the same time, with live, ended and unknown
// sessions mixed. An answer meant for a neighbouring request would show as a wrong status or as
// another account's plugin.
TEST (ServerPostgres, PluginListsAskedAtOnceEachAnswerTheirOwnSession)
{
    Pair p;
    REQUIRE_POSTGRES (p);
    auto& catalog = pluginCatalog();

    // Accounts owning one plugin each; every third session signed out again.
    struct Session { std::string token; std::string owned; bool valid; };
    std::vector<Session> sessions;

    for (int i = 0; i < 12; ++i)
    {
        auto email = "batch" + std::to_string (i) + "@example.com";
        p.a->addAccount (email, password);
        // The modulo wraps round when the catalog has fewer plugins than there are accounts, so
        // two accounts may own the same one.
        auto& plugin = catalog[(std::size_t) i % catalog.size()].id;
        ASSERT_EQ (p.a->store().addLicence (email, plugin, "purchase", p.a->now()), "");
        auto token = p.a->signIn (email, password);
        // Accounts 0, 3, 6 and 9 are signed out, which leaves eight live sessions; with the
        // unknown token added below there are thirteen entries.
        bool valid = i % 3 != 0;

        // Signed in on a and signed out on b, so a can know of the end just from the database.
        if (! valid)
            ASSERT_EQ (p.b->post ("/v1/auth/logout", nullptr, token)->status, 204);

        sessions.push_back ({ token, plugin, valid });
    }

    sessions.push_back ({ std::string (64, 'a'), "", false });   // well formed, never handed out

    // The threads share these two counters and otherwise read sessions without a lock, so sessions
    // must not change until they have been joined.
    std::atomic<int> wrong { 0 }, answered { 0 };
    std::vector<std::thread> clients;

    for (int c = 0; c < 8; ++c)
        clients.emplace_back ([&, c]
        {
            // One client per thread, odd threads on a and even ones on b.
            httplib::Client client ("127.0.0.1", (c % 2 ? p.a : p.b)->port());

            for (int n = 0; n < 150; ++n)
            {
                // The factor 7 spreads the starting points over the thirteen sessions: threads 0
                // to 7 begin at 0, 7, 1, 8, 2, 9, 3 and 10. Threads in step therefore ask for
                // different sessions, and 150 requests take each thread round the whole list.
                auto& s = sessions[(std::size_t) (c * 7 + n) % sessions.size()];
                auto r = client.Get ("/v1/plugins", { { "Authorization", "Bearer " + s.token } });

                // A missing reply counts as wrong too. The continue keeps it out of answered, so
                // the two totals checked at the end also show that no thread stopped early.
                if (! r || r->status != (s.valid ? 200 : 401))
                {
                    ++wrong;
                    continue;
                }

                if (s.valid)
                {
                    auto plugins = json::parse (r->body)["plugins"];

                    // The account owns exactly one plugin, so one entry with its own id is the
                    // sole right answer; a longer list or another id means sessions were mixed up.
                    if (plugins.size() != 1 || plugins[0]["id"] != s.owned || plugins[0]["state"] != "owned")
                        ++wrong;
                }

                ++answered;
            }
        });

    for (auto& t : clients)
        t.join();

    EXPECT_EQ (wrong.load(), 0);
    EXPECT_EQ (answered.load(), 8 * 150);

    // A sign-out on one instance holds for the very next list on the other.
    auto& kept = sessions[1];
    // This 200 makes b check the session shortly before a ends it. Were b to go on using that
    // result, the last request would still get 200.
    ASSERT_EQ (p.b->get ("/v1/plugins", kept.token)->status, 200);
    ASSERT_EQ (p.a->post ("/v1/auth/logout", nullptr, kept.token)->status, 204);
    EXPECT_EQ (p.b->get ("/v1/plugins", kept.token)->status, 401);
}

TEST (ServerPostgres, RacesHoldAcrossTwoInstances)
{
    // The other tests here keep the default minimum cost. A dearer hash makes each password check
    // last longer, so requests sent together overlap for more of their time.
    Pair p (HashCost::interactive());
    REQUIRE_POSTGRES (p);
    RaceTarget t;
    t.port = p.a->port();
    t.otherPort = p.b->port();
    // Accounts are added through a alone; requests to b find them in the database.
    t.addAccount = [&] (const std::string& email, const std::string& pw) { p.a->addAccount (email, pw); };
    t.codesFor = [&] (const std::string& email) { return p.codesFor (email); };
    // Each instance has its own test clock, so both move by the same 16 minutes. With one left
    // behind, the two would judge the age of shared rows differently.
    t.nextRound = [&] { p.a->advance (16 * minuteMs); p.b->advance (16 * minuteMs); };

    signInRacingAPasswordChange (t, 16);
    twoPasswordChangesAtOnce (t, 8);
    concurrentFailuresStayWithinTheLimit (t);
    concurrentCodeRequestsSendOneMail (t);
}

// Takes the database away from under a running instance, then gives it back. New connections are
// barred before the open ones are ended; the other order would let the instance reconnect in
// between. The commands go through the postgres database because a connection to the target would
// be among those ended.
TEST (ServerPostgres, WhileTheDatabaseIsAwayEveryRequestIsAskedToComeBackSoon)
{
    Pair p;
    REQUIRE_POSTGRES (p);
    auto& a = *p.a;
    a.addAccount ("ana@example.com", password);
    auto token = a.signIn ("ana@example.com", password);
    auto named = p.url.find ("@/") + 2;
    auto database = p.url.substr (named, p.url.find ('?') - named);

    // The database refuses connections and drops those the instance holds, as
    // in a restart: an answer that says so and when to ask again, never a
    // refused session (which would sign the person out) nor a bare 500.
    ASSERT_EQ (p.postgres.run ("postgres", "ALTER DATABASE " + database + " ALLOW_CONNECTIONS false; "
                               "SELECT pg_terminate_backend (pid) FROM pg_stat_activity WHERE datname = '" + database + "'"), "");

    struct Case { std::string method, path; json body; };
    const std::vector<Case> cases {
        { "GET",  "/v1/plugins", nullptr },
        { "GET",  "/v1/account", nullptr },
        { "GET",  "/v1/download/bolvar-hall/linux", nullptr },
        { "GET",  "/v1/manual/bolvar", nullptr },
        { "POST", "/v1/auth/login", { { "email", "ana@example.com" }, { "password", password } } },
        { "POST", "/v1/auth/start", { { "email", "ana@example.com" } } },
        { "POST", "/v1/account/password", { { "current", password }, { "password", password + " anew" } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.method + " " + c.path);
        // The session token goes along with the POSTs too, also with those to /v1/auth, so one
        // call serves the whole table.
        auto r = c.method == "GET" ? a.get (c.path, token) : a.post (c.path, c.body, token);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 503);
        EXPECT_EQ (errorOf (r), "unavailable");
        EXPECT_EQ (r->get_header_value ("Retry-After"), "5");
    }

    EXPECT_EQ (a.get ("/v1/showcase")->status, 200) << "the showcase needs no database";

    // Plugin lists asked at once share their session checks: every one of
    // them hears the same, none a refused session.
    std::atomic<int> listsAway { 0 };
    std::vector<std::thread> lists;

    for (int i = 0; i < 8; ++i)
        lists.emplace_back ([&]
        {
            httplib::Client c ("127.0.0.1", a.port());

            // A missing or different answer is simply not counted, so anything but a full set of 8
            // * 5 matching replies fails the check after the join.
            for (int n = 0; n < 5; ++n)
                if (auto r = c.Get ("/v1/plugins", { { "Authorization", "Bearer " + token } });
                    r && r->status == 503 && errorOf (r) == "unavailable" && r->get_header_value ("Retry-After") == "5")
                    ++listsAway;
        });

    for (auto& t : lists)
        t.join();

    EXPECT_EQ (listsAway.load(), 8 * 5);

    // Back again: the same session, with nothing lost.
    ASSERT_EQ (p.postgres.run ("postgres", "ALTER DATABASE " + database + " ALLOW_CONNECTIONS true"), "");
    // The token from before the outage is used again: the 503 answers must not have ended the
    // session.
    EXPECT_EQ (a.get ("/v1/account", token)->status, 200);
    EXPECT_EQ (a.get ("/v1/plugins", token)->status, 200);
    EXPECT_EQ (a.post ("/v1/auth/login", { { "email", "ana@example.com" }, { "password", password } })->status, 200);

    // A restart that drops every connection the instance keeps (several, after
    // requests at once): the requests after it are answered at once.
    std::vector<std::thread> together;

    // Requests at the same moment need connections at the same moment, which leaves the instance
    // with more than one to lose. Their answers do not matter here.
    for (int i = 0; i < 8; ++i)
        together.emplace_back ([&] { httplib::Client c ("127.0.0.1", a.port()); c.Get ("/v1/account", { { "Authorization", "Bearer " + token } }); });

    for (auto& t : together)
        t.join();

    // Connections stay allowed this time, so the instance can open new ones at once.
    ASSERT_EQ (p.postgres.run ("postgres", "SELECT pg_terminate_backend (pid) FROM pg_stat_activity WHERE datname = '" + database + "'"), "");

    // Sixteen requests, one after another, none of which may fail: a dead connection has to be
    // noticed and replaced within the request that meets it, however many dead ones are still
    // kept.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (a.get ("/v1/plugins", token)->status, 200) << i;
        EXPECT_EQ (a.get ("/v1/account", token)->status, 200) << i;
    }
}

// The first process creates the tables and ends; a plain libpq connection then locks the outbox
// while a second process starts. If that start waited for the lock, its listening line would not
// come, since the lock is not released until after the checks.
TEST (ServerPostgres, AnInstanceStartsWhileAnotherHoldsTheOutbox)
{
    TestPostgres postgres;

    if (! postgres.running())
        GTEST_SKIP() << postgres.problem();

    auto url = postgres.createDatabase();
    TempDir dir;
    // Each process has its own data folder but the same database. Port 0 lets the system pick a
    // free port, which is read back from the listening line.
    auto argsFor = [&] (const std::string& name)
    {
        return std::vector<std::string> { "--data", (dir.path / name).string(), "--port", "0", "--no-demo", "--database", url };
    };

    {
        // Needed for its side effect as well: without a first start there would be no outbox table
        // to lock.
        Process first (argsFor ("first"));
        ASSERT_GT (portOf (first.firstLine (60000)), 0) << first.errText;
        EXPECT_EQ (first.stop(), 0);
    }

    // Another instance's transaction holds the outbox (contention at its
    // worst): the mails this one held are given back later, its start and
    // its answers do not wait for them.
    auto* holder = PQconnectdb (url.c_str());
    ASSERT_EQ (PQstatus (holder), CONNECTION_OK);
    // The lock lasts until the transaction ends. EXCLUSIVE mode still admits plain reads but
    // blocks inserts, updates and deletes. PQexec returns the result of the last command, so the
    // status checked is that of LOCK TABLE.
    auto* locked = PQexec (holder, "BEGIN; LOCK TABLE outbox IN EXCLUSIVE MODE");
    EXPECT_EQ (PQresultStatus (locked), PGRES_COMMAND_OK) << PQerrorMessage (holder);
    PQclear (locked);

    Process second (argsFor ("second"));
    auto port = portOf (second.firstLine (15000));
    // EXPECT and not ASSERT, here and above: an early return would skip the COMMIT and PQfinish,
    // and second would be torn down with the outbox still locked.
    EXPECT_GT (port, 0) << "the start waited for the outbox: " << second.errText;

    if (port > 0)
    {
        httplib::Client client ("127.0.0.1", port);
        auto r = client.Get ("/v1/showcase");
        EXPECT_TRUE (r && r->status == 200);
    }

    // The lock is released before second is told to stop, so its shutdown can write to the outbox.
    // PQexec hands over a result that the caller must clear, even when nobody reads it.
    PQclear (PQexec (holder, "COMMIT"));
    PQfinish (holder);
    EXPECT_EQ (second.stop(), 0) << second.errText;
}

// Fills an embedded database, copies it to PostgreSQL with the admin command, and checks that a
// session, a licence, a pending mail code and a signed archive from before still work on a server
// started afterwards.
TEST (ServerPostgres, CopyToMovesAnEmbeddedDatabaseWithItsArchivesAndKey)
{
    TestPostgres postgres;

    if (! postgres.running())
        GTEST_SKIP() << postgres.problem();

    TempDir dir;
    auto data = dir.path / "data";
    auto archives = dir.path / "shared-archives";
    std::string token, code;

    {
        // Without a URL the server keeps its database in the data folder. The block ends it before
        // the copy starts; the token and the code outlive it for the checks below.
        TestServer before (true, data);
        before.addAccount ("ana@example.com", password);
        ASSERT_EQ (before.store().addLicence ("ana@example.com", "kestrune-lane", "purchase", before.now()), "");
        token = before.signIn ("ana@example.com", password);
        before.post ("/v1/auth/start", { { "email", "comprador@example.com" } });
        code = before.codeFor ("comprador@example.com");
        ASSERT_FALSE (code.empty());
    }

    auto url = postgres.createDatabase();
    auto copy = Process ({ "admin", "--data", data.string(), "copy-to", url, "--to-archives", archives.string() });
    ASSERT_EQ (copy.wait(), 0) << copy.errText;

    // Into a database that holds accounts already: refused.
    auto again = Process ({ "admin", "--data", data.string(), "copy-to", url });
    EXPECT_EQ (again.wait(), 1);
    EXPECT_NE (again.errText.find ("not empty"), std::string::npos) << again.errText;

    TempDir other;
    // The new data folder is empty, so whatever this server knows of ana came from the copied
    // database and archive folder.
    TestServer after (false, other.path / "data", HashCost::minimum(), url, archives);
    auto plugins = bodyOf (after.get ("/v1/plugins", token))["plugins"];
    ASSERT_EQ (plugins.size(), 1u);
    auto download = after.get ("/v1/download/kestrune-lane/linux", token);
    ASSERT_TRUE (download && download->status == 200);
    EXPECT_EQ (sha256Hex (download->body), download->get_header_value ("x-sha256"));

    // The publisher's signature came along with its build: the demo key's, over the same archive.
    SigningKey demoKey;
    // The key is read from the old data folder, where the demo's builds were signed.
    ASSERT_TRUE (findDemoSigningKey (data.string(), demoKey));
    EXPECT_EQ (plugins[0]["signature"], download->get_header_value ("x-signature"));
    // The hash in the statement is computed from the bytes received, so a copied signature that
    // did not fit the copied archive would fail here.
    EXPECT_TRUE (verifyStatement (demoKey.publicHex, archiveStatement ("kestrune-lane", download->get_header_value ("x-version"), "linux",
                                                                       sha256Hex (download->body)), download->get_header_value ("x-signature")));
    EXPECT_EQ (after.post ("/v1/auth/verify", { { "email", "comprador@example.com" }, { "code", code } })->status, 200);

    // New rows continue after the copied ones.
    after.addAccount ("bea@example.com", password);
    // If the copied rows took ids that the new database's counters did not know of, adding this
    // account would collide with one of them.
    EXPECT_FALSE (after.signIn ("bea@example.com", password).empty());

    // The admin commands work on the shared database too.
    auto admin = Process ({ "admin", "--data", (other.path / "admin").string(), "--database", url, "--archives", archives.string(),
                            "courtesy", "bea@example.com", "quillon-stack" });
    ASSERT_EQ (admin.wait(), 0) << admin.errText;
    // One plugin, the courtesy licence just given by a separate process with a data folder of its
    // own; what links it to this server is the database.
    EXPECT_EQ (bodyOf (after.get ("/v1/plugins", after.signIn ("bea@example.com", password)))["plugins"].size(), 1u);
}

// Raises the stored schema version beyond what the program knows, in both kinds of database, and
// expects the server and the admin command alike to stop with a message.
TEST (ServerPostgres, ADatabaseNewerThanTheProgramIsRefusedOnBoth)
{
    TestPostgres postgres;

    if (! postgres.running())
        GTEST_SKIP() << postgres.problem();

    TempDir dir;
    auto url = postgres.createDatabase ("versions");

    {
        // Both servers live just long enough to create their databases; they are gone before the
        // version is changed by hand.
        TestServer first (false, dir.path / "pg", HashCost::minimum(), url);
        TestServer embedded (false, dir.path / "sqlite");
    }

    ASSERT_EQ (postgres.run ("versions", "UPDATE schema_version SET version = 99"), "");

    {
        // Opened without the create flag, so a wrong path throws instead of leaving a new, empty
        // database that would prove nothing.
        SQLite::Database db ((dir.path / "sqlite" / "accounts.sqlite").string(), SQLite::OPEN_READWRITE);
        db.exec ("PRAGMA user_version = 99");
    }

    for (auto& args : std::vector<std::vector<std::string>> {
             { "--data", (dir.path / "pg").string(), "--database", url, "--port", "0" },
             { "--data", (dir.path / "sqlite").string(), "--port", "0" },
             { "admin", "--data", (dir.path / "pg").string(), "--database", url, "create-account", "x@example.com" } })
    {
        Process p (args);
        EXPECT_EQ (p.wait(), 1) << args[1];
        EXPECT_NE (p.errText.find ("newer than this program"), std::string::npos) << p.errText;
        // Nothing on standard output means no listening line: the refusal comes before the server
        // accepts requests.
        EXPECT_EQ (p.outText, "");
    }
}

// Ages a current database by hand, by removing what later versions added and lowering the stored
// version, then starts a server on it and checks that the old session still lists the builds.
TEST (ServerPostgres, ADatabaseOfAnEarlierVersionIsBroughtToTheCurrentOne)
{
    TestPostgres postgres;

    if (! postgres.running())
        GTEST_SKIP() << postgres.problem();

    // As version 3 left it (each build's signature, no catalog version), and
    // as version 2 did (neither).
    for (int version : { 2, 3 })
    {
        SCOPED_TRACE ("version " + std::to_string (version));
        TempDir dir;
        // A database for each round, earlier2 and earlier3; with a common one the second round
        // would begin on tables the first had already upgraded.
        auto name = "earlier" + std::to_string (version);
        auto url = postgres.createDatabase (name);
        std::string token, signature;

        {
            TestServer before (true, dir.path / "before", HashCost::minimum(), url, dir.path / "archives");
            before.addAccount ("ana@example.com", password);
            ASSERT_EQ (before.store().addLicence ("ana@example.com", "bolvar-hall", "purchase", before.now()), "");
            token = before.signIn ("ana@example.com", password);
            signature = before.get ("/v1/download/bolvar-hall/linux", token)->get_header_value ("x-signature");
            ASSERT_EQ (signature.size(), 128u) << "the demo's builds are signed";
        }

        ASSERT_EQ (postgres.run (name, "DROP TABLE catalog_version; UPDATE schema_version SET version = " + std::to_string (version)
                                       + (version < 3 ? "; ALTER TABLE builds DROP COLUMN signature" : "")), "");

        TestServer after (false, dir.path / "after", HashCost::minimum(), url, dir.path / "archives");
        // For version 2 the signature column was dropped, so its values are lost and an empty
        // signature is expected. For version 3 the column stayed, and the signature read before
        // the change must come back unchanged.
        anUpgradedDatabaseListsItsBuilds (after, token, version < 3 ? "" : signature);
    }
}
