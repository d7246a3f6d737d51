#include "AccountServer.h"
#include "CommandLine.h"
#include "Paths.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <arpa/inet.h>
#include <filesystem>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace kestrune
{

namespace
{
    /** Why an address cannot be the trusted web server's, or empty text. Its
        X-Real-IP decides whose sign-in failures are counted, so no other
        process may send from it: not a loopback address, which every local
        process connects from (a web server on the same machine reaches the
        instance through a Unix socket instead). */
    std::string refusalOfProxy (const std::string& address)
    {
        in_addr v4 {};
        in6_addr v6 {};

        if (::inet_pton (AF_INET, address.c_str(), &v4) == 1)
        {
            auto first = ntohl (v4.s_addr) >> 24;

            if (first != 127 && v4.s_addr != 0)
                return {};
        }
        else if (::inet_pton (AF_INET6, address.c_str(), &v6) == 1)
        {
            auto mappedLoopback = IN6_IS_ADDR_V4MAPPED (&v6) && (v6.s6_addr[12] == 127 || (v6.s6_addr[12] | v6.s6_addr[13] | v6.s6_addr[14] | v6.s6_addr[15]) == 0);

            if (! IN6_IS_ADDR_LOOPBACK (&v6) && ! IN6_IS_ADDR_UNSPECIFIED (&v6) && ! mappedLoopback)
                return {};
        }
        else
        {
            return "--trusted-proxy needs an IP address";
        }

        return "--trusted-proxy " + address + " is an address every local process can send from; "
               "for a web server on this machine listen on a Unix socket (--listen unix:PATH)";
    }
}

int runServe (const std::vector<std::string>& args)
{
    auto parsed = parseArguments (args,
        { "--data", "--listen", "--port", "--outbox", "--smtp", "--smtp-from", "--tls-cert", "--tls-key",
          "--plugins", "--windows-plugins", "--manuals", "--leaked-passwords", "--threads", "--database", "--archives", "--code-key",
          "--accel-redirect", "--trusted-proxy" },
        { "--no-demo" });

    if (parsed.error.empty() && ! parsed.positional.empty())
        parsed.error = "unexpected argument " + parsed.positional.front();

    if (parsed.error.empty() && parsed.option ("--data").empty())
        parsed.error = "--data DIR is required";

    std::int64_t port = 8787, threads = 0;

    if (parsed.error.empty() && parsed.options.count ("--port") && (! parseInteger (parsed.option ("--port"), port) || port > 65535))
        parsed.error = "--port needs a number from 0 to 65535";

    if (parsed.error.empty() && parsed.options.count ("--threads") && (! parseInteger (parsed.option ("--threads"), threads) || threads < 4 || threads > 4096))
        parsed.error = "--threads needs a number from 4 to 4096";

    if (parsed.error.empty() && parsed.options.count ("--accel-redirect")
        && (parsed.option ("--accel-redirect").empty() || parsed.option ("--accel-redirect").front() != '/' || parsed.option ("--accel-redirect").back() != '/'))
        parsed.error = "--accel-redirect needs a location that begins and ends with /";

    if (parsed.error.empty() && parsed.options.count ("--trusted-proxy"))
        parsed.error = refusalOfProxy (parsed.option ("--trusted-proxy"));

    if (! parsed.error.empty())
    {
        std::fprintf (stderr, "kestrune-account-server: %s\n", parsed.error.c_str());
        return 2;
    }

    ServerConfig config;
    auto data = parsed.option ("--data");
    config.store.dataDir = data;
    config.store.database = parsed.option ("--database");
    config.store.archivesDir = parsed.option ("--archives");
    config.store.codeKeyFile = parsed.option ("--code-key");
    config.accelPrefix = parsed.option ("--accel-redirect");
    config.trustedProxy = parsed.option ("--trusted-proxy");
    config.store.pluginFolder = parsed.option ("--plugins", defaultPluginFolder());
    config.store.windowsPluginFolder = parsed.option ("--windows-plugins", defaultWindowsPluginFolder());
    config.store.leakedPasswords = parsed.option ("--leaked-passwords", config.store.leakedPasswords);
    config.listen = parsed.option ("--listen", "127.0.0.1");
    config.port = (int) port;
    config.threads = (int) threads;
    config.demo = parsed.flags.count ("--no-demo") == 0;
    config.tlsCert = parsed.option ("--tls-cert");
    config.tlsKey = parsed.option ("--tls-key");
    config.manualsDir = parsed.option ("--manuals", defaultManualsDir());
    config.mail.smtpUrl = parsed.option ("--smtp");
    config.mail.from = parsed.option ("--smtp-from", config.mail.from);
    config.mail.outboxDir = parsed.option ("--outbox", (std::filesystem::path (data) / "outbox").string());

    // Every connection is a descriptor: allow as many as the system lets us.
    struct rlimit files {};

    if (::getrlimit (RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        files.rlim_cur = files.rlim_max;
        ::setrlimit (RLIMIT_NOFILE, &files);
    }

    // Signals are taken by this thread alone, through sigwait, so that every
    // other thread (started below) runs with them blocked.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
    std::signal (SIGPIPE, SIG_IGN);

    AccountServer server (config);

    if (auto error = server.start(); ! error.empty())
    {
        std::fprintf (stderr, "kestrune-account-server: %s\n", error.c_str());
        return 1;
    }

    // The socket listens from start() on, and a stop() that comes before run()
    // is kept by the transport: whoever reads the line may stop the server at once.
    std::printf ("listening on %s\n", server.url().c_str());
    std::fflush (stdout);

    std::thread accepting ([&server]
    {
        server.run();
        ::kill (::getpid(), SIGTERM);
    });

    int received = 0;
    sigwait (&stopSignals, &received);
    server.stop();
    accepting.join();
    return 0;
}

} // namespace kestrune
