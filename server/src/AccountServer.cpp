#include "AccountServer.h"
#include "Api.h"
#include "Cors.h"

#include <cstdio>
#include <filesystem>
#include <thread>

namespace kestrune
{

namespace
{
    /** One I/O thread per core, at least 4. Where the plugin lists wait for a
        statement they share (PostgreSQL), one per two cores: each waiting
        thread is woken for its answers, and more threads than that mostly
        add wake-ups (measured: a fifth more processor time per list, and
        fewer lists a second, with one per core). */
    int defaultIoThreads (const Store& store)
    {
        auto cores = std::thread::hardware_concurrency();
        return (int) std::max (4u, store.answersPluginsLater() ? cores / 2 : cores);
    }
}

AccountServer::AccountServer (ServerConfig c) : config (std::move (c)) {}

AccountServer::~AccountServer()
{
    stop();
}

std::string AccountServer::url() const
{
    if (config.listen.rfind ("unix:", 0) == 0)
        return config.listen;

    return std::string (config.tlsCert.empty() ? "http" : "https") + "://" + config.listen + ":" + std::to_string (boundPort);
}

std::string AccountServer::start()
{
    if (! initialiseCrypto())
        return "libsodium could not be initialised";

    if (config.tlsCert.empty() != config.tlsKey.empty())
        return "--tls-cert and --tls-key go together";

    accountStore = std::make_unique<Store> (config.store);
    bool created = false;

    if (auto error = accountStore->open (created); ! error.empty())
        return error;

    if (created && config.demo)
    {
        if (auto error = accountStore->seedDemo(); ! error.empty())
        {
            // A half-seeded database would never be seeded again: start afresh next time.
            accountStore.reset();
            std::error_code ec;
            auto data = std::filesystem::path (config.store.dataDir);

            if (config.store.database.empty())
                for (auto* name : { "accounts.sqlite", "accounts.sqlite-wal", "accounts.sqlite-shm", "accounts.sqlite-writes", "builds" })
                    std::filesystem::remove_all (data / name, ec);

            return "cannot seed the demo: " + error;
        }
    }

    // A server with a demo key (its demo's, or the tests') signs the manuals
    // that carry no signature file with it, as the demo's builds are signed.
    SigningKey demoKey;
    auto hasDemoKey = findDemoSigningKey (config.store.dataDir, demoKey);

    if (auto missing = manuals.load (config.manualsDir, hasDemoKey ? &demoKey : nullptr); ! missing.empty())
        std::fprintf (stderr, "manuals missing (answered 503): %s\n", missing.c_str());

    codeMailer = std::make_unique<Mailer> (config.mail, *accountStore);
    codeMailer->wake();

    auto routes = std::make_shared<http::Router>();
    addRoutes (*routes, *accountStore, *codeMailer, manuals, { config.accelPrefix, config.trustedProxy });

    auto handle = [routes] (http::Request& req, http::Response& res)
    {
        if (req.method == "OPTIONS")
            return answerPreflight (req, res);

        // A page from any other origin is refused outright, not only hidden
        // from: its requests could otherwise still send mails or spend attempts.
        if (req.hasHeader ("Origin") && ! isAllowedOrigin (req.header ("Origin")))
            return res.setError (403, "origin_not_allowed");

        if (! routes->dispatch (req, res))
            res.setError (404, "not_found");
    };

    auto finish = [] (const http::Request& req, http::Response& res)
    {
        addCorsHeaders (req, res);
        res.setHeader ("Cache-Control", "no-store");
    };

    http::ServerSettings settings;
    settings.address = config.listen;
    settings.port = config.port;
    settings.tlsCert = config.tlsCert;
    settings.tlsKey = config.tlsKey;
    settings.ioThreads = config.threads > 0 ? config.threads : defaultIoThreads (*accountStore);
    settings.headSeconds = config.headSeconds;

    transport = std::make_unique<http::Server> (settings, handle, finish);

    if (auto error = transport->start(); ! error.empty())
        return error;

    boundPort = transport->port();
    return {};
}

void AccountServer::run()
{
    if (transport != nullptr)
        transport->run();
}

void AccountServer::stop()
{
    // The destructor calls this too, also when start() was never called or failed before there was
    // a transport.
    if (transport != nullptr)
        transport->stop();
}

} // namespace kestrune
