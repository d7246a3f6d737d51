/*
 * Opens libpq connections and turns SQL with "?" placeholders into rows or row counts. query() and
 * execute() go through run(), which prepares a statement on its first use and then executes it by
 * name; queryText() sends its text unprepared, and script() sends it without parameters. On all
 * these paths check() judges the result and throws a DatabaseError whose two flags mark a conflict
 * and an unreachable server. Prepared names and transaction state belong to one connection, so a
 * new connection starts with neither.
 */
#include "Database.h"

#include <libpq-fe.h>

#include <cstring>
#include <unordered_map>

// The shared database of several instances: PostgreSQL through libpq. Write
// transactions are SERIALIZABLE; one that loses a conflict with another
// instance's fails with SQLSTATE 40001 (or 40P01) and is run again.

namespace kestrune
{

namespace
{
    /** "?" placeholders as PostgreSQL's "$1", "$2", ... (none of the
        server's SQL has a "?" in a literal). */
    std::string numberedPlaceholders (const char* text)
    {
        std::string out;
        // PostgreSQL counts parameters from 1: "a = ? AND b = ?" becomes "a = $1 AND b = $2", so
        // values must be passed in the order of the marks.
        int next = 1;

        for (auto* c = text; *c != 0; ++c)
        {
            if (*c == '?')
                out += "$" + std::to_string (next++);
            else
                out += *c;
        }

        return out;
    }

    /** The URL without its password, for messages. */
    std::string withoutPassword (const std::string& url)
    {
        auto scheme = url.find ("://");
        auto at = url.find ('@');

        if (scheme == std::string::npos || at == std::string::npos)
            return url;

        // The search starts after "://", whose own colon would match first. Past the scheme,
        // "u:p@h" becomes "u:***@h"; in "u@h:5" the first colon follows the "@" and belongs to a
        // port, so the text stays as it is.
        auto colon = url.find (':', scheme + 3);

        if (colon == std::string::npos || colon > at)
            return url;

        return url.substr (0, colon) + ":***" + url.substr (at);
    }

    class PostgresConnection final : public Connection
    {
    public:
        explicit PostgresConnection (const std::string& url)
            : Connection (sql::Dialect::postgresql), conn (PQconnectdb (url.c_str()))
        {
            if (PQstatus (conn) != CONNECTION_OK)
            {
                // Copied before PQfinish, which frees the buffer that PQerrorMessage points into.
                std::string message = PQerrorMessage (conn);
                // A constructor that throws gets no destructor call, so the connection has to be
                // released here.
                PQfinish (conn);
                conn = nullptr;

                while (! message.empty() && message.back() == '\n')
                    message.pop_back();

                throw DatabaseError (message, false, true);
            }

            // Notices ("already exists, skipping") are not for the console.
            PQsetNoticeProcessor (conn, [] (void*, const char*) {}, nullptr);

            // Every statement is a keyed look-up or change, prepared once: one
            // plan serves every value. (A custom plan per execution, which
            // PostgreSQL keeps choosing for a look-up of an array of keys,
            // costs more than the statement itself.)
            if (Result set (PQexec (conn, "SET plan_cache_mode = force_generic_plan")); PQresultStatus (set.get()) != PGRES_COMMAND_OK)
            {
                // Lost right after connecting: the database is shutting down or restarting.
                const char* state = set.get() != nullptr ? PQresultErrorField (set.get(), PG_DIAG_SQLSTATE) : nullptr;
                bool away = PQstatus (conn) != CONNECTION_OK || (state != nullptr && (std::strncmp (state, "08", 2) == 0
                                                                                      || std::strncmp (state, "57P0", 4) == 0));
                // As above, the text must be taken while the connection still exists.
                std::string message = PQerrorMessage (conn);
                PQfinish (conn);
                conn = nullptr;

                while (! message.empty() && message.back() == '\n')
                    message.pop_back();

                throw DatabaseError (message, false, away);
            }
        }

        ~PostgresConnection() override
        {
            if (conn != nullptr)
                PQfinish (conn);
        }

