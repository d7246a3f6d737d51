#include "HttpServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <cerrno>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrune::http
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = boost::beast::http;
using tcp = asio::ip::tcp;
using local = asio::local::stream_protocol;
using local_stream = beast::basic_stream<local>;
using error_code = boost::system::error_code;
using std::chrono::seconds;

namespace
{
    /** A refusal the server answers itself; the connection is closed after it. */
    struct Refusal
    {
        int status = 0;      // 0: close without an answer
        const char* error = "";
    };

    Refusal refusalOfHead (const error_code& ec)
    {
        if (ec == wire::error::header_limit || ec == wire::error::buffer_overflow)
            return { 431, "too_large" };

        if (ec == wire::error::body_limit)
            return { 413, "too_large" };

        if (ec.category() == wire::make_error_code (wire::error::bad_target).category() && ec != wire::error::end_of_stream
            && ec != wire::error::partial_message)
            return { 400, "invalid_request" };

        return {};   // the peer left, the socket failed, or a deadline passed (the stream has closed the socket)
    }

    std::string decodePath (std::string_view target)
    {
        auto path = target.substr (0, target.find ('?'));
        std::string out;
        out.reserve (path.size());

        for (std::size_t i = 0; i < path.size(); ++i)
        {
            unsigned value = 0;

            if (path[i] == '%' && i + 2 < path.size()
                && std::from_chars (path.data() + i + 1, path.data() + i + 3, value, 16).ptr == path.data() + i + 3)
            {
                out += (char) value;
                i += 2;
            }
            else
            {
                out += path[i];
            }
        }

        return out;
    }

    bool isIdentity (std::string_view coding)
    {
        while (! coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
            coding.remove_prefix (1);

        while (! coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
            coding.remove_suffix (1);

        return coding.empty() || sameName (coding, "identity");
    }

    /** The checks on a whole head, before any of the body is read. */
    Refusal refusalOf (const Request& request, const wire::request_parser<wire::string_body>& parser,
                       const ServerSettings& settings)
    {
        if (request.target.size() > settings.maxTargetBytes)
            return { 414, "too_large" };

        if (request.headers.size() > settings.maxHeaderCount)
            return { 431, "too_large" };

        // The API takes small JSON bodies only: no compressed ones, which
        // would grow past any limit once inflated.
        if (! isIdentity (request.header ("Content-Encoding")))
            return { 415, "unsupported_encoding" };

        if (request.hasHeader ("Transfer-Encoding") && ! sameName (request.header ("Transfer-Encoding"), "chunked"))
            return { 415, "unsupported_encoding" };

        if (auto length = parser.content_length(); length && *length > settings.maxBodyBytes)
            return { 413, "too_large" };

        return {};
    }

    std::string headOf (const Response& response, std::size_t length, bool keepAlive)
    {
        std::string head;
        head.reserve (256);
        head += "HTTP/1.1 ";
        head += std::to_string (response.status);
        head += ' ';
        auto reason = wire::obsolete_reason ((wire::status) response.status);
        head.append (reason.data(), reason.size());
        head += "\r\n";

        for (auto& [name, value] : response.headers)
        {
            head += name;
            head += ": ";
            head += value;
            head += "\r\n";
        }

        if (response.status != 204 && response.status != 304)
        {
            head += "Content-Length: ";
            head += std::to_string (length);
            head += "\r\n";
        }

        if (! keepAlive)
            head += "Connection: close\r\n";

        head += "\r\n";
        return head;
    }

    /** Parses what the buffer holds, up to the end of the head or of the
        whole request. False on a parse error, which is left in ec. */
    bool feed (wire::request_parser<wire::string_body>& parser, beast::flat_buffer& buffer, error_code& ec, bool headOnly)
    {
        while (buffer.size() > 0 && ! parser.is_done() && ! (headOnly && parser.is_header_done()))
        {
            auto used = parser.put (buffer.data(), ec);
            buffer.consume (used);

            if (ec == wire::error::need_more)
            {
                ec = {};
                return true;
            }

            if (ec)
                return false;

            if (used == 0)
                break;
        }

        return true;
    }

    /** The peer of every request through the Unix socket. */
    const char* const localPeer = "unix";

    /** A stream without TLS: its bytes go to the socket as they are. */
    template <typename Stream>
    constexpr bool isPlain = std::is_same_v<Stream, beast::tcp_stream> || std::is_same_v<Stream, local_stream>;

    /** The path of a "unix:PATH" address, or empty text for an IP address. */
    std::string socketPathOf (const std::string& address)
    {
        return address.rfind ("unix:", 0) == 0 ? address.substr (5) : std::string();
    }

    /** A socket file left by a server that has ended is removed; one that a
        running server answers on, or any other file, is left alone. */
    bool clearStaleSocket (const std::string& path)
    {
        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0)
            return errno == ENOENT;

        if (! S_ISSOCK (info.st_mode))
            return false;

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
        int probe = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool answered = probe >= 0 && ::connect (probe, (sockaddr*) &address, sizeof (address)) == 0;
        bool refused = ! answered && errno == ECONNREFUSED;

        if (probe >= 0)
            ::close (probe);

        return refused && ::unlink (path.c_str()) == 0;
    }

    /** The number of open connections, counted for the limit. */
    struct Slot
    {
        explicit Slot (std::atomic<std::size_t>& c) : count (c) { ++count; }
        ~Slot() { --count; }
        std::atomic<std::size_t>& count;
    };
}

struct Server::Impl
{
    // Declared so that the I/O contexts go before what their suspended
    // connections still use (the TLS context, the count), and after the acceptor.
    ServerSettings settings;
    Handler handle;
    Finisher finish;
    std::unique_ptr<asio::ssl::context> tls;
    std::atomic<std::size_t> connections { 0 };
    std::vector<std::thread> threads;

