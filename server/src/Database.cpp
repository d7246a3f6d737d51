/*
 * Holds what the SQLite and PostgreSQL databases share: choosing between them by location,
 * preparing the schema and lending out connections. A Lease takes an idle connection or a new one,
 * and its destructor returns it for reuse. The mutex guards the idle list only; connecting happens
 * outside it.
 */
#include "Database.h"
#include "Schema.h"

#include <charconv>
#include <chrono>
#include <random>
#include <thread>

namespace kestrune
{

namespace sql
{
    // NULL reads as an empty text; the static string gives that case something to refer to. An
    // index past the last cell throws.
    const std::string& Row::text (std::size_t i) const
    {
        static const std::string none;
        auto& cell = cells.at (i);
        return cell.has_value() ? *cell : none;
    }

    // NULL and text without a leading number give 0, because from_chars then leaves the value
    // alone; so "f" is 0.
    std::int64_t Row::integer (std::size_t i) const
    {
        auto& t = text (i);
        std::int64_t value = 0;

        if (t == "t" || t == "true")
            return 1;

        std::from_chars (t.data(), t.data() + t.size(), value);
        return value;
    }
}

std::unique_ptr<Database> openSqliteDatabase (const std::string& path);
std::unique_ptr<Database> openPostgresDatabase (const std::string& url);

bool Database::isUrl (const std::string& location)
{
    return location.rfind ("postgresql://", 0) == 0 || location.rfind ("postgres://", 0) == 0;
}

std::unique_ptr<Database> Database::open (const std::string& location)
{
    return isUrl (location) ? openPostgresDatabase (location) : openSqliteDatabase (location);
}

Database::Database (sql::Dialect d, std::string n) : kind (d), shownName (std::move (n)) {}

int Database::schemaVersion()
{
    return schema::currentVersion;
}

// When something throws, the lease is destroyed before the handler runs, so a transaction still
// open is rolled back before writeEnded.
std::string Database::initialise (bool& created)
{
    try
    {
        auto db = lease();
        std::string error;
        db->begin (Connection::Mode::schema);
        error = schema::migrate (*db, created);

        if (error.empty())
            db->commit();
        else
            db->rollback();

        writeEnded();
        return error;
    }
    catch (const std::exception& e)
    {
        writeEnded();
        return "cannot open the database " + name() + ": " + e.what();
    }
}

Database::Lease Database::lease()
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

    return Lease (*this, connect());
}

Database::Lease::Lease (Database& o, std::unique_ptr<Connection> c)
    : owner (&o), connection (std::move (c)) {}

Database::Lease::~Lease()
{
    if (connection == nullptr)
        return;

    // A transaction left open by a failure must not travel to the next user,
    // nor a broken connection.
    if (connection->inTransaction)
        connection->rollback();

    if (! connection->usable())
        return;

    std::lock_guard<std::mutex> guard (owner->lock);
    owner->idle.push_back (std::move (connection));
}

// Connections on lease are not touched and can join the list again afterwards.
void Database::forgetIdle()
{
    std::lock_guard<std::mutex> guard (lock);
    idle.clear();
}

void Database::pauseBeforeRetry (int attempt)
{
    // A short random pause, growing, so that two conflicting transactions
    // do not meet again at once.
    thread_local std::minstd_rand random { std::random_device{}() };
    // The limit doubles up to 50: attempt 3 gives 8, a pause of 1 to 8 ms; attempt 6 gives 64, cut
    // to 50.
    auto limit = std::min (1 << std::min (attempt, 6), 50);
    std::this_thread::sleep_for (std::chrono::milliseconds (1 + (int) (random() % (unsigned) limit)));
}

} // namespace kestrune
