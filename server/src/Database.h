#pragma once

#include <SQLiteCpp/Database.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune
{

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
        Lease (DatabasePool& owner, std::unique_ptr<SQLite::Database> db);
        Lease (Lease&&) = default;
        ~Lease();

        SQLite::Database& operator*() { return *db; }
        SQLite::Database* operator->() { return db.get(); }

    private:
        DatabasePool* owner;
        std::unique_ptr<SQLite::Database> db;
    };

    Lease lease();

private:
    std::unique_ptr<SQLite::Database> openConnection();

    std::string path;
    std::mutex lock;
    std::vector<std::unique_ptr<SQLite::Database>> idle;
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