    // One context per I/O thread, each connection on one of them, in turn:
    // a connection's work never moves between threads or takes a lock.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::size_t nextContext = 0;
    asio::thread_pool workers;
    tcp::acceptor acceptor;
    local::acceptor localAcceptor;      // instead of the TCP one, for "unix:PATH"
    std::string socketPath;             // the socket file this server made, removed when it goes

    Impl (ServerSettings s, Handler h, Finisher f)
        : settings (std::move (s)), handle (std::move (h)), finish (std::move (f)),
          contexts (makeContexts (settings.ioThreads)),
          workers ((std::size_t) std::max (settings.workerThreads, 1)),
          acceptor (*contexts.front()),
          localAcceptor (*contexts.front())
    {
    }

    static std::vector<std::unique_ptr<asio::io_context>> makeContexts (int count)
    {
        std::vector<std::unique_ptr<asio::io_context>> list;

        for (int i = 0; i < std::max (count, 1); ++i)
            list.push_back (std::make_unique<asio::io_context> (1));

        return list;
    }

    template <typename Acceptor>
    asio::awaitable<void> accept (Acceptor& from);
    void startServing (tcp::socket socket);
    void startServing (local::socket socket);
    template <typename Socket>
    asio::awaitable<bool> sendFile (Socket& socket, const FileBody& file, std::size_t length);
    void turnOneAway (int listening);
    bool listening() const { return acceptor.is_open() || localAcceptor.is_open(); }

    // Held open for the moment the descriptors run out (see turnOneAway).
    int reserve = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

    ~Impl()
    {
        if (reserve >= 0)
            ::close (reserve);

        if (! socketPath.empty())
            ::unlink (socketPath.c_str());
    }

    template <typename Stream>
    asio::awaitable<void> serve (Stream stream, std::string remote);

    template <typename Stream>
    asio::awaitable<bool> write (Stream& stream, const Request& request, const Response& response, bool keepAlive);

