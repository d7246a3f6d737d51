#include "AccountServer.h"
#include "Api.h"
#include "Cors.h"

#include <cstdio>
#include <filesystem>

namespace kestrune
{

namespace
{
    // Gives access to the listening socket, whose backlog the library fixes at 5:
    // a burst of new connections would otherwise wait for SYN retransmissions.
    template <typename Base>
    struct ListeningServer : Base
    {
        using Base::Base;

        void widenBacklog()
        {
            if (this->svr_sock_ != INVALID_SOCKET)
                ::listen (this->svr_sock_, 1024);
        }
    };

    void widenBacklog (httplib::Server& server, bool tls)
    {
        if (tls)
            static_cast<ListeningServer<httplib::SSLServer>&> (static_cast<httplib::SSLServer&> (server)).widenBacklog();
        else
            static_cast<ListeningServer<httplib::Server>&> (server).widenBacklog();
    }
}

AccountServer::AccountServer (ServerConfig c) : config (std::move (c)) {}

AccountServer::~AccountServer()
{
    stop();
}

std::string AccountServer::url() const
{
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

            for (auto* name : { "accounts.sqlite", "accounts.sqlite-wal", "accounts.sqlite-shm", "builds" })
                std::filesystem::remove_all (data / name, ec);

            return "cannot seed the demo: " + error;
        }
    }

    if (auto missing = manuals.load (config.manualsDir); ! missing.empty())
        std::fprintf (stderr, "manuals missing (answered 503): %s\n", missing.c_str());

    codeMailer = std::make_unique<Mailer> (config.mail);

    if (config.tlsCert.empty())
    {
        http = std::make_unique<ListeningServer<httplib::Server>>();
    }
    else
    {
        auto tls = std::make_unique<ListeningServer<httplib::SSLServer>> (config.tlsCert.c_str(), config.tlsKey.c_str());

        if (! tls->is_valid())
            return "cannot use the TLS certificate " + config.tlsCert + " with the key " + config.tlsKey;

        http = std::move (tls);
    }

    auto threads = (size_t) std::max (config.threads, 4);
    http->new_task_queue = [threads] { return new httplib::ThreadPool (threads); };
    http->set_tcp_nodelay (true);

    // Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, which lets a
    // second server start on a port that is already taken.
    http->set_socket_options ([] (socket_t sock)
    {
        int yes = 1;
        ::setsockopt (sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
    });
    http->set_keep_alive_max_count (100000);
    http->set_keep_alive_timeout (10);
    http->set_payload_max_length (16 * 1024);

    http->set_pre_routing_handler ([] (const httplib::Request& req, httplib::Response& res)
    {
        if (req.method == "OPTIONS")
        {
            answerPreflight (req, res);
            return httplib::Server::HandlerResponse::Handled;
        }

        // A page from any other origin is refused outright, not only hidden
        // from: its requests could otherwise still send mails or spend attempts.
        if (req.has_header ("Origin") && ! isAllowedOrigin (req.get_header_value ("Origin")))
        {
            res.status = 403;
            res.set_content (R"({"error":"origin_not_allowed"})", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }

        return httplib::Server::HandlerResponse::Unhandled;
    });

    http->set_post_routing_handler ([] (const httplib::Request& req, httplib::Response& res)
    {
        addCorsHeaders (req, res);
        res.set_header ("Cache-Control", "no-store");
    });

    // Answers that the library produces itself (unknown path, oversized or
    // malformed request) get an error body like every other failure.
    http->set_error_handler (httplib::Server::HandlerWithResponse ([] (const httplib::Request&, httplib::Response& res)
    {
        if (! res.body.empty() || res.content_provider_ != nullptr)
            return httplib::Server::HandlerResponse::Unhandled;

        auto code = res.status == 404 ? "not_found" : res.status == 413 ? "too_large" : res.status < 500 ? "invalid_request" : "server_error";
        res.set_content (std::string (R"({"error":")") + code + "\"}", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));

    http->set_exception_handler ([] (const httplib::Request&, httplib::Response& res, std::exception_ptr)
    {
        res.status = 500;
        res.set_content (R"({"error":"server_error"})", "application/json");
    });

    addRoutes (*http, *accountStore, *codeMailer, manuals);

    if (config.port == 0)
        boundPort = http->bind_to_any_port (config.listen);
    else
        boundPort = http->bind_to_port (config.listen, config.port) ? config.port : -1;

    if (boundPort <= 0)
        return "cannot listen on " + config.listen + ":" + std::to_string (config.port);

    widenBacklog (*http, ! config.tlsCert.empty());

    return {};
}

void AccountServer::run()
{
    if (http != nullptr)
        http->listen_after_bind();
}

bool AccountServer::isRunning() const
{
    return http != nullptr && http->is_running();
}

void AccountServer::stop()
{
    if (http != nullptr)
        http->stop();
}

} // namespace kestrune