        sql::Rows query (const char* text, std::initializer_list<sql::Value> params) override
        {
            // run() hands over a result that has already passed check(); Result only has to free
            // it.
            Result result (run (text, params));
            return rowsOf (result.get());
        }

        sql::Rows queryText (const std::string& text, const std::vector<sql::Value>& params) override
        {
            // The pointers below refer to the strings in this vector, so it must outlive the
            // PQexecParams call.
            auto values = valuesOf (params.begin(), params.end());
            std::vector<const char*> pointers;

            for (auto& v : values)
                pointers.push_back (v.has_value() ? v->c_str() : nullptr);

            // Not prepared: run() recognises a statement by the address of its text, which says
            // nothing about a string built at run time. Null parameter types leave the server to
            // infer them.
            Result result (PQexecParams (conn, numberedPlaceholders (text.c_str()).c_str(), (int) pointers.size(), nullptr,
                                         pointers.data(), nullptr, nullptr, 0));
            check (result.get());
            return rowsOf (result.get());
        }

        std::int64_t execute (const char* text, std::initializer_list<sql::Value> params) override
        {
            Result result (run (text, params));
            // PQcmdTuples gives the count as text, and an empty text for a command that has none,
            // which atoll turns into 0.
            return std::atoll (PQcmdTuples (result.get()));
        }

        void script (const std::string& text) override
        {
            Result result (PQexec (conn, text.c_str()));
            check (result.get());
        }

        void begin (Mode mode) override
        {
            // A schema change waits for any other instance's, and sees what it made.
            script (mode == Mode::read  ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                  : mode == Mode::write ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                                        : "BEGIN; SELECT pg_advisory_xact_lock(7300211)");
            // Set only once BEGIN has succeeded; a failure throws from script() and leaves the
            // flag as it was.
            inTransaction = true;
        }

        void commit() override
        {
            // Cleared first because COMMIT can itself fail, for instance when a serializable
            // conflict is found only then, and script() would throw past a later assignment.
            inTransaction = false;
            script ("COMMIT");
        }

        void rollback() noexcept override
        {
            inTransaction = false;

            // The result is dropped without check(), which would throw out of a noexcept method.
            // On a lost connection nothing is sent, since the server ends the transaction with the
            // session.
            if (PQstatus (conn) == CONNECTION_OK)
                PQclear (PQexec (conn, "ROLLBACK"));
        }

        bool usable() const override
        {
            // Connected is not enough: a session still inside an open or failed transaction is not
            // idle and must not be handed to other work.
            return PQstatus (conn) == CONNECTION_OK && PQtransactionStatus (conn) == PQTRANS_IDLE;
        }

    private:
        // Copies every cell, so the rows stay valid after the result is cleared. A command that
        // returns no rows gives an empty list.
        static sql::Rows rowsOf (PGresult* result)
        {
            sql::Rows rows;
            auto count = PQntuples (result), columns = PQnfields (result);
            rows.reserve ((std::size_t) count);

            for (int r = 0; r < count; ++r)
            {
                sql::Row row;
                row.cells.reserve ((std::size_t) columns);

                for (int c = 0; c < columns; ++c)
                {
                    // libpq returns an empty string for NULL too, so only this test keeps a NULL
                    // cell apart from an empty text.
                    if (PQgetisnull (result, r, c))
                        row.cells.emplace_back();
                    else
                        row.cells.emplace_back (std::string (PQgetvalue (result, r, c), (std::size_t) PQgetlength (result, r, c)));
                }

                rows.push_back (std::move (row));
            }

            return rows;
        }

        // The parameters in libpq's text form: 42 becomes "42", a string is copied, and a value of
        // neither kind becomes an empty optional, which the callers pass as a null pointer,
        // libpq's way of saying SQL NULL.
        template <typename Iterator>
        static std::vector<std::optional<std::string>> valuesOf (Iterator begin, Iterator end)
        {
            std::vector<std::optional<std::string>> texts;

            for (auto it = begin; it != end; ++it)
            {
                if (auto* number = std::get_if<std::int64_t> (&*it))
                    texts.emplace_back (std::to_string (*number));
                else if (auto* t = std::get_if<std::string> (&*it))
                    texts.emplace_back (*t);
                else
                    texts.emplace_back();
            }

            return texts;
        }