    /** Waits, without holding up the thread, until the handler that set
        `later` has filled in the response. */
    static asio::awaitable<void> answerLater (Response& response)
    {
        auto later = std::move (response.later);
        response.later = nullptr;
        auto executor = co_await asio::this_coro::executor;

        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()> ([&later, executor] (auto handler)
        {
            auto held = std::make_shared<decltype (handler)> (std::move (handler));
            Later hooks;
            hooks.post = [executor] (std::function<void()> task) { asio::post (executor, std::move (task)); };
            hooks.resume = [held] { asio::post (std::move (*held)); };
            later (std::move (hooks));
        }, asio::use_awaitable);
    }

    void answer (Request& request, Response& response)
    {
        try
        {
            if (! handle)
                response.setError (404, "not_found");
            else
                handle (request, response);
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "request failed: %s\n", e.what());
            response = Response();
            response.setError (500, "server_error");
        }
    }
};

template <typename Acceptor>
asio::awaitable<void> Server::Impl::accept (Acceptor& from)
{
    asio::steady_timer pause (from.get_executor());
    auto backOff = std::chrono::milliseconds (0);

    for (;;)
    {
        error_code ec;

        // Nothing may end this loop but stop(): an error that escaped it would
        // leave the server alive and deaf for good.
        try
        {
            typename Acceptor::protocol_type::socket socket (*contexts[nextContext++ % contexts.size()]);
            co_await from.async_accept (socket, asio::redirect_error (asio::use_awaitable, ec));

            if (ec == asio::error::operation_aborted || ! from.is_open())
                co_return;

            if (! ec)
            {
                backOff = {};
                startServing (std::move (socket));
                continue;
            }
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "accepting: %s\n", e.what());
            ec = asio::error::no_descriptors;
        }

        // Out of descriptors, for instance: turn one waiting client away with
        // the reserve descriptor, so that it is not left hanging, then wait a
        // little longer each time rather than spin.
        if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space
            || ec == asio::error::no_memory)
            turnOneAway (from.native_handle());

        backOff = std::min (std::max (backOff * 2, std::chrono::milliseconds (10)), std::chrono::milliseconds (1000));
        pause.expires_after (backOff);
        co_await pause.async_wait (asio::redirect_error (asio::use_awaitable, ec));
    }
}

void Server::Impl::startServing (tcp::socket socket)
{
    if (connections.load() >= settings.maxConnections)
        return;   // the socket closes here

    error_code ec;
    socket.set_option (tcp::no_delay (true), ec);
    socket.non_blocking (true, ec);
    auto remote = socket.remote_endpoint (ec).address().to_string();
    auto executor = socket.get_executor();

    if (tls != nullptr)
        asio::co_spawn (executor, serve (beast::ssl_stream<beast::tcp_stream> (std::move (socket), *tls), std::move (remote)), asio::detached);
    else
        asio::co_spawn (executor, serve (beast::tcp_stream (std::move (socket)), std::move (remote)), asio::detached);
}

void Server::Impl::startServing (local::socket socket)
{
    // Only the web server in front can reach the socket (its file's mode and
    // folder say who may connect): no TLS here, and no address to name.
    if (connections.load() >= settings.maxConnections)
        return;

    error_code ec;
    socket.non_blocking (true, ec);
    auto executor = socket.get_executor();
    asio::co_spawn (executor, serve (local_stream (std::move (socket)), std::string (localPeer)), asio::detached);
}

