/*
 * Checks how the server holds up against bad input, restarts, older data folders and many clients
 * at once. Requests go through TestServer, and the tests then look behind it by opening
 * accounts.sqlite themselves, reading the raw files or asking for their modes. Where a test edits
 * the database or the modes by hand, an inner scope ends the first server beforehand, and a new
 * one is started on the same folder so that its start-up has to deal with what it finds. Tests
 * that count on earlier data therefore depend on the order of these scopes.
 */
#include "CatalogChanges.h"
#include "TestServer.h"
#include "Crypto.h"
#include "Database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sys/stat.h>

using namespace kestrune;
using namespace kestrune::test;

namespace
{
    const std::string password = "a long enough passphrase";

    /** Every row of every table, as one text, to show that nothing changed. */
    std::string snapshot (const std::filesystem::path& data)
    {
        // Opened anew and read-only on each call, so it sees what the running server has committed
        // so far and cannot alter it.
        SQLite::Database db ((data / "accounts.sqlite").string(), SQLite::OPEN_READONLY);
        std::string out;

        // The comparison covers these tables by name. A table added to the schema has to be added
        // here before a change in it can be noticed.
        for (auto* table : { "accounts", "licences", "builds", "sessions", "codes", "reset_tokens" })
        {
            SQLite::Statement q (db, std::string ("SELECT * FROM ") + table + " ORDER BY 1");

            while (q.executeStep())
            {
                // The separators keep neighbouring values apart: without them "ab" and "c" would
                // read the same as "a" and "bc".
                for (int i = 0; i < q.getColumnCount(); ++i)
                    out += q.getColumn (i).getString() + "|";

                out += "\n";
            }
        }

        return out;
    }
}

TEST (ServerRobustness, MalformedBodiesAreRefusedWithAnErrorBody)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto token = s.signIn ("ana@example.com", password);

    struct Case { std::string body, type; };
    // Each body goes to each of the five paths, 45 requests in all. They range from no JSON at
    // all, through valid JSON that is not an object and fields of the wrong type, to an object cut
    // off before its closing brace. The text/plain case holds the right email and password, so on
    // the login path only the content type can be the reason for refusal. The last one nests 5000
    // arrays, which a parser that recurses without a limit could answer by running out of stack.
    const Case cases[] {
        { "", "application/json" },
        { "not json", "application/json" },
        { "[\"ana@example.com\"]", "application/json" },
        { "\"text\"", "application/json" },
        { "{\"email\": 5, \"password\": 5, \"code\": 5, \"reset_token\": 5, \"current\": 5}", "application/json" },
        { "{}", "application/json" },
        { "{\"email\":\"ana@example.com\",\"password\":\"x\"", "application/json" },
        { "{\"email\":\"ana@example.com\",\"password\":\"" + password + "\"}", "text/plain" },
        { std::string (5000, '[') + std::string (5000, ']'), "application/json" },
    };

    for (auto* path : { "/v1/auth/login", "/v1/auth/start", "/v1/auth/verify", "/v1/auth/password", "/v1/account/password" })
        for (auto& c : cases)
        {
            // The token is sent every time, so the path that needs a session cannot answer with a
            // missing sign-in instead of the error expected here.
            auto r = s.postRaw (path, c.body, c.type, token);
            // The result is empty when no response came at all, for example if the server went
            // down on the body before. Reading the status would then be invalid.
            ASSERT_TRUE (r) << path;
            EXPECT_EQ (r->status, 400) << path << " " << c.body.substr (0, 40);
            EXPECT_EQ (errorOf (r), "invalid_request") << path << " " << c.body.substr (0, 40);
        }
}

