#pragma once

#include "TestProcess.h"
#include "TestServer.h"

#include <string>

namespace kestrune::test
{

/** A PostgreSQL server of Debian's binaries on a cluster made by initdb in a
    temporary folder, reached through a socket in that folder only. Under
    root it runs as the user nobody, as PostgreSQL requires. A child of this
    process that ends with it; stopped and removed when it goes. */
class TestPostgres
{
public:
    TestPostgres();
    ~TestPostgres();

    /** False (with the reason) when the binaries are missing or it did not start. */
    bool running() const { return error.empty(); }
    const std::string& problem() const { return error; }

    /** The URL of a database in it. */
    std::string url (const std::string& database = "postgres") const;

    /** A new, empty database (named, or numbered); its URL. */
    std::string createDatabase (std::string name = {});

    /** Runs one SQL text in a database. Returns an error text. */
    std::string run (const std::string& database, const std::string& sql);

    static const char* binaries() { return "/usr/lib/postgresql/15/bin"; }

private:
    static std::vector<std::string> owner (const std::string& program, const std::vector<std::string>& args);

    TempDir dir;
    std::filesystem::path cluster, socket;
    std::unique_ptr<Process> server;
    std::string error;
    int databases = 0;
};

} // namespace kestrune::test