void Server::Impl::turnOneAway (int listening)
{
    if (reserve >= 0)
        ::close (reserve);

    int fd = ::accept4 (listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

    if (fd >= 0)
        ::close (fd);

    reserve = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
}

template <typename Stream>
asio::awaitable<void> Server::Impl::serve (Stream stream, std::string remote)
{
    constexpr bool secure = ! isPlain<Stream>;
    Slot slot (connections);
    auto& socket = beast::get_lowest_layer (stream);
    beast::flat_buffer buffer (settings.maxHeadBytes + 4096);
    error_code ec;

    if constexpr (secure)
    {
        socket.expires_after (seconds (settings.headSeconds));
        co_await stream.async_handshake (asio::ssl::stream_base::server, asio::redirect_error (asio::use_awaitable, ec));

        if (ec)
            co_return;
    }

    for (;;)
    {
        ec = {};

        if (buffer.size() == 0)
        {
            // Between requests a connection holds no buffer, only its socket.
            buffer.shrink_to_fit();
            socket.expires_after (seconds (settings.keepAliveSeconds));
            auto got = co_await stream.async_read_some (buffer.prepare (1024), asio::redirect_error (asio::use_awaitable, ec));

            if (ec)
                break;

            buffer.commit (got);
        }

        wire::request_parser<wire::string_body> parser;
        parser.header_limit ((std::uint32_t) settings.maxHeadBytes);
        parser.body_limit (std::numeric_limits<std::uint64_t>::max());   // checked below, with the whole head known

        Request request;
        Response response;
        bool keepAlive = false;
        Refusal refusal;

        // Mostly the whole head has arrived already: parse it from the buffer
        // and wait for more only when it has not.
        if (feed (parser, buffer, ec, true) && ! parser.is_header_done())
        {
            socket.expires_after (seconds (settings.headSeconds));
            co_await wire::async_read_header (stream, buffer, parser, asio::redirect_error (asio::use_awaitable, ec));
        }

        if (ec)
        {
            refusal = refusalOfHead (ec);

            if (refusal.status == 0)
                break;
        }
        else
        {
            auto& head = parser.get();
            request.remoteAddr = remote;
            request.throughLocalSocket = std::is_same_v<Stream, local_stream>;
            request.method = std::string (head.method_string());
            request.target = std::string (head.target());
            request.path = decodePath (request.target);

            for (auto& field : head)
                request.headers.emplace_back (std::string (field.name_string()), std::string (field.value()));

            refusal = refusalOf (request, parser, settings);
        }

        if (refusal.status == 0)
        {
            if (sameName (request.header ("Expect"), "100-continue") && ! parser.is_done())
            {
                static const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
                socket.expires_after (seconds (settings.writeSeconds));
                co_await asio::async_write (stream, asio::buffer (proceed), asio::redirect_error (asio::use_awaitable, ec));

                if (ec)
                    break;
            }

            parser.body_limit (settings.maxBodyBytes);

            if (feed (parser, buffer, ec, false) && ! parser.is_done())
            {
                socket.expires_after (seconds (settings.bodySeconds));
                co_await wire::async_read (stream, buffer, parser, asio::redirect_error (asio::use_awaitable, ec));
            }

            if (ec)
            {
                refusal = refusalOfHead (ec);

                if (refusal.status == 0)
                    break;
            }
        }

        if (refusal.status != 0)
        {
            response.setError (refusal.status, refusal.error);
        }
        else
        {
            request.body = std::move (parser.get().body());
            keepAlive = parser.get().keep_alive();

            // A POST may hash a password: it runs on the workers, so that the
            // I/O threads keep serving everyone else meanwhile.
            if (request.method == "POST")
                co_await asio::co_spawn (workers, [&]() -> asio::awaitable<void> { answer (request, response); co_return; }, asio::use_awaitable);
            else
                answer (request, response);

            if (response.later)
                co_await answerLater (response);
        }

        finish (request, response);

        if (! co_await write (stream, request, response, keepAlive))
            break;

        if (! keepAlive)
        {
            if (refusal.status != 0)
            {
                // Read (and drop) what the client still sends for a moment, so
                // that closing with unread data does not reset the connection
                // before the refusal has been read.
                socket.socket().shutdown (tcp::socket::shutdown_send, ec);
                std::vector<char> sink (4096);
                socket.expires_after (seconds (2));

                for (std::size_t drained = 0; drained < 1024 * 1024 && ! ec;)
                {
                    drained += co_await stream.async_read_some (asio::buffer (sink), asio::redirect_error (asio::use_awaitable, ec));
                }
            }

            break;
        }
    }

    socket.socket().shutdown (tcp::socket::shutdown_both, ec);
    socket.close();
}

template <typename Stream>
asio::awaitable<bool> Server::Impl::write (Stream& stream, const Request& request, const Response& response, bool keepAlive)
{
    auto& socket = beast::get_lowest_layer (stream);
    auto length = response.file != nullptr ? (std::size_t) response.file->size : response.body.size();
    auto head = headOf (response, length, keepAlive);
    error_code ec;

    socket.expires_after (seconds (settings.writeSeconds));

    if (response.file == nullptr || request.method == "HEAD")
    {
        auto body = request.method == "HEAD" ? asio::const_buffer() : asio::buffer (response.body);
        std::array<asio::const_buffer, 2> pieces { asio::buffer (head), body };
        std::size_t sent = 0;

        // A small answer mostly fits the socket's buffer at once: write it
        // without a wait, and wait only for what is left.
        if constexpr (isPlain<Stream>)
            sent = socket.socket().write_some (pieces, ec);

        if (ec && ec != asio::error::would_block && ec != asio::error::try_again)
            co_return false;

        ec = {};

        if (sent < head.size() + body.size())
        {
            beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest (pieces);
            rest.consume (sent);
            co_await asio::async_write (stream, rest, asio::redirect_error (asio::use_awaitable, ec));
        }

        co_return ! ec;
    }

    co_await asio::async_write (stream, asio::buffer (head), asio::redirect_error (asio::use_awaitable, ec));

    if (ec)
        co_return false;

    if constexpr (isPlain<Stream>)
        co_return co_await sendFile (socket.socket(), *response.file, length);

    // Through TLS the file goes in 64 KiB pieces: memory stays the same whatever its size.
    std::vector<char> piece (1 << 16);

    for (std::size_t sent = 0; sent < length && ! ec;)
    {
        auto got = ::pread (response.file->fd, piece.data(), std::min (piece.size(), length - sent), (off_t) (response.file->offset + (long long) sent));

        if (got <= 0)
            co_return false;   // the length is promised: the connection cannot go on

        socket.expires_after (seconds (settings.writeSeconds));
        co_await asio::async_write (stream, asio::buffer (piece.data(), (std::size_t) got), asio::redirect_error (asio::use_awaitable, ec));
        sent += (std::size_t) got;
    }

    co_return ! ec;
}

template <typename Socket>
asio::awaitable<bool> Server::Impl::sendFile (Socket& socket, const FileBody& file, std::size_t length)
{
    // The kernel copies the file to the socket (sendfile); the connection
    // waits only while the socket's buffer is full, each wait held to the
    // write deadline.
    auto off = (off_t) file.offset;
    auto alive = std::make_shared<bool> (true);
    struct Leaving { std::shared_ptr<bool> flag; ~Leaving() { *flag = false; } } leaving { alive };
    asio::steady_timer deadline (socket.get_executor());

    for (std::size_t left = length; left > 0;)
    {
        auto n = ::sendfile (socket.native_handle(), file.fd, &off, std::min<std::size_t> (left, 1 << 22));

        if (n > 0)
        {
            left -= (std::size_t) n;
            continue;
        }

        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            co_return false;   // the file is shorter than promised, or the peer left

        if (errno == EINTR)
            continue;

        deadline.expires_after (seconds (settings.writeSeconds));
        deadline.async_wait ([alive, &socket] (const error_code& e)
        {
            if (! e && *alive)
                socket.cancel();
        });

        error_code ec;
        co_await socket.async_wait (Socket::wait_write, asio::redirect_error (asio::use_awaitable, ec));
        deadline.cancel();

        if (ec)
            co_return false;
    }

    co_return true;
}

Server::Server (ServerSettings settings, Handler handle, Finisher finish)
    : impl (std::make_unique<Impl> (std::move (settings), std::move (handle), std::move (finish)))
{
}

Server::~Server()
{
    stop();
    impl->workers.join();
}

std::string Server::start()
{
    auto& s = impl->settings;

    if (! s.tlsCert.empty())
    {
        try
        {
            auto context = std::make_unique<asio::ssl::context> (asio::ssl::context::tls_server);
            context->set_options (asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                                  | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
            context->use_certificate_chain_file (s.tlsCert);
            context->use_private_key_file (s.tlsKey, asio::ssl::context::pem);

            if (SSL_CTX_check_private_key (context->native_handle()) != 1)
                throw std::runtime_error ("the key does not belong to the certificate");

            impl->tls = std::move (context);
        }
        catch (const std::exception&)
        {
            return "cannot use the TLS certificate " + s.tlsCert + " with the key " + s.tlsKey;
        }
    }

    // Each I/O thread's event machinery (epoll, eventfd, timerfd) is made now,
    // while descriptors are there, not at its first connection.
    try
    {
        for (auto& context : impl->contexts)
            tcp::socket warm (*context);
    }
    catch (const std::exception& e)
    {
        return std::string ("cannot start the I/O threads: ") + e.what();
    }

    error_code ec;

    if (auto path = socketPathOf (s.address); ! path.empty())
    {
        if (impl->tls != nullptr)
            return "a Unix socket is served without TLS: the web server in front holds the certificate";

        if (path.size() >= sizeof (sockaddr_un::sun_path) || ! clearStaleSocket (path))
            return "cannot listen on " + s.address;

        impl->localAcceptor.open (local(), ec);

        if (! ec)
            impl->localAcceptor.bind (local::endpoint (path), ec);

        if (! ec)
            impl->socketPath = path;

        // The socket is for this server's user and group (the web server's
        // user is a member): no other local user may connect to it. Until
        // now the mask of the process kept it at least as closed.
        if (! ec && ::chmod (path.c_str(), 0660) != 0)
            ec = error_code (errno, boost::system::system_category());

        if (! ec)
            impl->localAcceptor.listen (4096, ec);

        if (! ec)
            impl->localAcceptor.native_non_blocking (true, ec);

        if (ec)
        {
            impl->localAcceptor.close (ec);
            return "cannot listen on " + s.address;
        }

        return {};
    }

    auto address = asio::ip::make_address (s.address, ec);

    if (! ec)
    {
        tcp::endpoint endpoint (address, (unsigned short) s.port);
        impl->acceptor.open (endpoint.protocol(), ec);

        // Only SO_REUSEADDR: a second server must not start on a port that is taken.
        if (! ec)
            impl->acceptor.set_option (tcp::acceptor::reuse_address (true), ec);

        if (! ec)
            impl->acceptor.bind (endpoint, ec);

        if (! ec)
            impl->acceptor.listen (4096, ec);

        if (! ec)
            impl->acceptor.native_non_blocking (true, ec);
    }

    if (ec)
    {
        impl->acceptor.close (ec);
        return "cannot listen on " + s.address + ":" + std::to_string (s.port);
    }

    return {};
}

int Server::port() const
{
    error_code ec;
    auto endpoint = impl->acceptor.local_endpoint (ec);
    return ec ? -1 : endpoint.port();
}

void Server::run()
{
    if (! impl->listening())
        return;

    if (impl->localAcceptor.is_open())
        asio::co_spawn (impl->localAcceptor.get_executor(), impl->accept (impl->localAcceptor), asio::detached);
    else
        asio::co_spawn (impl->acceptor.get_executor(), impl->accept (impl->acceptor), asio::detached);

    for (std::size_t i = 1; i < impl->contexts.size(); ++i)
        impl->threads.emplace_back ([context = impl->contexts[i].get()]
        {
            // Idle contexts must not return before stop().
            auto work = asio::make_work_guard (*context);
            context->run();
        });

    impl->contexts.front()->run();

    for (auto& t : impl->threads)
        t.join();

    impl->threads.clear();
}

void Server::stop()
{
    for (auto& context : impl->contexts)
        context->stop();
}

} // namespace kestrune::http
