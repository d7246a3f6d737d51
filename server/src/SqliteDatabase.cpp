/*
 * Runs the program's SQL on SQLite through connections that keep their prepared statements for
 * reuse. SqliteDatabase opens the connections; each SqliteConnection binds the parameters, steps
 * the statement and copies the result into sql::Rows, so callers hold no SQLite objects. Errors
 * from SQLite leave query, queryText, execute and script as DatabaseError, which tells a busy file
 * from other failures. A transaction goes from begin to commit, or to rollback, which must not
 * throw.
 */
#include "Database.h"
#include "WriteCount.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <unordered_map>

// The embedded database: one SQLite file in WAL mode, for one machine.
// Write transactions take the file's write lock up front (BEGIN IMMEDIATE),
// so they run one after the other, which is serialisable.

namespace kestrune
{

namespace
{
    template <typename Work>
    auto guarded (Work&& work)
    {
        try
        {
            return work();
        }
        catch (const SQLite::Exception& e)
        {
            // A busy file after the ten-second wait may free up.
            throw DatabaseError (e.what(), e.getErrorCode() == SQLITE_BUSY);
        }
    }

    // Owns one SQLite handle and the statements prepared on it. query and execute reuse
    // statements, while queryText prepares one for each call.
    class SqliteConnection final : public Connection
    {
    public:
        explicit SqliteConnection (const std::string& path)
            : Connection (sql::Dialect::sqlite),
              // Used by one request thread at a time (the pool hands it out): no lock of its own.
              db (path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX)
        {
            db.setBusyTimeout (10000);
            // SQLite leaves foreign keys unchecked unless each connection asks for them, so this
            // cannot be set once for the file.
            db.exec ("PRAGMA foreign_keys = ON");
            // In WAL mode NORMAL skips the sync at each commit: a power cut may lose the latest
            // commits but does not corrupt the file.
            db.exec ("PRAGMA synchronous = NORMAL");
        }

        sql::Rows query (const char* text, std::initializer_list<sql::Value> params) override
        {
            return guarded ([&]
            {
                // The rows are copied out before the reset, so they stay valid when the same
                // statement runs again with other values.
                auto& q = statement (text, params);
                auto rows = rowsOf (q);
                q.reset();
                return rows;
            });
        }

        // Cells are text whatever the column type: the integer 42 arrives as "42". NULL gets a
        // default-made cell, because getString would give it the same empty string as an empty
        // text.
        static sql::Rows rowsOf (SQLite::Statement& q)
        {
            sql::Rows rows;

            while (q.executeStep())
            {
                sql::Row row;
                row.cells.reserve ((std::size_t) q.getColumnCount());

                for (int i = 0; i < q.getColumnCount(); ++i)
                {
                    auto column = q.getColumn (i);

                    if (column.isNull())
                        row.cells.emplace_back();
                    else
                        row.cells.emplace_back (column.getString());
                }

                rows.push_back (std::move (row));
            }

            return rows;
        }

        template <typename Iterator>
        static void bind (SQLite::Statement& q, Iterator begin, Iterator end)
        {
            // SQLite numbers its parameters from 1. A value that is neither an integer nor a
            // string is bound as NULL by the call without a value.
            int index = 1;

            for (auto it = begin; it != end; ++it)
            {
                if (auto* number = std::get_if<std::int64_t> (&*it))
                    q.bind (index, (std::int64_t) *number);
                else if (auto* t = std::get_if<std::string> (&*it))
                    q.bind (index, *t);
                else
                    q.bind (index);

                ++index;
            }
        }

        sql::Rows queryText (const std::string& text, const std::vector<sql::Value>& params) override
        {
            return guarded ([&]
            {
                // The text may be put together at run time, so its address is no use as a key for
                // the statement cache; this statement ends with the call.
                SQLite::Statement q (db, text);
                bind (q, params.begin(), params.end());
                return rowsOf (q);
            });
        }