        // Owns a PGresult so that it is freed on every way out, including a throw from check().
        // PQclear accepts null, so a null result may be held too.
        struct Result
        {
            explicit Result (PGresult* r) : result (r) {}
            ~Result() { PQclear (result); }
            PGresult* get() const { return result; }
            PGresult* result;
        };

        // Returns a checked result that the caller must clear. The text must be a string whose
        // address stays the same and whose characters never change, such as a literal: the address
        // is the key under which its statement is remembered.
        PGresult* run (const char* text, std::initializer_list<sql::Value> params)
        {
            auto& name = prepared[text];

            if (name.empty())
            {
                // The look-up above has already added the entry, so the first statement is "s1"
                // and the second "s2".
                auto candidate = "s" + std::to_string (prepared.size());
                Result made (PQprepare (conn, candidate.c_str(), numberedPlaceholders (text).c_str(), 0, nullptr));

                if (PQresultStatus (made.get()) != PGRES_COMMAND_OK)
                {
                    // Names are numbered by the size of the map, so a failed entry must not stay.
                    // If it did, the next statement would be "s2", and a retry of the failed one
                    // would find size 2 and ask for "s2" again.
                    prepared.erase (text);
                    check (made.get());
                }

                name = candidate;
            }

            auto texts = valuesOf (params.begin(), params.end());
            std::vector<const char*> values;

            for (auto& t : texts)
                values.push_back (t.has_value() ? t->c_str() : nullptr);

            auto* result = PQexecPrepared (conn, name.c_str(), (int) values.size(), values.data(), nullptr, nullptr, 0);

            // The result is still a bare pointer here, so a failed one has to be cleared before
            // the exception leaves.
            try
            {
                check (result);
            }
            catch (...)
            {
                PQclear (result);
                throw;
            }

            return result;
        }

        // Returns on success and throws otherwise; freeing the result stays with the caller.
        void check (PGresult* result)
        {
            // A null result, which libpq gives when it is out of memory or could not send the
            // command, counts as PGRES_FATAL_ERROR and so falls through to the error handling.
            auto status = PQresultStatus (result);

            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
                return;

            // Errors raised by libpq itself carry no SQLSTATE; then only the state of the
            // connection can mark the server as away.
            const char* state = result != nullptr ? PQresultErrorField (result, PG_DIAG_SQLSTATE) : nullptr;
            bool conflict = state != nullptr && (std::strcmp (state, "40001") == 0 || std::strcmp (state, "40P01") == 0);

            // A lost connection, or a server shutting down or starting up (class 08, 57P01-57P03).
            bool away = PQstatus (conn) != CONNECTION_OK
                        || (state != nullptr && (std::strncmp (state, "08", 2) == 0 || std::strcmp (state, "57P01") == 0
                                                 || std::strcmp (state, "57P02") == 0 || std::strcmp (state, "57P03") == 0));
            std::string message = result != nullptr ? PQresultErrorMessage (result) : PQerrorMessage (conn);

            while (! message.empty() && message.back() == '\n')
                message.pop_back();

            throw DatabaseError (message, conflict, away);
        }

        PGconn* conn;
        // Statement names by the address of their SQL. They exist only in this connection's
        // session, so the map lives and dies with it.
        std::unordered_map<const char*, std::string> prepared;
    };

    class PostgresDatabase final : public Database
    {
    public:
        // The base class is initialised before url, so withoutPassword reads u before it is moved
        // from.
        explicit PostgresDatabase (std::string u)
            : Database (sql::Dialect::postgresql, withoutPassword (u)), url (std::move (u)) {}

    protected:
        std::unique_ptr<Connection> connect() override
        {
            // Connecting needs the full URL, password included; the base class was given only the
            // masked one. Throws a DatabaseError when the server cannot be reached.
            return std::make_unique<PostgresConnection> (url);
        }

    private:
        std::string url;
    };
}

std::unique_ptr<Database> openPostgresDatabase (const std::string& url)
{
    return std::make_unique<PostgresDatabase> (url);
}

} // namespace kestrune
