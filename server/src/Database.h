#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune
{

/** An open database connection that keeps the statements it has prepared,
    so that a request does not parse its SQL again. */
class Connection : public SQLite::Database
{
public:
    using SQLite::Database::Database;

    /** The statement of this SQL text (a literal: it is found by its
        address), reset and without bindings. */
    SQLite::Statement& prepare (const char* sql);

    /** Ends every statement handed out since the last call, so that none
        holds a read of the database open. */
    void finishStatements();

private:
    std::unordered_map<const char*, std::unique_ptr<SQLite::Statement>> statements;
    std::vector<SQLite::Statement*> handedOut;
};

/** The server's SQLite file (WAL mode) with a pool of open connections, so
    that request threads read in parallel. SQLiteCpp throws; the callers of
    the pool catch at their boundary and turn failures into error codes. */
class DatabasePool
{
public:
    explicit DatabasePool (std::string path);

    /** Opens the file, creates the schema when missing and tells whether the
        database was new. Returns an error text, empty on success. */
    std::string initialise (bool& created);

    class Lease
    {
    public:
        Lease (DatabasePool& owner, std::unique_ptr<Connection> db);
        Lease (Lease&&) = default;
        ~Lease();

        Connection& operator*() { return *db; }
        Connection* operator->() { return db.get(); }

    private:
        DatabasePool* owner;
        std::unique_ptr<Connection> db;
    };

    Lease lease();

private:
    std::unique_ptr<Connection> openConnection();

    std::string path;
    std::mutex lock;
    std::vector<std::unique_ptr<Connection>> idle;
};

/** BEGIN ... COMMIT around reads, so that several statements share one
    read of the database (one lock taken and released, not one per statement). */
class ReadTransaction
{
public:
    explicit ReadTransaction (Connection& db);
    ~ReadTransaction();

private:
    Connection& db;
};

/** BEGIN IMMEDIATE ... COMMIT, rolled back when not committed. Taking the
    write lock up front avoids the deadlock of two readers upgrading at once. */
class WriteTransaction
{
public:
    explicit WriteTransaction (SQLite::Database& db);
    ~WriteTransaction();

    void commit();

private:
    SQLite::Database& db;
    bool done = false;
};

} // namespace kestrune