TEST (ServerRobustness, InjectionAndOversizedInputsChangeNothing)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    ASSERT_EQ (s.store().addLicence ("ana@example.com", "bolvar-hall", "purchase", s.now()), "");
    auto token = s.signIn ("ana@example.com", password);
    // Taken after the sign-in, because that adds a session row. From here to the comparison
    // nothing may succeed in writing to these tables.
    auto before = snapshot (s.data());

    const std::string injections[] {
        "' OR '1'='1", "ana@example.com' --", "ana@example.com'; DROP TABLE accounts; --",
        "\" OR \"\"=\"", "ana@example.com' AND 1=1", "%' OR email LIKE '%",
    };

    for (auto& text : injections)
    {
        // The text is tried as the email and then as the password of a real account. Both must
        // give the same ordinary error, so the text is treated as a value and the answer does not
        // tell whether the account exists.
        EXPECT_EQ (errorOf (s.post ("/v1/auth/login", { { "email", text }, { "password", text } })), "wrong_email_or_password") << text;
        EXPECT_EQ (errorOf (s.post ("/v1/auth/login", { { "email", "ana@example.com" }, { "password", text } })), "wrong_email_or_password") << text;
        EXPECT_EQ (errorOf (s.post ("/v1/auth/start", { { "email", text } })), "invalid_email") << text;
        EXPECT_EQ (errorOf (s.post ("/v1/auth/verify", { { "email", text }, { "code", text } })), "invalid_code") << text;
        EXPECT_EQ (errorOf (s.post ("/v1/auth/password", { { "reset_token", text }, { "password", text } })), "invalid_token") << text;
        // Encoded so that quotes, spaces and semicolons arrive as part of the plugin id and do not
        // break the request line.
        EXPECT_EQ (s.get ("/v1/download/" + httplib::detail::encode_query_param (text) + "/linux", token)->status, 404) << text;
        s.advance (16 * minuteMs);   // keep the attempt limits out of the way
    }

    // Two fields of 200 KiB make a body of more than 400 KiB, which is refused for its size. The
    // 4000-character values further down make a body of about 8 KB, which gets past that limit and
    // must be turned down by each route with its usual error.
    const std::string huge (200 * 1024, 'a');
    auto oversized = s.post ("/v1/auth/login", { { "email", huge }, { "password", huge } });
    EXPECT_EQ (oversized->status, 413);
    EXPECT_EQ (errorOf (oversized), "too_large");

    const std::string big (4000, 'a');
    EXPECT_EQ (errorOf (s.post ("/v1/auth/login", { { "email", big + "@example.com" }, { "password", big } })), "wrong_email_or_password");
    EXPECT_EQ (errorOf (s.post ("/v1/auth/start", { { "email", big + "@example.com" } })), "invalid_email");
    EXPECT_EQ (errorOf (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", big } })), "invalid_code");
    EXPECT_EQ (errorOf (s.post ("/v1/account/password", { { "current", big }, { "password", big } }, token)), "wrong_password");
    EXPECT_EQ (s.get ("/v1/download/" + big + "/linux", token)->status, 404);

    // A server may either answer such a long request line with an error or close the connection,
    // so an empty result is accepted too. A success is not.
    auto longPath = s.get ("/v1/plugins?" + std::string (20000, 'x'), token);
    EXPECT_TRUE (! longPath || longPath->status >= 400);

    // Must come before the sign-in below, which adds a session row of its own.
    EXPECT_EQ (snapshot (s.data()), before);
    EXPECT_EQ (s.get ("/v1/plugins", token)->status, 200);
    // The account still works with its old password after all the refused attempts.
    EXPECT_FALSE (s.signIn ("ana@example.com", password).empty());
}

TEST (ServerRobustness, SecretsAreStoredOnlyAsHashes)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto token = s.signIn ("ana@example.com", password);
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto code = s.codeFor ("ana@example.com");
    auto reset = bodyOf (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", code } }))["reset_token"].get<std::string>();
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });   // within the minute: no new code

    std::string everything;

    // Recent commits can still be in the write-ahead log and not yet in the main file, so both are
    // searched. A file that cannot be opened adds nothing to the text.
    for (auto* file : { "accounts.sqlite", "accounts.sqlite-wal" })
    {
        std::ifstream in (s.data() / file, std::ios::binary);
        everything += std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    }

    // With nothing read, the searches below for absent secrets would all pass without proving
    // anything.
    ASSERT_FALSE (everything.empty());

    for (auto& secret : { password, token, reset })
        EXPECT_EQ (everything.find (secret), std::string::npos);

    // Finding the hash also shows that the search looks at the right bytes, so the missing plain
    // token means something.
    EXPECT_NE (everything.find (sha256Hex (token)), std::string::npos) << "the session is kept by its hash";
    EXPECT_NE (everything.find ("$argon2id$"), std::string::npos);

    // A code is kept as an HMAC under the server's key: a copy of the
    // database alone does not let anyone try the million codes.
    s.advance (2 * minuteMs);
    // The first code has been used and the request within the minute sent none, so two minutes
    // later a new one is due.
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto live = s.codeFor ("ana@example.com");
    SQLite::Database db ((s.data() / "accounts.sqlite").string(), SQLite::OPEN_READONLY);
    // execAndGet takes the first row, so the check relies on the table holding the live code
    // there.
    auto stored = db.execAndGet ("SELECT code_hash FROM codes").getString();
    // The same text, address, newline and code, is hashed both ways: the plain SHA-256 must differ
    // from the stored value and the keyed one must match it. Anyone changing how the server builds
    // this text has to change both checks.
    EXPECT_NE (stored, sha256Hex ("ana@example.com\n" + live));

    std::ifstream keyFile (s.data() / "code-key", std::ios::binary);
    std::string key ((std::istreambuf_iterator<char> (keyFile)), std::istreambuf_iterator<char>());
    // The key is 32 raw bytes, not text, which is why the file is read in binary mode.
    ASSERT_EQ (key.size(), 32u);
    EXPECT_EQ (stored, hmacSha256Hex (key, "ana@example.com\n" + live));
}

