#include "TestPostgres.h"
#include "Database.h"
#include "TestProcess.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::test
{

namespace
{
    constexpr uid_t nobody = 65534;
}

std::string TestPostgres::asOwner (const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv;

    if (::geteuid() == 0)
        argv = { "setpriv", "--reuid=" + std::to_string (nobody), "--regid=" + std::to_string (nobody), "--clear-groups" };

    argv.push_back (std::string (binaries()) + "/" + program);
    argv.insert (argv.end(), args.begin(), args.end());
    auto p = Process::command (argv);
    auto code = p.wait (120000);
    return code == 0 ? "" : program + " failed (" + std::to_string (code) + "): " + p.errText + p.outText;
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
    ::chmod (dir.path.c_str(), 0755);

    if (::geteuid() == 0)
    {
        [[maybe_unused]] auto a = ::chown (socket.c_str(), nobody, nobody);
        std::filesystem::create_directories (cluster);
        [[maybe_unused]] auto b = ::chown (cluster.c_str(), nobody, nobody);
    }

    error = asOwner ("initdb", { "-D", cluster.string(), "-U", "kestrune", "--auth=trust", "-E", "UTF8", "--no-sync" });

    if (error.empty())
        error = asOwner ("pg_ctl", { "-D", cluster.string(), "-l", (cluster / "log").string(), "-w", "-t", "60",
                                     "-o", "-c listen_addresses='' -k " + socket.string() + " -c max_connections=300 -c fsync=off", "start" });
}

TestPostgres::~TestPostgres()
{
    if (std::filesystem::exists (cluster / "postmaster.pid"))
        asOwner ("pg_ctl", { "-D", cluster.string(), "-m", "immediate", "-w", "stop" });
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
