/*
 * Prepares the account server's storage and carries out the administration changes to accounts,
 * subscriptions and licences. The constructor only works out paths; open must succeed before
 * anything else, as it creates the folders, opens the database and loads the keys in an order
 * where later steps need earlier ones. The administration methods check their input, make the
 * change in one write transaction and turn exceptions into error texts. The failure counters and
 * accountByEmail take the caller's connection, so they run inside its transaction.
 */
#include "Store.h"
#include "Catalog.h"
#include "Text.h"

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune
{

namespace fs = std::filesystem;

namespace
{
    // Counts up across the process, so two stores never share a serial, even when one is made at
    // the address of another that is gone. The first store gets 1.
    std::atomic<std::uint64_t> storesMade { 0 };
}

Store::Store (StoreSettings s) : settings (std::move (s)), serial (++storesMade)
{
    auto data = fs::path (settings.dataDir);
    archives = settings.archivesDir.empty() ? (data / "builds").string() : settings.archivesDir;
}

// Stops at the first error and returns its text; the steps already done stay on disk, and running
// it again accepts folders that exist.
std::string Store::open (bool& created)
{
    std::error_code ec;
    auto data = fs::path (settings.dataDir);
    fs::create_directories (data, ec);

    if (ec)
        return "cannot create the data folder " + settings.dataDir + ": " + ec.message();

    fs::create_directories (archives, ec);

    if (ec)
        return "cannot create the archive folder " + archives + ": " + ec.message();

    // Everything in the data folder is the server's alone; SQLite gives its
    // -wal and -shm files the mode of the database file. A shared archive
    // folder keeps the mode its owner gave it (the web server may read it).
    ::chmod (settings.dataDir.c_str(), 0700);

    // Only the default folder inside the data folder is closed to others; one named in the
    // settings is left as it is.
    if (settings.archivesDir.empty())
        ::chmod (archives.c_str(), 0700);

    auto location = settings.database;

    if (location.empty())
    {
        location = (data / "accounts.sqlite").string();

        // Creating the file here, empty and with mode 0600, means SQLite finds it in place and
        // does not create it with wider rights. An existing database is opened and closed
        // unchanged, as there is no O_TRUNC.
        if (int fd = ::open (location.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0)
            ::close (fd);

        // Narrows files left by earlier runs as well. Those that do not exist yet make chmod fail,
        // which is ignored.
        for (auto* name : { "accounts.sqlite", "accounts.sqlite-wal", "accounts.sqlite-shm", "accounts.sqlite-writes" })
            ::chmod ((data / name).c_str(), 0600);
    }
    else if (! Database::isUrl (location))
    {
        return "--database takes a postgresql:// URL (the SQLite file lives in the data folder)";
    }

    database = Database::open (location);

    if (auto error = database->initialise (created); ! error.empty())
        return error;

    // Comes after initialise because, with a shared database, the key is read from its secrets
    // table.
    if (auto error = loadCodeKey(); ! error.empty())
        return error;

    // Derived rather than stored: instances with the same code key get the same outbox key, so one
    // can open a code that another has sealed.
    outboxKey = deriveKey (codeKey, "outbox");

    // The data folder's own name for this instance; its key file is only a
    // source of a stable random value here.
    std::string own;

    if (auto error = loadOrCreateKey ((data / "instance-id").string(), own); ! error.empty())
        return error;

    // Sixteen hexadecimal digits, or 64 bits, of the hash: the same after each restart as long as
    // the key file stays, and the file's own value is not shown.
    instance = sha256Hex (own).substr (0, 16);

    if (auto error = policy.load (settings.leakedPasswords); ! error.empty())
        return error;

    // Across a network a statement costs more than the rows it reads: the
    // plugin list's session checks of requests at the same time share one,
    // one statement at a time (which gathered the most requests per
    // statement, and answered the most, of one to eight at a time).
    if (database->dialect() == sql::Dialect::postgresql)
        sessionLookups = std::make_unique<BatchedLookup> ([this] (const std::vector<std::string>& hashes)
        {
            // Builds a PostgreSQL array literal: hashes ab and cd give "{ab,cd}". The comma is
            // added once the list is longer than its opening brace. The hashes go in unquoted, so
            // they must hold no commas, braces or quotes.
            std::string list = "{";

            for (auto& h : hashes)
                list += (list.size() > 1 ? "," : "") + h;

            return database->statement ([&] (Connection& db)
            {
                // A token without a session gives no row at all. An account with three licences
                // gives three rows, and the LEFT JOIN keeps one without licences as a single row
                // with NULL in plugin and kind. The CROSS JOIN puts the catalog version on each
                // row and relies on that table holding one row.
                return db.query ("SELECT s.token_hash, s.created_at, a.subscription, a.next_charge, a.ends, v.version, l.plugin, l.kind "
                                 "FROM sessions s JOIN accounts a ON a.id = s.account_id CROSS JOIN catalog_version v "
                                 "LEFT JOIN licences l ON l.account_id = s.account_id "
                                 "WHERE s.token_hash = ANY (?::text[])", { list + "}" });
            });
        }, 1);

    // The hash of a random password that is not kept, at the same cost as the accounts' own. It
    // also shows at the start whether hashing works with these settings: an empty result makes
    // open fail.
    decoyHash = hashPassword (randomHex (16), settings.hashCost);
    return decoyHash.empty() ? "cannot hash passwords" : "";
}

std::string Store::loadCodeKey()
{
    // Every instance must hold the same key. A key file given as a setting
    // (the same file on every machine) keeps it out of the database; without
    // one, the embedded database keeps it beside itself in the data folder,
    // and a shared database keeps it in its table of secrets.
    if (! settings.codeKeyFile.empty())
        return loadKey (settings.codeKeyFile, codeKey);

    if (database->dialect() == sql::Dialect::sqlite)
        return loadOrCreateKey ((fs::path (settings.dataDir) / "code-key").string(), codeKey);

    try
    {
        auto hex = database->write ([] (Connection& db)
        {
            // Several instances may start at once on an empty table. The first insert wins, the
            // others do nothing, and the SELECT gives each of them the stored value rather than
            // the one it has just made up.
            db.execute ("INSERT INTO secrets (name, value) VALUES ('code-key', ?) ON CONFLICT (name) DO NOTHING", { randomHex (32) });
            return db.query ("SELECT value FROM secrets WHERE name = 'code-key'").at (0).text (0);
        });

        codeKey = std::string (hex.size() / 2, '\0');

        // Each pair of digits becomes one byte: "4f" gives 79. A stored value of 62 digits makes
        // 31 bytes and is refused below; an exception from stoi ends in the catch.
        for (std::size_t i = 0; i < codeKey.size(); ++i)
            codeKey[i] = (char) std::stoi (hex.substr (i * 2, 2), nullptr, 16);

        return codeKey.size() == 32 ? "" : "the code key in the database is damaged";
    }
    catch (const std::exception& e)
    {
        return std::string ("cannot read the code key from the database: ") + e.what();
    }
}

Outcome databaseFailure (const std::exception& e)
{
    std::fprintf (stderr, "database error: %s\n", e.what());
    // An exception of another type gives a null pointer here and so a 500: only a DatabaseError
    // marked away or retry invites the client to try again.
    auto* failure = dynamic_cast<const DatabaseError*> (&e);
    return failure != nullptr && (failure->away || failure->retry) ? Outcome::fail (503, "unavailable")
                                                                   : Outcome::fail (500, "server_error");
}

// Counts what lies strictly inside the window: with a window of 60000 ms and the time at 100000, a
// failure at 40001 counts and one at 40000 does not.
int Store::countFailures (Connection& db, const std::string& kind, const std::string& key)
{
    return (int) db.query ("SELECT count(*) FROM failures WHERE kind = ? AND key = ? AND at > ?",
                           { kind, key, now() - settings.limits.failureWindowMs }).at (0).integer (0);
}

std::int64_t Store::addFailure (Connection& db, const std::string& kind, const std::string& key)
{
    // Clears expired failures of every kind and key, with the same boundary as countFailures, so
    // no row that still counts is lost. The id returned afterwards lets the caller refer to this
    // one failure.
    db.execute ("DELETE FROM failures WHERE at <= ?", { now() - settings.limits.failureWindowMs });
    return db.query ("INSERT INTO failures (kind, key, at) VALUES (?, ?, ?) RETURNING id", { kind, key, now() }).at (0).integer (0);
}

// Compares the text as given, so the address must already have gone through normaliseEmail, as
// both callers below see to.
std::optional<std::int64_t> Store::accountByEmail (Connection& db, const std::string& email)
{
    auto rows = db.query ("SELECT id FROM accounts WHERE email = ?", { email });

    if (rows.empty())
        return std::nullopt;

    return rows[0].integer (0);
}

std::string Store::createAccount (const std::string& rawEmail, const std::optional<std::string>& password)
{
    auto email = normaliseEmail (rawEmail);

    if (! isValidEmail (email))
        return "not a valid e-mail address: " + rawEmail;

    // Hashing is slow by design, so it is done before the transaction; inside, it would hold
    // SQLite's single write lock all that time. Without a password the hash stays empty and
    // password_changed_at becomes NULL.
    std::string hash;

    if (password.has_value())
    {
        if (auto problem = policy.check (*password); ! problem.empty())
            return "password refused (" + problem + "): at least 12 characters, not from the breached-password list";

        hash = hashPassword (*password, settings.hashCost);

        if (hash.empty())
            return "cannot hash the password";
    }

    try
    {
        return database->write ([&] (Connection& db) -> std::string
        {
            // Looked up in the same transaction as the insert, so that a duplicate gets a clear
            // message instead of a database error.
            if (accountByEmail (db, email).has_value())
                return "an account for " + email + " exists already";

            db.execute ("INSERT INTO accounts (email, password_hash, password_changed_at, created_at) VALUES (?, ?, ?, ?)",
                        { email, hash, hash.empty() ? sql::Value (nullptr) : sql::Value (now()), now() });
            return {};
        });
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

std::string Store::setSubscription (const std::string& rawEmail, const std::string& state, std::int64_t time)
{
    if (state != "active" && state != "ending" && state != "none")
        return "subscription state must be active, ending or none";

    try
    {
        auto changed = database->write ([&] (Connection& db)
        {
            // Both dates are written each time, so the one from the previous state is cleared:
            // going from active to ending empties next_charge and fills ends. For none, both
            // become NULL and the time given is ignored.
            return db.execute ("UPDATE accounts SET subscription = ?, next_charge = ?, ends = ? WHERE email = ?",
                               { state,
                                 state == "active" ? sql::Value (time) : sql::Value (nullptr),
                                 state == "ending" ? sql::Value (time) : sql::Value (nullptr),
                                 normaliseEmail (rawEmail) });
        });

        // The address is not checked for its form; a wrong one matches no row and is reported
        // here.
        return changed == 0 ? "no account for " + rawEmail : "";
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

std::string Store::addLicence (const std::string& rawEmail, const std::string& plugin, const std::string& kind, std::int64_t at)
{
    // Checked against the catalog before the database is touched, so a mistyped id does not become
    // a licence.
    if (findPlugin (plugin) == nullptr)
        return "unknown plugin id: " + plugin;

    try
    {
        return database->write ([&] (Connection& db) -> std::string
        {
            auto account = accountByEmail (db, normaliseEmail (rawEmail));

            if (! account.has_value())
                return "no account for " + rawEmail;

            // Adding the same licence again only moves its time; another kind for the same plugin
            // gets a row of its own.
            db.execute ("INSERT INTO licences (account_id, plugin, kind, at) VALUES (?, ?, ?, ?) "
                        "ON CONFLICT (account_id, plugin, kind) DO UPDATE SET at = excluded.at",
                        { *account, plugin, kind, at });
            return {};
        });
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

} // namespace kestrune
