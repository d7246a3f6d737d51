#include "Database.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace kestrune
{

namespace
{
    const char* const schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL DEFAULT '',
    password_changed_at INTEGER,
    subscription TEXT NOT NULL DEFAULT 'none',
    next_charge INTEGER,
    ends INTEGER,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS licences (
    account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
    plugin TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('purchase', 'courtesy')),
    at INTEGER NOT NULL,
    PRIMARY KEY (account_id, plugin, kind)
);
CREATE TABLE IF NOT EXISTS builds (
    plugin TEXT NOT NULL,
    platform TEXT NOT NULL,
    version TEXT NOT NULL,
    file TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    size INTEGER NOT NULL,
    available INTEGER NOT NULL DEFAULT 1,
    published_at INTEGER NOT NULL,
    PRIMARY KEY (plugin, platform)
);
CREATE TABLE IF NOT EXISTS sessions (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS codes (
    email TEXT PRIMARY KEY,
    code_hash TEXT NOT NULL,
    sent_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts_left INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS reset_tokens (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS failures (
    kind TEXT NOT NULL,
    key TEXT NOT NULL,
    at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS failures_by_key ON failures (kind, key, at);
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions (account_id);
)sql";
}

SQLite::Statement& Connection::prepare (const char* sql)
{
    auto& statement = statements[sql];

    if (statement == nullptr)
        statement = std::make_unique<SQLite::Statement> (*this, sql);
    else
    {
        statement->tryReset();
        statement->clearBindings();
    }

    handedOut.push_back (statement.get());
    return *statement;
}

void Connection::finishStatements()
{
    for (auto* statement : handedOut)
        statement->tryReset();

    handedOut.clear();
}

DatabasePool::DatabasePool (std::string p) : path (std::move (p)) {}

std::unique_ptr<Connection> DatabasePool::openConnection()
{
    // Memory statistics take one process-wide lock on every allocation;
    // the server reads none of them. Refused (harmlessly) once SQLite runs.
    static const int configured = sqlite3_config (SQLITE_CONFIG_MEMSTATUS, 0);
    (void) configured;

    // A connection is used by one request thread at a time (the pool hands
    // it out), so it needs no lock of its own.
    auto db = std::make_unique<Connection> (path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    db->setBusyTimeout (10000);
    db->exec ("PRAGMA foreign_keys = ON");
    db->exec ("PRAGMA synchronous = NORMAL");
    return db;
}

std::string DatabasePool::initialise (bool& created)
{
    try
    {
        auto db = openConnection();
        db->exec ("PRAGMA journal_mode = WAL");
        created = ! db->tableExists ("accounts");
        db->exec (schema);

        // Version 1 keeps codes as HMACs under the server's key: codes of
        // the older form (plain SHA-256) can never match again and are
        // dropped; they live ten minutes, so at worst a code is asked anew.
        if (db->execAndGet ("PRAGMA user_version").getInt() < 1)
        {
            db->exec ("DELETE FROM codes");
            db->exec ("PRAGMA user_version = 1");
        }
        std::lock_guard<std::mutex> guard (lock);
        idle.push_back (std::move (db));
        return {};
    }
    catch (const std::exception& e)
    {
        return std::string ("cannot open the database ") + path + ": " + e.what();
    }
}

DatabasePool::Lease DatabasePool::lease()
{
    {
        std::lock_guard<std::mutex> guard (lock);

        if (! idle.empty())
        {
            auto db = std::move (idle.back());
            idle.pop_back();
            return Lease (*this, std::move (db));
        }
    }

    return Lease (*this, openConnection());
}

DatabasePool::Lease::Lease (DatabasePool& o, std::unique_ptr<Connection> d)
    : owner (&o), db (std::move (d)) {}

DatabasePool::Lease::~Lease()
{
    if (db == nullptr)
        return;

    db->finishStatements();

    // A transaction left open by a failure must not travel to the next user.
    if (sqlite3_get_autocommit (db->getHandle()) == 0)
        db->tryExec ("ROLLBACK");

    std::lock_guard<std::mutex> guard (owner->lock);
    owner->idle.push_back (std::move (db));
}

ReadTransaction::ReadTransaction (Connection& d) : db (d)
{
    db.prepare ("BEGIN").exec();
}

ReadTransaction::~ReadTransaction()
{
    try
    {
        db.finishStatements();
        db.prepare ("COMMIT").tryExecuteStep();
    }
    catch (...)
    {
        // The lease rolls back whatever is left open.
    }
}

WriteTransaction::WriteTransaction (SQLite::Database& d) : db (d)
{
    db.exec ("BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction()
{
    if (done)
        return;

    try
    {
        db.exec ("ROLLBACK");
    }
    catch (...)
    {
    }
}

void WriteTransaction::commit()
{
    db.exec ("COMMIT");
    done = true;
}

} // namespace kestrune
