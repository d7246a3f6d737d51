#pragma once

#include "Mailer.h"
#include "Manuals.h"
#include "Store.h"

#include "HttpServer.h"

#include <memory>
#include <string>

namespace kestrune
{

struct ServerConfig
{
    StoreSettings store;
    MailSettings mail;
    std::string listen = "127.0.0.1";
    int port = 8787;                 // 0 picks a free port
    std::string tlsCert, tlsKey;     // both set: https
    std::string manualsDir;
    std::string accelPrefix;         // downloads handed to a web server in front (X-Accel-Redirect)
    std::string trustedProxy;        // that web server's address; its X-Real-IP names the client
    bool demo = true;                // seed the demo into a new database
    int threads = 0;                 // I/O threads; 0: one per core (PostgreSQL: one per two cores), at least 4
    int headSeconds = 5;             // a request head must arrive whole within this
};

/** The account server: the store, the mailer and the HTTP interface. */
class AccountServer
{
public:
    explicit AccountServer (ServerConfig config);
    ~AccountServer();

    /** Opens the data folder, seeds a new database and binds the port.
        Returns an error text; on success port() and url() are set. */
    std::string start();

    /** Accepts connections until stop(); call after start(). */
    void run();
    void stop();

    int port() const { return boundPort; }
    std::string url() const;

    Store& store() { return *accountStore; }
    Mailer& mailer() { return *codeMailer; }

private:
    ServerConfig config;
    std::unique_ptr<Store> accountStore;
    std::unique_ptr<Mailer> codeMailer;
    Manuals manuals;
    std::unique_ptr<http::Server> transport;
    int boundPort = 0;
};

} // namespace kestrune
