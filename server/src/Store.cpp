#include "Store.h"
#include "Catalog.h"
#include "Text.h"

#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune
{

Store::Store (StoreSettings s)
    : settings (std::move (s)),
      pool ((std::filesystem::path (settings.dataDir) / "accounts.sqlite").string())
{
}

std::string Store::open (bool& created)
{
    std::error_code ec;
    auto data = std::filesystem::path (settings.dataDir);
    std::filesystem::create_directories (data / "builds", ec);

    if (ec)
        return "cannot create the data folder " + settings.dataDir + ": " + ec.message();

    // Everything in the data folder is the server's alone; SQLite gives its
    // -wal and -shm files the mode of the database file.
    ::chmod (settings.dataDir.c_str(), 0700);
    ::chmod ((data / "builds").c_str(), 0700);

    if (int fd = ::open ((data / "accounts.sqlite").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0)
        ::close (fd);

    for (auto* name : { "accounts.sqlite", "accounts.sqlite-wal", "accounts.sqlite-shm" })
        ::chmod ((data / name).c_str(), 0600);

    if (auto error = loadOrCreateKey ((data / "code-key").string(), codeKey); ! error.empty())
        return error;

    if (auto error = policy.load (settings.leakedPasswords); ! error.empty())
        return error;

    if (auto error = pool.initialise (created); ! error.empty())
        return error;

    decoyHash = hashPassword (randomHex (16), settings.hashCost);
    return decoyHash.empty() ? "cannot hash passwords" : "";
}

int Store::countFailures (SQLite::Database& db, const std::string& kind, const std::string& key)
{
    SQLite::Statement q (db, "SELECT count(*) FROM failures WHERE kind = ? AND key = ? AND at > ?");
    q.bind (1, kind);
    q.bind (2, key);
    q.bind (3, (std::int64_t) (now() - settings.limits.failureWindowMs));
    q.executeStep();
    return q.getColumn (0).getInt();
}

void Store::addFailure (SQLite::Database& db, const std::string& kind, const std::string& key)
{
    SQLite::Statement prune (db, "DELETE FROM failures WHERE at <= ?");
    prune.bind (1, (std::int64_t) (now() - settings.limits.failureWindowMs));
    prune.exec();

    SQLite::Statement q (db, "INSERT INTO failures (kind, key, at) VALUES (?, ?, ?)");
    q.bind (1, kind);
    q.bind (2, key);
    q.bind (3, (std::int64_t) now());
    q.exec();
}

std::optional<std::int64_t> Store::accountByEmail (SQLite::Database& db, const std::string& email)
{
    SQLite::Statement q (db, "SELECT id FROM accounts WHERE email = ?");
    q.bind (1, email);

    if (! q.executeStep())
        return std::nullopt;

    return q.getColumn (0).getInt64();
}

std::string Store::createAccount (const std::string& rawEmail, const std::optional<std::string>& password)
{
    auto email = normaliseEmail (rawEmail);

    if (! isValidEmail (email))
        return "not a valid e-mail address: " + rawEmail;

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
        auto db = pool.lease();
        WriteTransaction tx (*db);

        if (accountByEmail (*db, email).has_value())
            return "an account for " + email + " exists already";

        SQLite::Statement q (*db, "INSERT INTO accounts (email, password_hash, password_changed_at, created_at) VALUES (?, ?, ?, ?)");
        q.bind (1, email);
        q.bind (2, hash);

        if (hash.empty())
            q.bind (3);
        else
            q.bind (3, (std::int64_t) now());

        q.bind (4, (std::int64_t) now());
        q.exec();
        tx.commit();
        return {};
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
        auto db = pool.lease();
        SQLite::Statement q (*db, "UPDATE accounts SET subscription = ?, next_charge = ?, ends = ? WHERE email = ?");
        q.bind (1, state);

        if (state == "active")
            q.bind (2, (std::int64_t) time);
        else
            q.bind (2);

        if (state == "ending")
            q.bind (3, (std::int64_t) time);
        else
            q.bind (3);

        q.bind (4, normaliseEmail (rawEmail));

        if (q.exec() == 0)
            return "no account for " + rawEmail;

        return {};
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

std::string Store::addLicence (const std::string& rawEmail, const std::string& plugin, const std::string& kind, std::int64_t at)
{
    if (findPlugin (plugin) == nullptr)
        return "unknown plugin id: " + plugin;

    try
    {
        auto db = pool.lease();
        WriteTransaction tx (*db);
        auto account = accountByEmail (*db, normaliseEmail (rawEmail));

        if (! account.has_value())
            return "no account for " + rawEmail;

        SQLite::Statement q (*db, "INSERT OR REPLACE INTO licences (account_id, plugin, kind, at) VALUES (?, ?, ?, ?)");
        q.bind (1, (std::int64_t) *account);
        q.bind (2, plugin);
        q.bind (3, kind);
        q.bind (4, (std::int64_t) at);
        q.exec();
        tx.commit();
        return {};
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

} // namespace kestrune