        std::int64_t execute (const char* text, std::initializer_list<sql::Value> params) override
        {
            return guarded ([&]
            {
                auto& q = statement (text, params);
                q.exec();
                q.reset();
                // SQLite counts the rows of the latest INSERT, UPDATE or DELETE on this
                // connection, so the count must be read before another one runs.
                return (std::int64_t) db.getChanges();
            });
        }

        void script (const std::string& text) override
        {
            guarded ([&] { db.exec (text); return 0; });
        }

        void begin (Mode mode) override
        {
            // A plain BEGIN takes no lock until the first statement reads. The flag is set only
            // after the script succeeds, so a failed BEGIN does not count as a transaction.
            script (mode == Mode::read ? "BEGIN" : "BEGIN IMMEDIATE");
            inTransaction = true;
        }

        void commit() override
        {
            // A COMMIT that throws leaves inTransaction true, since the transaction may still be
            // open and need a rollback.
            script ("COMMIT");
            inTransaction = false;
        }

        void rollback() noexcept override
        {
            inTransaction = false;

            // An exception can leave a cached statement halfway through its rows; each is reset
            // before the transaction is undone.
            for (auto& [text, q] : statements)
                q->tryReset();

            // Autocommit is 0 only inside a transaction. SQLite ends some transactions itself
            // after an error, and a second ROLLBACK would then fail.
            if (sqlite3_get_autocommit (db.getHandle()) == 0)
                db.tryExec ("ROLLBACK");
        }

        bool usable() const override { return true; }

        SQLite::Database db;

    private:
        SQLite::Statement& statement (const char* text, std::initializer_list<sql::Value> params)
        {
            // The key is the address of the text, not its characters. Callers must pass string
            // literals or other text that stays unchanged in place: a buffer refilled with new SQL
            // would get the statement of the old one.
            auto& q = statements[text];

            if (q == nullptr)
                q = std::make_unique<SQLite::Statement> (db, text);
            else
            {
                // A run that threw skipped its reset, and resetting then reports that old error
                // again, so the result is ignored. A reset keeps the bound values; they are
                // cleared so that none carries over into this run.
                q->tryReset();
                q->clearBindings();
            }

            bind (*q, params.begin(), params.end());
            return *q;
        }

        // Declared after db and therefore destroyed before it, so the statements are finalised
        // while the handle is still open.
        std::unordered_map<const char*, std::unique_ptr<SQLite::Statement>> statements;
    };

    class SqliteDatabase final : public Database
    {
    public:
        // Every process that writes the file (the server, the admin commands)
        // moves the count beside it on.
        explicit SqliteDatabase (std::string p)
            : Database (sql::Dialect::sqlite, p), path (std::move (p)), writes (path + "-writes") {}

        std::optional<std::uint64_t> writesEnded() const override { return writes.read(); }

    protected:
        void writeEnded() override { writes.moveOn(); }

        // The static makes the memory setting run once in the process, ahead of the first
        // connection, because SQLite takes it only before it starts.
        std::unique_ptr<Connection> connect() override
        {
            // Memory statistics take one process-wide lock on every allocation;
            // the server reads none of them. Refused (harmlessly) once SQLite runs.
            static const int configured = sqlite3_config (SQLITE_CONFIG_MEMSTATUS, 0);
            (void) configured;

            try
            {
                auto connection = std::make_unique<SqliteConnection> (path);
                // The journal mode is stored in the file, unlike the settings in the
                // SqliteConnection constructor, which last as long as the connection.
                connection->db.exec ("PRAGMA journal_mode = WAL");
                return connection;
            }
            catch (const SQLite::Exception& e)
            {
                throw DatabaseError (e.what(), false);
            }
        }

    private:
        // Must stay declared before writes, whose file name is built from it while the object is
        // constructed.
        std::string path;
        WriteCount writes;
    };
}

std::unique_ptr<Database> openSqliteDatabase (const std::string& path)
{
    return std::make_unique<SqliteDatabase> (path);
}

} // namespace kestrune
