#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kestrune
{

/** The one storage interface of the server, over an SQLite file or a
    PostgreSQL database. SQL is written once, with "?" placeholders, in the
    part of SQL both understand. Failures throw DatabaseError inside the
    store; its callers catch at their boundary and turn them into error codes. */
namespace sql
{
    using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

    /** One row of an answer; every cell as text, or none for NULL. */
    struct Row
    {
        std::vector<std::optional<std::string>> cells;

        bool isNull (std::size_t i) const { return ! cells.at (i).has_value(); }
        const std::string& text (std::size_t i) const;
        std::int64_t integer (std::size_t i) const;
    };

    using Rows = std::vector<Row>;

    enum class Dialect { sqlite, postgresql };
}

struct DatabaseError : std::runtime_error
{
    DatabaseError (const std::string& message, bool mayRetry, bool databaseAway = false)
        : std::runtime_error (message), retry (mayRetry), away (databaseAway) {}

    bool retry;   // a conflict with a concurrent transaction: running it again may succeed
    bool away;    // the database cannot be reached (stopped, restarting, the network): later it may answer
};

/** One open connection, used by one thread at a time. */
class Connection
{
public:
    virtual ~Connection() = default;

    /** Runs one statement and returns its rows. The SQL is a literal: it is
        prepared once per connection and found again by its address. */
    virtual sql::Rows query (const char* sql, std::initializer_list<sql::Value> params = {}) = 0;

    /** Runs one statement and returns the number of rows it changed. */
    virtual std::int64_t execute (const char* sql, std::initializer_list<sql::Value> params = {}) = 0;

    /** Runs one statement made at run time (not kept prepared). */
    virtual sql::Rows queryText (const std::string& sql, const std::vector<sql::Value>& params) = 0;

    /** Runs several statements without parameters (the schema). */
    virtual void script (const std::string& sql) = 0;

    /** read: one consistent view; write: serialisable; schema: a change of
        the schema, one instance at a time. */
    enum class Mode { read, write, schema };
    virtual void begin (Mode mode) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    /** False once the connection is broken; it is then not used again. */
    virtual bool usable() const = 0;

    bool inTransaction = false;

    sql::Dialect dialect;

protected:
    explicit Connection (sql::Dialect d) : dialect (d) {}
};

/** The database: where it is, its schema and a pool of open connections. */
class Database
{
public:
    /** An SQLite file, or a "postgresql://" (or "postgres://") URL. */
    static std::unique_ptr<Database> open (const std::string& location);

    static bool isUrl (const std::string& location);

    virtual ~Database() = default;

    sql::Dialect dialect() const { return kind; }

    /** The location for messages, without a password. */
    const std::string& name() const { return shownName; }

    /** Brings the schema to the current version (creating it when missing)
        and tells whether the database was new. Returns an error text. */
    std::string initialise (bool& created);

    /** The newest schema this program knows. */
    static int schemaVersion();

    /** A count that every write transaction on this database, in this process
        or another on the same machine, moves on once it has ended (committed
        or not), or none where that cannot be known here (a database that
        instances on other machines write). Read before a statement, the same
        count later proves that nothing was written since. */
    virtual std::optional<std::uint64_t> writesEnded() const { return std::nullopt; }

    class Lease
    {
    public:
        Lease (Database& owner, std::unique_ptr<Connection> connection);
        Lease (Lease&&) = default;
        ~Lease();

        Connection& operator*() { return *connection; }
        Connection* operator->() { return connection.get(); }

    private:
        Database* owner;
        std::unique_ptr<Connection> connection;
    };

    Lease lease();

    /** Runs the body in a transaction and commits it. A write transaction is
        serialisable: every rule it checks holds against every other instance
        on the same database. One that lost a conflict runs again. */
    template <typename Body>
    auto read (Body&& body) { return transaction (Connection::Mode::read, body); }

    template <typename Body>
    auto write (Body&& body) { return transaction (Connection::Mode::write, body); }

    /** Runs the body on a connection outside any transaction: for a single
        statement, which sees one consistent state of the database by itself
        and needs no BEGIN and COMMIT around it. A connection the database
        dropped is given up and the statement tried again, as a transaction
        is. */
    template <typename Body>
    auto statement (Body&& body)
    {
        for (int attempt = 1;; ++attempt)
        {
            auto db = lease();

            try
            {
                return body (*db);
            }
            catch (const DatabaseError& e)
            {
                if (! mayTryAgain (e, attempt))
                    throw;
            }

            pauseBeforeRetry (attempt);
        }
    }

protected:
    Database (sql::Dialect dialect, std::string name);
    virtual std::unique_ptr<Connection> connect() = 0;

    /** Called after every write or schema transaction, whatever its end. */
    virtual void writeEnded() {}

private:
    template <typename Body>
    auto transaction (Connection::Mode mode, Body& body)
    {
        // Moves the count on after the last try, committed or not, before
        // the caller can answer anyone.
        struct Ended
        {
            Database& owner;
            bool writing;
            ~Ended() { if (writing) owner.writeEnded(); }
        } ended { *this, mode != Connection::Mode::read };

        for (int attempt = 1;; ++attempt)
        {
            auto db = lease();

            try
            {
                db->begin (mode);

                if constexpr (std::is_void_v<decltype (body (*db))>)
                {
                    body (*db);
                    db->commit();
                    return;
                }
                else
                {
                    auto result = body (*db);
                    db->commit();
                    return result;
                }
            }
            catch (const DatabaseError& e)
            {
                db->rollback();

                if (! mayTryAgain (e, attempt))
                    throw;
            }

            pauseBeforeRetry (attempt);
        }
    }

    /** After a failed try: whether another may succeed. A lost conflict may,
        up to the limit; a dropped connection once, on a new connection (the
        database dropped this one, a restart, and then the others kept idle
        too). */
    bool mayTryAgain (const DatabaseError& e, int attempt)
    {
        if (e.away)
            forgetIdle();

        return (e.retry || (e.away && attempt == 1)) && attempt < maxAttempts;
    }

    static void pauseBeforeRetry (int attempt);
    void forgetIdle();
    static constexpr int maxAttempts = 30;

    sql::Dialect kind;
    std::string shownName;
    std::mutex lock;
    std::vector<std::unique_ptr<Connection>> idle;
};

} // namespace kestrune
