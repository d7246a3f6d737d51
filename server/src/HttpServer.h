#pragma once

#include "Http.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kestrune::http
{

/** What every connection is held to. A connection costs no thread: the
    server is event-driven, so idle and slow clients only cost their socket
    and a small buffer, and each is closed at its deadline. */
struct ServerSettings
{
    std::string address = "127.0.0.1";
    int port = 0;                       // 0 picks a free port
    std::string tlsCert, tlsKey;        // both set: https
    int ioThreads = 4;                  // read, parse and answer (the signed-in reads run here)
    int workerThreads = 8;              // POST requests, which may hash passwords

    std::size_t maxBodyBytes = 16 * 1024;     // however framed; more: 413
    std::size_t maxHeadBytes = 32 * 1024;     // request line and headers; more: 431
    std::size_t maxHeaderCount = 100;         // more: 431
    std::size_t maxTargetBytes = 8 * 1024;    // more: 414
    std::size_t maxConnections = 50000;       // more are closed on arrival

    int headSeconds = 5;        // a request head must be whole this long after its first byte
    int keepAliveSeconds = 10;  // an idle connection is closed after this
    int bodySeconds = 10;       // the body must be whole this long after its head
    int writeSeconds = 30;      // each piece of an answer must leave within this
};

/** An HTTP/1.1 server (plain or TLS) on a fixed number of threads. Requests
    on one connection are answered in order, so pipelined requests each get
    their answer. Bodies with a content encoding are refused (415). */
class Server
{
public:
    using Handler = std::function<void (Request&, Response&)>;
    using Finisher = std::function<void (const Request&, Response&)>;

    /** `handle` answers a whole request. `finish` sees every answer before
        it is sent, also the server's own refusals, whose request may hold
        only the headers (or nothing, when the head itself was refused). */
    Server (ServerSettings settings, Handler handle, Finisher finish);
    ~Server();

    /** Loads the TLS files and binds the port. Returns an error text. */
    std::string start();

    /** Serves until stop(); call after start(). */
    void run();
    void stop();

    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace kestrune::http
