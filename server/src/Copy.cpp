/*
 * Carries an embedded SQLite store over to a PostgreSQL server. copyTo first brings the target's
 * schema up to date, then copies the archive files, and only then opens the write that inserts the
 * rows, the key and the new id positions. Rows are read from the source one table at a time and
 * travel as text.
 */
#include "Store.h"
#include "Schema.h"

#include <filesystem>
#include <sys/stat.h>

// Moving a database into PostgreSQL: every row, in one transaction, into an
// empty database of the current schema, with the key of the codes.

namespace kestrune
{

namespace fs = std::filesystem;

namespace
{
    std::string join (const std::vector<std::string>& names)
    {
        std::string text;

        for (auto& n : names)
            text += (text.empty() ? "" : ", ") + n;

        return text;
    }

    // A count of 3 gives "?, ?, ?", one mark for each column that join lists.
    std::string placeholders (std::size_t count)
    {
        std::string text;

        for (std::size_t i = 0; i < count; ++i)
            text += i == 0 ? "?" : ", ?";

        return text;
    }

    // The high half of each byte comes first: 0xA7 gives digits 10 and 7, "a7". Reading the bytes
    // as unsigned keeps the index within 0 to 15.
    std::string toHex (const std::string& bytes)
    {
        static const char* digits = "0123456789abcdef";
        std::string hex;

        for (unsigned char c : bytes)
        {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }

        return hex;
    }
}

std::string Store::copyTo (const std::string& url, const std::string& targetArchives)
{
    if (! Database::isUrl (url))
        return "copy-to needs a postgresql:// URL";

    if (database->dialect() != sql::Dialect::sqlite)
        return "copy-to copies the embedded database of a data folder (leave out --database)";

    auto target = Database::open (url);
    bool created = false;

    // This has its own transaction, so the schema remains on the target even when the copy is
    // refused later.
    if (auto error = target->initialise (created); ! error.empty())
        return error;

    try
    {
        // The archives first: the rows that name them must not come before them.
        std::vector<std::string> files;

        database->read ([&] (Connection& db)
        {
            for (auto& row : db.query ("SELECT file FROM builds"))
                files.push_back (row.text (0));
        });

        // No target folder, or the same path as the source, means the files stay where they are.
        if (! targetArchives.empty() && fs::path (targetArchives) != fs::path (archives))
        {
            std::error_code ec;
            fs::create_directories (targetArchives, ec);

            for (auto& file : files)
            {
                // Skipping existing files lets a repeated run pass over the archives an earlier
                // one already copied.
                fs::copy_file (fs::path (archives) / file, fs::path (targetArchives) / file, fs::copy_options::skip_existing, ec);

                if (ec)
                    return "cannot copy the archive " + file + ": " + ec.message();

                ::chmod ((fs::path (targetArchives) / file).c_str(), 0640);
            }
        }

        return target->write ([&] (Connection& to) -> std::string
        {
            // An account row marks the target as in use; the refusal comes before any row is
            // written.
            if (! to.query ("SELECT 1 FROM accounts LIMIT 1").empty())
                return "the database at " + target->name() + " is not empty";

            for (auto& table : schema::tables())
            {
                std::vector<std::string> columns;

                auto rows = database->read ([&] (Connection& from)
                {
                    // The source's column names serve both the SELECT and the INSERT, so values
                    // are matched by name even if the target orders its columns differently. They
                    // must be collected before the SELECT text is built.
                    for (auto& c : from.query ("SELECT name FROM pragma_table_info(?) ORDER BY cid", { table }))
                        columns.push_back (c.text (0));

                    return from.queryText ("SELECT " + join (columns) + " FROM " + table, {});
                });

                auto insert = "INSERT INTO " + table + " (" + join (columns) + ") VALUES (" + placeholders (columns.size()) + ")";

                for (auto& row : rows)
                {
                    std::vector<sql::Value> values;

                    // A missing cell is passed on as NULL, not as an empty text.
                    for (auto& cell : row.cells)
                        values.push_back (cell.has_value() ? sql::Value (*cell) : sql::Value (nullptr));

                    to.queryText (insert, values);
                }
            }

            // The code key of an embedded database lives in its data folder.
            to.execute ("INSERT INTO secrets (name, value) VALUES ('code-key', ?) ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                        { toHex (codeKey) });

            // An instance already on the target reads the copied builds.
            catalogChanged (to);

            // New rows continue after the copied ids.
            for (auto* table : { "accounts", "failures", "outbox" })
                to.script (std::string ("SELECT setval(pg_get_serial_sequence('") + table + "', 'id'), "
                           "(SELECT coalesce(max(id), 0) + 1 FROM " + table + "), false)");

            // With false as its last argument, setval makes the given number the next id: after a
            // highest id of 41 comes 42, and an empty table starts at 1.
            return {};
        });
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

} // namespace kestrune