TEST (ServerRobustness, TheDataFolderIsPrivateAndAnOlderOneIsMadeSo)
{
    TempDir dir;
    auto data = dir.path / "data";
    const std::string oldCode = "123456";

    // Gives only the permission bits, and -1 if the file is missing, so an absent file fails the
    // comparison with its expected mode.
    auto modeOf = [] (const std::filesystem::path& path)
    {
        struct stat info {};
        return ::stat (path.c_str(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    };

    // Has to run while a server is open on the folder: SQLite normally removes the -wal and -shm
    // files when the last connection closes. It runs once on a new folder and once on the loosened
    // one, where it also shows that a second start leaves 18 archives and not 36.
    auto checkPrivate = [&]
    {
        EXPECT_EQ (modeOf (data), 0700);
        EXPECT_EQ (modeOf (data / "builds"), 0700);

        for (auto* file : { "accounts.sqlite", "accounts.sqlite-wal", "accounts.sqlite-shm", "code-key" })
            EXPECT_EQ (modeOf (data / file), 0600) << file;

        // Counted because a loop over an empty folder would pass without checking a single mode.
        int archives = 0;

        for (auto& entry : std::filesystem::directory_iterator (data / "builds"))
        {
            EXPECT_EQ (modeOf (entry.path()), 0600) << entry.path();
            ++archives;
        }

        EXPECT_EQ (archives, 18) << "the nine plugins for Linux and for Windows";
    };

    {
        TestServer s (true, data);
        s.addAccount ("ana@example.com", password);
        checkPrivate();
    }

    // A folder as an older server left it: world-readable files and a code
    // kept as plain SHA-256, with no key file yet.
    {
        SQLite::Database db ((data / "accounts.sqlite").string(), SQLite::OPEN_READWRITE);
        // The planted code has attempts left and a life of ten minutes, so its row has the shape
        // of a usable code. What sets it apart is the unkeyed hash.
        SQLite::Statement q (db, "INSERT INTO codes (email, code_hash, sent_at, expires_at, attempts_left) VALUES (?, ?, ?, ?, 5)");
        q.bind (1, "ana@example.com");
        q.bind (2, sha256Hex ("ana@example.com\n" + oldCode));
        q.bind (3, (std::int64_t) 1790000000000);
        q.bind (4, (std::int64_t) 1790000000000 + 10 * minuteMs);
        q.exec();
        // Version 0 marks the file as older than the numbered versions, so the next start has to
        // upgrade it.
        db.exec ("PRAGMA user_version = 0");
    }

    // Without this file the next start has to make a new key, and checkPrivate expects to find it
    // with mode 0600.
    std::filesystem::remove (data / "code-key");
    ::chmod (data.c_str(), 0755);
    ::chmod ((data / "builds").c_str(), 0755);

    // The log files may already be gone, since the last connection has closed. chmod then just
    // fails, and its result is not looked at.
    for (auto* file : { "accounts.sqlite", "accounts.sqlite-wal", "accounts.sqlite-shm" })
        ::chmod ((data / file).c_str(), 0644);

    TestServer s (true, data);
    checkPrivate();

    // The old code no longer verifies; a new one does.
    EXPECT_EQ (errorOf (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", oldCode } })), "invalid_code");
    // The clock has not been moved, so the planted row must not hold back the new mail either.
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto code = s.codeFor ("ana@example.com");
    EXPECT_EQ (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", code } })->status, 200);
}

TEST (ServerRobustness, ADatabaseOfEachEarlierVersionIsBroughtToTheCurrentOne)
{
    // A file as each earlier version left it: recorded at that version,
    // without what the later versions added (1 and 2: the builds' signatures;
    // 1, 2 and 3: the catalog version; 1: the outbox).
    for (int version : { 1, 2, 3 })
    {
        SCOPED_TRACE ("version " + std::to_string (version));
        TempDir dir;
        auto data = dir.path / "data";
        std::string token, signature;

        {
            TestServer before (true, data);
            before.addAccount ("ana@example.com", password);
            ASSERT_EQ (before.store().addLicence ("ana@example.com", "bolvar-hall", "purchase", before.now()), "");
            token = before.signIn ("ana@example.com", password);
            // Kept for comparison after the upgrade. 128 hex digits are the 64 bytes of a
            // signature.
            signature = before.get ("/v1/download/bolvar-hall/linux", token)->get_header_value ("x-signature");
            ASSERT_EQ (signature.size(), 128u) << "the demo's builds are signed";
        }

        {
            SQLite::Database db ((data / "accounts.sqlite").string(), SQLite::OPEN_READWRITE);
            // Dropped for each version in the loop, since all of them are older than this table.
            // The two conditions below then take away more the older the version is: version 1
            // loses all three additions, version 2 two of them and version 3 just this one.
            db.exec ("DROP TABLE catalog_version");

            if (version < 3)
                db.exec ("ALTER TABLE builds DROP COLUMN signature");

            if (version < 2)
                db.exec ("DROP TABLE outbox");

            db.exec ("PRAGMA user_version = " + std::to_string (version));
        }

        TestServer after (true, data);
        // Dropping the column has destroyed the stored signatures, so versions 1 and 2 must come
        // back with an empty one, while version 3 keeps the value noted above. The token is from
        // before the upgrade, so the session has to survive it too.
        anUpgradedDatabaseListsItsBuilds (after, token, version < 3 ? "" : signature);

        SQLite::Database db ((data / "accounts.sqlite").string(), SQLite::OPEN_READONLY);
        // Compared with the program's own number, so a new schema version does not break this
        // line. The loop and the statements that take tables away still need a case for it.
        EXPECT_EQ (db.execAndGet ("PRAGMA user_version").getInt(), Database::schemaVersion());
        // The upgrade must also fill the new table with its one row; creating it empty is not
        // enough.
        EXPECT_EQ (db.execAndGet ("SELECT count(*) FROM catalog_version").getInt(), 1);
    }
}

TEST (ServerRobustness, RestartKeepsAccountsAndSessions)
{
    TempDir dir;
    auto data = dir.path / "data";
    std::string token;

    {
        TestServer first (true, data);
        first.addAccount ("ana@example.com", password);
        ASSERT_EQ (first.store().addLicence ("ana@example.com", "kestrune-lane", "purchase", first.now()), "");
        token = first.signIn ("ana@example.com", password);
        // Signs a second session out. The first token must still work after the restart, which
        // shows that signing out ends one session and not the whole account.
        ASSERT_EQ (first.post ("/v1/auth/logout", nullptr, first.signIn ("ana@example.com", password))->status, 204);
    }

    TestServer second (true, data);
    auto plugins = bodyOf (second.get ("/v1/plugins", token))["plugins"];
    ASSERT_EQ (plugins.size(), 1u);
    EXPECT_EQ (plugins[0]["id"], "kestrune-lane");
    EXPECT_EQ (second.get ("/v1/download/kestrune-lane/linux", token)->status, 200);
    EXPECT_FALSE (second.signIn ("ana@example.com", password).empty());

    // The demo is seeded once, into a new database only.
    auto rows = [&]
    {
        SQLite::Database db ((data / "accounts.sqlite").string(), SQLite::OPEN_READONLY);
        return db.execAndGet ("SELECT count(*) FROM accounts").getInt();
    };
    // The three demo buyers and the account added by this test. Seeding again at the second start
    // must not add to them.
    EXPECT_EQ (rows(), 4);
}

TEST (ServerRobustness, ManyClientsAtOnceWithoutAnError)
{
    TestServer s (true);
    s.addAccount ("ana@example.com", password);
    ASSERT_EQ (s.store().setSubscription ("ana@example.com", "active", s.now() + dayMs), "");
    auto token = s.signIn ("ana@example.com", password);
    // Fetched once before the threads start, as the reference for the archives they download.
    auto digest = s.get ("/v1/download/bolvar-clamp/linux", token)->get_header_value ("x-sha256");

    constexpr int clients = 32, rounds = 20;
    std::atomic<int> failures { 0 }, answered { 0 };
    std::mutex lock;
    std::string firstFailure;
    std::vector<std::thread> threads;

    for (int c = 0; c < clients; ++c)
        threads.emplace_back ([&, c]
        {
            // Each thread has its own client, so the requests really overlap and do not queue on
            // one connection.
            httplib::Client client ("127.0.0.1", s.port());
            client.set_read_timeout (30);
            httplib::Headers headers { { "Authorization", "Bearer " + token }, { "Accept-Language", c % 2 ? "pt" : "en" } };

            for (int i = 0; i < rounds; ++i)
            {
                // Counts the answer, notes the first failure and hands the result back, so that
                // the caller can go on to look at the body.
                auto check = [&] (const char* path, httplib::Result r, int status)
                {
                    ++answered;

                    if (! r || r->status != status)
                    {
                        ++failures;
                        // The counters are atomic; the lock is for the text, which several threads
                        // could otherwise write at the same moment.
                        std::lock_guard<std::mutex> guard (lock);

                        if (firstFailure.empty())
                            firstFailure = std::string (path) + ": " + (r ? std::to_string (r->status) + " " + r->body
                                                                          : httplib::to_string (r.error()));
                    }

                    return r;
                };

                check ("plugins", client.Get ("/v1/plugins", headers), 200);
                check ("account", client.Get ("/v1/account", headers), 200);
                check ("showcase", client.Get ("/v1/showcase", headers), 200);

                // A download with status 200 but other bytes also counts as a failure. It leaves
                // no text in firstFailure, so a failing count with an empty message can point
                // here.
                if (auto r = check ("download", client.Get ("/v1/download/bolvar-clamp/linux", headers), 200); r && sha256Hex (r->body) != digest)
                    ++failures;

                auto login = json ({ { "email", "ana@example.com" }, { "password", password } }).dump();

                // True for rounds 0, 5, 10 and 15, so each client signs in four times while the
                // other requests go on.
                if (i % 5 == 0)
                    check ("login", client.Post ("/v1/auth/login", login, "application/json"), 200);
            }
        });

    // All threads must have ended before the counters are compared and firstFailure is read
    // without the lock.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failures, 0) << firstFailure;
    // Shows that no request was skipped: 32 * 20 * 4 = 2560 reads plus 32 * 20 / 5 = 128 sign-ins
    // make 2688 answers. If clients or rounds change, rounds must stay a multiple of 5 for the
    // last term to hold.
    EXPECT_EQ (answered, clients * rounds * 4 + clients * rounds / 5);
}
