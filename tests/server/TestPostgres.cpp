#include "TestPostgres.h"
#include "Database.h"
#include "TestProcess.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::test
{

namespace
{
    constexpr uid_t nobody = 65534;
}

std::vector<std::string> TestPostgres::owner (const std::string& program, const std::vector<std::string>& args)
{
    // Under root as nobody; always ended with this process, also when it is killed.
    // (A change of user clears the signal, so it is asked for after that, by a second setpriv.)
    std::vector<std::string> argv;

    if (::geteuid() == 0)
        argv = { "setpriv", "--reuid=" + std::to_string (nobody), "--regid=" + std::to_string (nobody), "--clear-groups" };

    argv.insert (argv.end(), { "setpriv", "--pdeathsig", "KILL" });

    argv.push_back (std::string (binaries()) + "/" + program);
    argv.insert (argv.end(), args.begin(), args.end());
    return argv;
}

TestPostgres::TestPostgres()
{
    if (::access ((std::string (binaries()) + "/initdb").c_str(), X_OK) != 0)
    {
        error = "PostgreSQL 15 is not installed";
        return;
    }

    cluster = dir.path / "cluster";
    socket = dir.path / "socket";
    std::filesystem::create_directories (socket);
    std::filesystem::create_directories (cluster);
    ::chmod (dir.path.c_str(), 0755);

    if (::geteuid() == 0)
    {
        [[maybe_unused]] auto a = ::chown (socket.c_str(), nobody, nobody);
        [[maybe_unused]] auto b = ::chown (cluster.c_str(), nobody, nobody);
    }

    auto initdb = Process::command (owner ("initdb", { "-D", cluster.string(), "-U", "kestrune", "--auth=trust", "-E", "UTF8", "--no-sync" }));

    if (auto code = initdb.wait (120000); code != 0)
    {
        error = "initdb failed (" + std::to_string (code) + "): " + initdb.errText + initdb.outText;
        return;
    }

    // The server as a child of this process (not a daemon), its log in the cluster folder.
    server = std::make_unique<Process> (Process::command (owner ("postgres", {
        "-D", cluster.string(), "-k", socket.string(), "-c", "listen_addresses=", "-c", "max_connections=300",
        "-c", "fsync=off", "-c", "logging_collector=off", "-c", "log_min_messages=fatal",
        "-c", "log_min_error_statement=panic" })));

    for (int i = 0; i < 600; ++i)
    {
        if (run ("postgres", "SELECT 1").empty())
            return;

        if (server->wait (100) != -1)
            break;
    }

    error = "PostgreSQL did not start: " + server->errText;
}

TestPostgres::~TestPostgres()
{
    // A fast shutdown: the sessions are ended, nothing is kept.
    if (server != nullptr && server->pid > 0)
    {
        ::kill (server->pid, SIGINT);
        server->wait (30000);
    }
}

std::string TestPostgres::url (const std::string& database) const
{
    return "postgresql://kestrune@/" + database + "?host=" + socket.string();
}

std::string TestPostgres::run (const std::string& database, const std::string& sql)
{
    try
    {
        auto db = Database::open (url (database));
        db->lease()->script (sql);
        return {};
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
}

std::string TestPostgres::createDatabase (std::string name)
{
    if (name.empty())
        name = "accounts" + std::to_string (++databases);

    auto problem = run ("postgres", "CREATE DATABASE " + name);
    EXPECT_EQ (problem, "");
    return url (name);
}

} // namespace kestrune::test
